// SPDX-License-Identifier: MIT
#pragma once

#include <OstrelCore/Result.h>
#include <OstrelCore/Risk.h>
#include <OstrelCore/ToolName.h>

#include <set>
#include <string>
#include <utility>

namespace ostrel {

class JSONValue;

// The person's consent, given once, to a whole plan: the tools it may use and the highest
// risk it may reach. Stored form: {"planID": text, "tools": [name, ...], "maxRisk": 0-3,
// "unpreviewed": [call id, ...]}; the first three required, "unpreviewed" left out when empty
// and read as empty when missing; duplicates collapse.
struct Approval {
    std::string planID; // the id of the plan approved
    std::set<ToolName> tools;
    Risk maxRisk = Risk::none;
    // Calls whose changes the person was not shown (their preview failed, or their arguments
    // are filled in while the plan runs): the approval does not stand for them.
    std::set<std::string> unpreviewed;

    Approval() = default;
    Approval(std::string planID, std::set<ToolName> tools, Risk maxRisk, std::set<std::string> unpreviewed = {})
        : planID(std::move(planID)), tools(std::move(tools)), maxRisk(maxRisk), unpreviewed(std::move(unpreviewed))
    {
    }

    // The tool is listed and the risk is at most maxRisk; the plan identifier plays no part.
    bool covers(const ToolName& tool, Risk risk) const { return risk <= maxRisk && tools.contains(tool); }

    JSONValue toJSON() const;
    static Result<Approval> fromJSON(const JSONValue& json);

    bool operator==(const Approval&) const = default;
    std::size_t hash() const;
};

} // namespace ostrel

template <> struct std::hash<ostrel::Approval> {
    std::size_t operator()(const ostrel::Approval& a) const noexcept { return a.hash(); }
};
