// SPDX-License-Identifier: MIT
#pragma once

#include <OstrelCore/Effect.h>
#include <OstrelCore/Risk.h>
#include <OstrelCore/ToolName.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <string>

namespace ostrel {

// The rules the secure runtime applies to every tool call. A plain value: made with the
// defaults, changed field by field, handed to the runtime whole. Not stored in any file.
struct SecurityPolicy {
    // Highest risk that runs unasked for a model, a flow or the system.
    Risk autoApprove = Risk::low;
    // Highest risk that runs unasked once the asker has read outside content; wins over the others.
    Risk autoApproveTainted = Risk::none;
    // Highest risk that runs unasked when the person asked directly and nothing tainted it.
    Risk autoApprovePerson = Risk::reversible;
    // A tool declaring any of these is refused.
    Effects deniedEffects;
    std::set<ToolName> deniedTools;
    // When present, only tools of these namespaces may run; present and empty refuses all.
    std::optional<std::set<std::string>> allowedNamespaces;
    // Counted calls per task, before the task's allowance is added.
    std::int64_t maxCallsPerTask = 64;
    // Longest compact JSON text of a call's arguments, in bytes; equal is allowed.
    std::int64_t maxArgumentBytes = 262'144;
    // How long the person has to answer before the question counts as expired.
    std::chrono::nanoseconds confirmationTimeout = std::chrono::seconds(180);

    // The defaults.
    static SecurityPolicy standard();
    // The defaults with every effect but read switched off.
    static SecurityPolicy readOnly();

    // The threshold that applies to an asker: the tainted one first, then the person's, then
    // the one for everybody else.
    Risk threshold(bool tainted, bool person) const;

    bool operator==(const SecurityPolicy&) const = default;
    std::size_t hash() const;
};

} // namespace ostrel

template <> struct std::hash<ostrel::SecurityPolicy> {
    std::size_t operator()(const ostrel::SecurityPolicy& p) const noexcept { return p.hash(); }
};
