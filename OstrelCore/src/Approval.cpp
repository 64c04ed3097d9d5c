// SPDX-License-Identifier: MIT
#include "HashMix.h"

#include <OstrelCore/Approval.h>
#include <OstrelCore/JSONValue.h>

#include <functional>

namespace ostrel {

JSONValue Approval::toJSON() const
{
    JSONArray names;
    for (const auto& tool : tools)
        names.push_back(tool.rawValue());
    JSONObject out{{"planID", planID}, {"tools", std::move(names)}, {"maxRisk", rawValue(maxRisk)}};
    if (!unpreviewed.empty())
        out.set("unpreviewed", JSONArray(unpreviewed.begin(), unpreviewed.end()));
    return out;
}

Result<Approval> Approval::fromJSON(const JSONValue& json)
{
    const std::string* planID = json["planID"].asString();
    const JSONArray* names = json["tools"].asArray();
    const JSONValue* risk = json.find("maxRisk");
    if (!planID || !names || !risk)
        return OstrelError::invalidValue("an approval needs \"planID\", \"tools\" and \"maxRisk\"");
    auto maxRisk = riskFromJSON(*risk);
    if (!maxRisk)
        return maxRisk.error();
    Approval approval{*planID, {}, *maxRisk};
    for (const auto& name : *names) {
        const std::string* text = name.asString();
        if (!text)
            return OstrelError::invalidValue("an approval's \"tools\" must be texts");
        approval.tools.insert(ToolName(*text));
    }
    if (const JSONValue* calls = json.find("unpreviewed"); calls && !calls->isNull()) {
        const JSONArray* ids = calls->asArray();
        if (!ids)
            return OstrelError::invalidValue("an approval's \"unpreviewed\" must be a list of texts");
        for (const auto& id : *ids) {
            const std::string* text = id.asString();
            if (!text)
                return OstrelError::invalidValue("an approval's \"unpreviewed\" must be a list of texts");
            approval.unpreviewed.insert(*text);
        }
    }
    return approval;
}

std::size_t Approval::hash() const
{
    std::size_t seed = 0;
    hashMix(seed, std::hash<std::string>{}(planID));
    hashMix(seed, tools.size());
    for (const auto& tool : tools) // a set, so the order is fixed
        hashMix(seed, std::hash<ToolName>{}(tool));
    hashMix(seed, static_cast<std::size_t>(maxRisk));
    hashMix(seed, unpreviewed.size());
    for (const auto& id : unpreviewed)
        hashMix(seed, std::hash<std::string>{}(id));
    return seed;
}

} // namespace ostrel
