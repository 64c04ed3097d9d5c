// SPDX-License-Identifier: MIT
#include "HashMix.h"

#include <OstrelCore/JSONValue.h>
#include <OstrelCore/Origin.h>

#include <functional>

namespace ostrel {

namespace {

constexpr std::pair<Origin::Agent::Kind, const char*> agentKeys[] = {
    {Origin::Agent::Kind::person, "person"},
    {Origin::Agent::Kind::model, "model"},
    {Origin::Agent::Kind::flow, "flow"},
    {Origin::Agent::Kind::system, "system"},
};

} // namespace

JSONValue Origin::Agent::toJSON() const
{
    JSONObject inner;
    if (kind == Kind::model || kind == Kind::flow)
        inner.set("_0", payload);
    return JSONObject{{agentKeys[static_cast<int>(kind)].second, std::move(inner)}};
}

Result<Origin::Agent> Origin::Agent::fromJSON(const JSONValue& json)
{
    const JSONValue* found = nullptr;
    Kind kind = Kind::system;
    int count = 0;
    for (const auto& [k, key] : agentKeys) {
        if (const JSONValue* value = json.find(key)) {
            found = value;
            kind = k;
            ++count;
        }
    }
    if (count != 1)
        return OstrelError::invalidValue("Invalid number of keys found, expected one.");
    if (!found->isObject())
        return OstrelError::invalidValue("an agent's case must hold an object");
    if (kind == Kind::model || kind == Kind::flow) {
        const std::string* payload = (*found)["_0"].asString();
        if (!payload)
            return OstrelError::invalidValue("a model or flow agent needs \"_0\" as a text");
        return Agent{kind, *payload};
    }
    return Agent{kind, {}};
}

std::size_t Origin::Agent::hash() const
{
    std::size_t seed = 0;
    hashMix(seed, static_cast<std::size_t>(kind));
    hashMix(seed, std::hash<std::string>{}(payload));
    return seed;
}

JSONValue Origin::toJSON() const
{
    JSONObject out{{"agent", agent.toJSON()}, {"tainted", tainted}};
    if (taskID)
        out.set("taskID", *taskID);
    if (approval)
        out.set("approval", approval->toJSON());
    return out;
}

Result<Origin> Origin::fromJSON(const JSONValue& json)
{
    const JSONValue* agentJSON = json.find("agent");
    const auto tainted = json["tainted"].asBool();
    if (!agentJSON || !tainted)
        return OstrelError::invalidValue("an origin needs \"agent\" and \"tainted\" as a boolean");
    auto agent = Agent::fromJSON(*agentJSON);
    if (!agent)
        return agent.error();
    Origin origin{*agent, std::nullopt, *tainted, std::nullopt};
    // A null optional reads as absent, as the platform's decoders treat it.
    if (const JSONValue* task = json.find("taskID"); task && !task->isNull()) {
        if (!task->isString())
            return OstrelError::invalidValue("an origin's \"taskID\" must be a text");
        origin.taskID = *task->asString();
    }
    if (const JSONValue* approval = json.find("approval"); approval && !approval->isNull()) {
        auto read = Approval::fromJSON(*approval);
        if (!read)
            return read.error();
        origin.approval = *read;
    }
    return origin;
}

std::size_t Origin::hash() const
{
    std::size_t seed = 0;
    hashMix(seed, agent.hash());
    hashMix(seed, taskID.has_value());
    if (taskID)
        hashMix(seed, std::hash<std::string>{}(*taskID));
    hashMix(seed, tainted);
    hashMix(seed, approval.has_value());
    if (approval)
        hashMix(seed, approval->hash());
    return seed;
}

} // namespace ostrel
