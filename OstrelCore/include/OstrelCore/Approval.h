// SPDX-License-Identifier: MIT
#pragma once

#include <OstrelCore/Result.h>
#include <OstrelCore/Risk.h>
#include <OstrelCore/ToolName.h>

#include <set>
#include <string>

namespace ostrel {

class JSONValue;

// The person's consent, given once, to a whole plan: the tools it may use and the highest
// risk it may reach. Stored form: {"planID": text, "tools": [name, ...], "maxRisk": 0-3}; all
// three required; duplicate tools collapse.
struct Approval {
    std::string planID;
    std::set<ToolName> tools;
    Risk maxRisk = Risk::none;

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
