// SPDX-License-Identifier: MIT
#pragma once

#include <OstrelContext/ContextEdge.h>
#include <OstrelContext/ContextNode.h>

#include <OstrelCore/JSONValue.h>
#include <OstrelCore/Result.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ostrel {

// A frozen copy of the context graph: its version when taken, the facts heaviest and then newest
// first, and the edges by from, relation and to.
struct ContextSnapshot {
    std::int64_t version = 0;
    std::vector<ContextNode> nodes;
    std::vector<ContextEdge> edges;

    JSONValue toJSON() const;
    // "version", "nodes" and "edges" are required; one bad node or edge fails the whole read.
    static Result<ContextSnapshot> fromJSON(const JSONValue& json);

    bool operator==(const ContextSnapshot&) const = default;
    std::size_t hash() const;
};

} // namespace ostrel

template <> struct std::hash<ostrel::ContextSnapshot> {
    std::size_t operator()(const ostrel::ContextSnapshot& s) const noexcept { return s.hash(); }
};
