// SPDX-License-Identifier: MIT
#include "Decoding.h"

#include <OstrelGraph/ActionGraph.h>

#include <functional>

namespace ostrel {

using decoding::hashMix;
using decoding::missing;
using decoding::mistyped;
using decoding::present;

const Step* ActionGraph::step(std::string_view id) const
{
    for (const Step& step : steps)
        if (step.id == id)
            return &step;
    return nullptr;
}

JSONValue ActionGraph::toJSON() const
{
    JSONArray items;
    items.reserve(steps.size());
    for (const Step& step : steps)
        items.push_back(step.toJSON());
    return JSONObject{{"id", id}, {"title", title}, {"steps", std::move(items)}};
}

Result<ActionGraph> ActionGraph::fromJSON(const JSONValue& json)
{
    if (!json.isObject())
        return OstrelError::invalidValue("a plan must be an object");
    ActionGraph graph;
    for (auto [key, field] : {std::pair{"id", &graph.id}, std::pair{"title", &graph.title}}) {
        const JSONValue* value = present(json, key);
        if (!value)
            return missing("a plan", key);
        if (!value->isString())
            return mistyped("a plan", key, "a text");
        *field = *value->asString();
    }
    const JSONValue* steps = present(json, "steps");
    if (!steps)
        return missing("a plan", "steps");
    if (!steps->isArray())
        return mistyped("a plan", "steps", "an array of steps");
    graph.steps.reserve(steps->size());
    for (const JSONValue& item : *steps->asArray()) {
        auto step = Step::fromJSON(item);
        if (!step)
            return step.error();
        graph.steps.push_back(std::move(*step));
    }
    return graph;
}

std::size_t ActionGraph::hash() const
{
    std::size_t seed = 0;
    hashMix(seed, std::hash<std::string>{}(id));
    hashMix(seed, std::hash<std::string>{}(title));
    hashMix(seed, steps.size());
    for (const Step& step : steps)
        hashMix(seed, step.hash());
    return seed;
}

} // namespace ostrel
