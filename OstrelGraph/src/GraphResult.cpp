// SPDX-License-Identifier: MIT
#include "Decoding.h"

#include <OstrelGraph/GraphResult.h>

#include <functional>

namespace ostrel {

using decoding::hashMix;
using decoding::missing;
using decoding::mistyped;
using decoding::present;

std::string_view rawValue(GraphResult::Status status)
{
    switch (status) {
    case GraphResult::Status::succeeded: return "succeeded";
    case GraphResult::Status::partial: return "partial";
    case GraphResult::Status::failed: return "failed";
    case GraphResult::Status::cancelled: return "cancelled";
    }
    return "failed";
}

std::optional<GraphResult::Status> graphStatusFromText(std::string_view text)
{
    using Status = GraphResult::Status;
    for (Status status : {Status::succeeded, Status::partial, Status::failed, Status::cancelled})
        if (rawValue(status) == text)
            return status;
    return std::nullopt;
}

std::optional<JSONValue> GraphResult::output(std::string_view step) const
{
    auto found = outcomes.find(std::string(step));
    if (found == outcomes.end() || !found->second.output())
        return std::nullopt;
    return *found->second.output();
}

JSONValue GraphResult::toJSON() const
{
    JSONObject table;
    for (const auto& [id, outcome] : outcomes)
        table.set(id, outcome.toJSON());
    JSONArray order(finished.begin(), finished.end());
    return JSONObject{{"graphID", graphID},
                      {"status", rawValue(status)},
                      {"outcomes", std::move(table)},
                      {"finished", std::move(order)}};
}

Result<GraphResult> GraphResult::fromJSON(const JSONValue& json)
{
    if (!json.isObject())
        return OstrelError::invalidValue("a plan result must be an object");
    GraphResult result;
    const JSONValue* id = present(json, "graphID");
    if (!id)
        return missing("a plan result", "graphID");
    if (!id->isString())
        return mistyped("a plan result", "graphID", "a text");
    result.graphID = *id->asString();
    const JSONValue* status = present(json, "status");
    if (!status)
        return missing("a plan result", "status");
    auto decoded = status->isString() ? graphStatusFromText(*status->asString()) : std::nullopt;
    if (!decoded)
        return mistyped("a plan result", "status", "\"succeeded\", \"partial\", \"failed\" or \"cancelled\"");
    result.status = *decoded;
    const JSONValue* outcomes = present(json, "outcomes");
    if (!outcomes)
        return missing("a plan result", "outcomes");
    if (!outcomes->isObject())
        return mistyped("a plan result", "outcomes", "an object");
    for (const auto& [step, value] : *outcomes->asObject()) {
        auto outcome = StepOutcome::fromJSON(value);
        if (!outcome)
            return outcome.error();
        result.outcomes.insert_or_assign(step, std::move(*outcome));
    }
    const JSONValue* finished = present(json, "finished");
    if (!finished)
        return missing("a plan result", "finished");
    if (!finished->isArray())
        return mistyped("a plan result", "finished", "an array of texts");
    for (const JSONValue& item : *finished->asArray()) {
        if (!item.isString())
            return mistyped("a plan result", "finished", "an array of texts");
        result.finished.push_back(*item.asString());
    }
    return result;
}

std::size_t GraphResult::hash() const
{
    std::size_t seed = 0;
    hashMix(seed, std::hash<std::string>{}(graphID));
    hashMix(seed, static_cast<std::size_t>(status));
    hashMix(seed, outcomes.size());
    for (const auto& [id, outcome] : outcomes) {
        hashMix(seed, std::hash<std::string>{}(id));
        hashMix(seed, outcome.hash());
    }
    hashMix(seed, finished.size());
    for (const auto& id : finished)
        hashMix(seed, std::hash<std::string>{}(id));
    return seed;
}

} // namespace ostrel
