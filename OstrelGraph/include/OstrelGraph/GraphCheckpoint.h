// SPDX-License-Identifier: MIT
#pragma once

#include <OstrelGraph/ActionGraph.h>
#include <OstrelGraph/StepOutcome.h>

#include <OstrelCore/Origin.h>

#include <Base/Clock.h>

#include <map>
#include <string>

namespace ostrel {

// The saved progress of one plan run. Stored form, written compactly in this member order:
// {"graph": plan, "inputs": any, "origin": origin, "done": {step id: outcome, …}, "updated":
// seconds since 2001-01-01 UTC}; all five required, in any order when read.
struct GraphCheckpoint {
    ActionGraph graph;
    JSONValue inputs;
    Origin origin;
    std::map<std::string, StepOutcome> done; // steps that need not run again
    base::WallTime updated{};                // when the run started

    std::string encoded() const;
    JSONValue toJSON() const;
    static Result<GraphCheckpoint> fromJSON(const JSONValue& json);

    bool operator==(const GraphCheckpoint&) const = default;
};

} // namespace ostrel
