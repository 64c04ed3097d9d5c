// SPDX-License-Identifier: MIT
#pragma once

#include <OstrelGraph/ActionGraph.h>

#include <OstrelCore/Approval.h>
#include <OstrelCore/JSONValue.h>
#include <OstrelCore/Result.h>

#include <Base/Clock.h>

#include <cstdint>
#include <optional>
#include <string>

namespace ostrel {

// A stored automation: a plan with what starts it, how often it may run and what it may do
// without asking. Stored form, one entry of "flows.json": {"id", "name", "enabled", "trigger",
// "graph", "inputs", "maxRunsPerHour", "approval" (only when present), "lastRun" (seconds since
// 2001-01-01 UTC, only when present), "runs"}. Reading needs every member but "approval" and
// "lastRun", which may be missing or null.
struct Flow {
    // What starts a flow. Stored form: an object with exactly one of "manual" ({}), "event"
    // ({"topic": text, "matching": {…}}) and "every" ({"seconds": integer}).
    struct Trigger {
        enum class Kind : std::uint8_t { manual, event, every };

        Kind kind = Kind::manual;
        std::string topic;     // event: the exact topic
        JSONObject matching;   // event: members the payload must hold with equal values
        std::int64_t seconds = 0; // every: the period

        static Trigger manual() { return {}; }
        static Trigger event(std::string topic, JSONObject matching = {})
        {
            return {Kind::event, std::move(topic), std::move(matching), 0};
        }
        static Trigger every(std::int64_t seconds) { return {Kind::every, {}, {}, seconds}; }

        JSONValue toJSON() const;
        static Result<Trigger> fromJSON(const JSONValue& json);

        // Same case with equal values.
        bool operator==(const Trigger& other) const;
        std::size_t hash() const;
    };

    std::string id;
    std::string name;
    bool enabled = true;
    Trigger trigger;
    ActionGraph graph;
    JSONValue inputs = JSONObject{}; // meant to be an object; anything else counts as none
    std::int64_t maxRunsPerHour = 0; // zero or less admits no run
    std::optional<Approval> approval; // carried in the origin of every run
    std::optional<base::WallTime> lastRun; // when the latest run that gave a result ended
    std::int64_t runs = 0;                 // runs that gave a result

    Flow() = default;
    Flow(std::string id, std::string name, bool enabled, Trigger trigger, ActionGraph graph, JSONValue inputs,
         std::int64_t maxRunsPerHour, std::optional<Approval> approval);

    JSONValue toJSON() const;
    static Result<Flow> fromJSON(const JSONValue& json);

    bool operator==(const Flow&) const = default;
    std::size_t hash() const;
};

} // namespace ostrel

template <> struct std::hash<ostrel::Flow::Trigger> {
    std::size_t operator()(const ostrel::Flow::Trigger& t) const noexcept { return t.hash(); }
};
template <> struct std::hash<ostrel::Flow> {
    std::size_t operator()(const ostrel::Flow& f) const noexcept { return f.hash(); }
};
