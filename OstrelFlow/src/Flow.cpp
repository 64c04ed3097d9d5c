// SPDX-License-Identifier: MIT
#include <OstrelFlow/Flow.h>

#include <OstrelGraph/TextOrder.h>

#include <array>
#include <functional>

namespace ostrel {

namespace {

void hashMix(std::size_t& seed, std::size_t value) noexcept
{
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

const JSONValue* present(const JSONValue& json, std::string_view key)
{
    const JSONValue* value = json.find(key);
    return value && !value->isNull() ? value : nullptr;
}

OstrelError bad(std::string_view what, std::string_view key, std::string_view kind)
{
    return OstrelError::invalidValue(std::string(what) + " needs \"" + std::string(key) + "\" as " + std::string(kind));
}

constexpr std::array<const char*, 3> triggerKeys{"manual", "event", "every"};

} // namespace

JSONValue Flow::Trigger::toJSON() const
{
    JSONObject inner;
    if (kind == Kind::event) {
        inner.set("topic", topic);
        inner.set("matching", matching);
    } else if (kind == Kind::every) {
        inner.set("seconds", seconds);
    }
    return JSONObject{{triggerKeys[static_cast<std::size_t>(kind)], std::move(inner)}};
}

Result<Flow::Trigger> Flow::Trigger::fromJSON(const JSONValue& json)
{
    const JSONValue* found = nullptr;
    std::size_t which = 0;
    int count = 0;
    for (std::size_t i = 0; i < triggerKeys.size(); ++i) {
        if (const JSONValue* value = json.find(triggerKeys[i])) {
            found = value;
            which = i;
            ++count;
        }
    }
    if (count != 1)
        return OstrelError::invalidValue("Invalid number of keys found, expected one.");
    if (!found->isObject())
        return OstrelError::invalidValue(std::string("a trigger's \"") + triggerKeys[which] + "\" must be an object");
    switch (which) {
    case 1: {
        const JSONValue* topic = present(*found, "topic");
        const JSONValue* matching = present(*found, "matching");
        if (!topic || !topic->isString())
            return bad("an event trigger", "topic", "a text");
        if (!matching || !matching->isObject())
            return bad("an event trigger", "matching", "an object");
        return event(*topic->asString(), *matching->asObject());
    }
    case 2: {
        const JSONValue* period = present(*found, "seconds");
        if (!period || !period->asInt())
            return bad("a repeating trigger", "seconds", "an integer");
        return every(*period->asInt());
    }
    default: return manual();
    }
}

bool Flow::Trigger::operator==(const Trigger& other) const
{
    if (kind != other.kind)
        return false;
    switch (kind) {
    case Kind::manual: return true;
    case Kind::event: return topic == other.topic && matching == other.matching;
    case Kind::every: return seconds == other.seconds;
    }
    return false;
}

std::size_t Flow::Trigger::hash() const
{
    std::size_t seed = 0;
    hashMix(seed, static_cast<std::size_t>(kind));
    if (kind == Kind::event) {
        hashMix(seed, std::hash<std::string>{}(topic));
        hashMix(seed, JSONValue(matching).hash());
    } else if (kind == Kind::every) {
        hashMix(seed, std::hash<std::int64_t>{}(seconds));
    }
    return seed;
}

Flow::Flow(std::string id, std::string name, bool enabled, Trigger trigger, ActionGraph graph, JSONValue inputs,
           std::int64_t maxRunsPerHour, std::optional<Approval> approval)
    : id(std::move(id)), name(std::move(name)), enabled(enabled), trigger(std::move(trigger)), graph(std::move(graph)),
      inputs(std::move(inputs)), maxRunsPerHour(maxRunsPerHour), approval(std::move(approval))
{
}

JSONValue Flow::toJSON() const
{
    JSONObject out{{"id", id},
                   {"name", name},
                   {"enabled", enabled},
                   {"trigger", trigger.toJSON()},
                   {"graph", graph.toJSON()},
                   {"inputs", inputs},
                   {"maxRunsPerHour", maxRunsPerHour},
                   {"runs", runs}};
    if (approval)
        out.set("approval", approval->toJSON());
    if (lastRun)
        out.set("lastRun", referenceSeconds(*lastRun));
    return out;
}

Result<Flow> Flow::fromJSON(const JSONValue& json)
{
    if (!json.isObject())
        return OstrelError::invalidValue("a flow must be an object");
    Flow flow;
    for (auto [key, field] : {std::pair{"id", &flow.id}, std::pair{"name", &flow.name}}) {
        const JSONValue* value = present(json, key);
        if (!value || !value->isString())
            return bad("a flow", key, "a text");
        *field = *value->asString();
    }
    const JSONValue* enabled = present(json, "enabled");
    if (!enabled || !enabled->isBool())
        return bad("a flow", "enabled", "true or false");
    flow.enabled = *enabled->asBool();
    const JSONValue* trigger = present(json, "trigger");
    if (!trigger)
        return bad("a flow", "trigger", "an object");
    auto decodedTrigger = Trigger::fromJSON(*trigger);
    if (!decodedTrigger)
        return decodedTrigger.error();
    flow.trigger = std::move(*decodedTrigger);
    const JSONValue* graph = present(json, "graph");
    if (!graph)
        return bad("a flow", "graph", "a plan");
    auto plan = ActionGraph::fromJSON(*graph);
    if (!plan)
        return plan.error();
    flow.graph = std::move(*plan);
    // Inputs may be any value; only an object gives the plan inputs.
    const JSONValue* inputs = json.find("inputs");
    if (!inputs)
        return bad("a flow", "inputs", "a value");
    flow.inputs = *inputs;
    for (auto [key, field] : {std::pair{"maxRunsPerHour", &flow.maxRunsPerHour}, std::pair{"runs", &flow.runs}}) {
        const JSONValue* value = present(json, key);
        if (!value || !value->asInt())
            return bad("a flow", key, "an integer");
        *field = *value->asInt();
    }
    if (const JSONValue* approval = present(json, "approval")) {
        auto decoded = Approval::fromJSON(*approval);
        if (!decoded)
            return decoded.error();
        flow.approval = std::move(*decoded);
    }
    if (const JSONValue* lastRun = present(json, "lastRun")) {
        auto time = lastRun->asNumber() ? fromReferenceSeconds(*lastRun->asNumber()) : std::nullopt;
        if (!time)
            return bad("a flow", "lastRun", "a time in seconds");
        flow.lastRun = *time;
    }
    return flow;
}

std::size_t Flow::hash() const
{
    std::size_t seed = 0;
    hashMix(seed, std::hash<std::string>{}(id));
    hashMix(seed, std::hash<std::string>{}(name));
    hashMix(seed, enabled ? 1 : 0);
    hashMix(seed, trigger.hash());
    hashMix(seed, graph.hash());
    hashMix(seed, inputs.hash());
    hashMix(seed, std::hash<std::int64_t>{}(maxRunsPerHour));
    hashMix(seed, approval ? approval->hash() : 0x41);
    hashMix(seed, lastRun ? std::hash<std::int64_t>{}(lastRun->time_since_epoch().count()) : 0x4C);
    hashMix(seed, std::hash<std::int64_t>{}(runs));
    return seed;
}

} // namespace ostrel
