// SPDX-License-Identifier: MIT
#pragma once

#include <OstrelCore/Approval.h>
#include <OstrelCore/Result.h>

#include <cstdint>
#include <optional>
#include <string>

namespace ostrel {

class JSONValue;

// Who asked for a tool call, for which task, whether content from someone other than the
// person shaped the request (tainted), and which plan approval covers it.
// Stored form: {"agent": ..., "taskID": text (left out when none), "tainted": bool,
// "approval": ... (left out when none)}; readers ignore keys they do not know.
struct Origin {
    // Written as an object with one key naming the case: {"person": {}}, {"model": {"_0": name}},
    // {"flow": {"_0": identifier}}, {"system": {}}.
    struct Agent {
        enum class Kind : std::uint8_t { person, model, flow, system };
        Kind kind = Kind::system;
        std::string payload; // the model's name or the flow's identifier; empty otherwise

        static Agent person() { return {Kind::person, {}}; }
        static Agent model(std::string name) { return {Kind::model, std::move(name)}; }
        static Agent flow(std::string identifier) { return {Kind::flow, std::move(identifier)}; }
        static Agent system() { return {Kind::system, {}}; }

        JSONValue toJSON() const;
        static Result<Agent> fromJSON(const JSONValue& json);

        bool operator==(const Agent&) const = default;
        std::size_t hash() const;
    };

    Agent agent;
    std::optional<std::string> taskID;
    bool tainted = false;
    std::optional<Approval> approval;

    // The person or the system, no task, not tainted, no approval.
    static Origin person() { return {Agent::person(), std::nullopt, false, std::nullopt}; }
    static Origin system() { return {Agent::system(), std::nullopt, false, std::nullopt}; }

    JSONValue toJSON() const;
    static Result<Origin> fromJSON(const JSONValue& json);

    bool operator==(const Origin&) const = default;
    std::size_t hash() const;
};

} // namespace ostrel

template <> struct std::hash<ostrel::Origin> {
    std::size_t operator()(const ostrel::Origin& o) const noexcept { return o.hash(); }
};
