// SPDX-License-Identifier: MIT
#pragma once

#include <OstrelCore/JSONValue.h>
#include <OstrelCore/OstrelError.h>
#include <OstrelCore/Result.h>
#include <OstrelCore/ToolCall.h>
#include <OstrelGraph/ActionGraph.h>
#include <OstrelGraph/GraphResult.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace ostrel {

// Tokens and cost of one model call.
struct ModelUsage {
    std::string model;
    std::int64_t input = 0; // cached tokens included
    std::int64_t output = 0;
    double cost = 0; // US dollars
    bool estimated = false;
    std::optional<std::int64_t> window;
    std::int64_t cached = 0;

    // "window" only when known; "cached" always.
    JSONValue toJSON() const;
    // "window" and "cached" may be missing or null.
    static Result<ModelUsage> fromJSON(const JSONValue& json);

    bool operator==(const ModelUsage&) const = default;
    std::size_t hash() const;
};

// One event of a request's answer stream.
struct MindEvent {
    struct Started {
        std::string taskID;
        bool operator==(const Started&) const = default;
    };
    struct Routed {
        std::string model;
        std::string title;
        bool local = false;
        std::vector<std::string> reasons;
        bool operator==(const Routed&) const = default;
    };
    struct Text {
        std::string text;
        bool operator==(const Text&) const = default;
    };
    struct Reasoning {
        std::string text;
        bool operator==(const Reasoning&) const = default;
    };
    struct Retracted {
        bool operator==(const Retracted&) const = default;
    };
    struct Preparing {
        std::string tool;
        std::optional<std::string> path;
        std::int64_t characters = 0;
        bool operator==(const Preparing&) const = default;
    };
    struct Retrying {
        std::string reason;
        bool operator==(const Retrying&) const = default;
    };
    struct ToolStarted {
        ToolCall call;
        std::string title;
        bool operator==(const ToolStarted&) const = default;
    };
    struct ToolFinished {
        ToolCall call;
        std::optional<std::string> summary;
        bool operator==(const ToolFinished&) const = default;
    };
    struct ToolFailed {
        ToolCall call;
        OstrelError error;
        bool operator==(const ToolFailed&) const = default;
    };
    struct Planned {
        ActionGraph graph;
        bool operator==(const Planned&) const = default;
    };
    struct GraphFinished {
        GraphResult result;
        bool operator==(const GraphFinished&) const = default;
    };
    struct Usage {
        ModelUsage usage;
        bool operator==(const Usage&) const = default;
    };
    struct Finished {
        std::string answer;
        bool operator==(const Finished&) const = default;
    };

    using Payload = std::variant<Started, Routed, Text, Reasoning, Retracted, Preparing, Retrying, ToolStarted,
                                 ToolFinished, ToolFailed, Planned, GraphFinished, Usage, Finished>;
    Payload payload;

    template <typename T> const T* as() const { return std::get_if<T>(&payload); }
    template <typename T> bool is() const { return std::holds_alternative<T>(payload); }

    bool operator==(const MindEvent&) const = default;
    std::size_t hash() const;
    // The case's name and its payload, for test failures and logs.
    std::string debugText() const;
};

} // namespace ostrel

template <> struct std::hash<ostrel::ModelUsage> {
    std::size_t operator()(const ostrel::ModelUsage& u) const noexcept { return u.hash(); }
};
template <> struct std::hash<ostrel::MindEvent> {
    std::size_t operator()(const ostrel::MindEvent& e) const noexcept { return e.hash(); }
};
