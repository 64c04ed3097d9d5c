// SPDX-License-Identifier: MIT
#pragma once

#include <OstrelCore/JSONValue.h>
#include <OstrelCore/Result.h>
#include <OstrelCore/ToolName.h>

#include <optional>
#include <string>

namespace ostrel {

// Everything needed to reverse one run later, possibly after a restart (the undo ledger stores
// it). Stored form: {"tool": name text, "payload": any value, "summary": text}; all required.
struct UndoRecord {
    ToolName tool;       // whose undo reverses the run
    JSONValue payload;   // the tool's own data for the reversal
    std::string summary; // what undoing does, for the person

    JSONValue toJSON() const;
    static Result<UndoRecord> fromJSON(const JSONValue& json);

    bool operator==(const UndoRecord&) const = default;
    std::size_t hash() const;
};

// The result of one run. Not written to JSON.
struct ToolOutput {
    JSONValue value;                    // handed back to the model or the plan
    std::optional<std::string> summary; // what was done, for the person and the journal
    std::optional<UndoRecord> undo;     // how to reverse this run
    bool untrusted = false;             // the value holds content from outside the engine's control

    bool operator==(const ToolOutput&) const = default;
    std::size_t hash() const;
};

} // namespace ostrel

template <> struct std::hash<ostrel::UndoRecord> {
    std::size_t operator()(const ostrel::UndoRecord& r) const noexcept { return r.hash(); }
};
template <> struct std::hash<ostrel::ToolOutput> {
    std::size_t operator()(const ostrel::ToolOutput& o) const noexcept { return o.hash(); }
};
