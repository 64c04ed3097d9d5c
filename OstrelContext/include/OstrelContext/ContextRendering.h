// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ostrel {

// The context part of a prompt: one line per rendered fact, and the raw content of those facts
// set apart, to be marked as written by someone else.
struct ContextRendering {
    struct Block {
        std::string label; // the kind, ": " and the title
        std::string text;  // the content, possibly cut and then ending in "…"

        bool operator==(const Block&) const = default;
    };

    std::string facts;                 // the fact lines joined by "\n"
    std::vector<Block> untrusted;      // in rendering order
    std::vector<std::string> included; // ids of the facts whose line is in `facts`
    std::int64_t withheld = 0;         // sensitive facts left out because they were not allowed

    // No fact lines and no blocks; ids and the withheld count play no part.
    bool isEmpty() const { return facts.empty() && untrusted.empty(); }
    // The characters of the lines, and of every block's label and text.
    std::size_t characterCount() const;

    bool operator==(const ContextRendering&) const = default;
    std::size_t hash() const;
};

} // namespace ostrel

template <> struct std::hash<ostrel::ContextRendering> {
    std::size_t operator()(const ostrel::ContextRendering& r) const noexcept { return r.hash(); }
};
