// SPDX-License-Identifier: MIT
#pragma once

#include <OstrelCore/JSONValue.h>
#include <OstrelCore/Result.h>
#include <OstrelCore/ToolName.h>

#include <string>

namespace ostrel {

// Which tool to run, with which arguments, under which call identifier.
// Stored form: {"id": text, "tool": name text, "arguments": value}; all three required.
struct ToolCall {
    std::string id;
    ToolName tool;
    JSONValue arguments;

    JSONValue toJSON() const;
    static Result<ToolCall> fromJSON(const JSONValue& json);

    bool operator==(const ToolCall&) const = default;
    std::size_t hash() const;
};

} // namespace ostrel

template <> struct std::hash<ostrel::ToolCall> {
    std::size_t operator()(const ostrel::ToolCall& c) const noexcept { return c.hash(); }
};
