// SPDX-License-Identifier: MIT
#include "Decoding.h"

#include <OstrelGraph/GraphCheckpoint.h>
#include <OstrelGraph/TextOrder.h>

namespace ostrel {

using decoding::missing;
using decoding::mistyped;
using decoding::present;

namespace {

JSONValue doneJSON(const std::map<std::string, StepOutcome>& done)
{
    JSONObject table;
    for (const auto& [id, outcome] : done)
        table.set(id, outcome.toJSON());
    return table;
}

} // namespace

std::string GraphCheckpoint::encoded() const
{
    // Members in their stated order; the writer of JSONValue would sort them.
    std::string out = "{\"graph\":";
    graph.toJSON().appendTo(out);
    out += ",\"inputs\":";
    inputs.appendTo(out);
    out += ",\"origin\":";
    origin.toJSON().appendTo(out);
    out += ",\"done\":";
    doneJSON(done).appendTo(out);
    out += ",\"updated\":";
    JSONValue(referenceSeconds(updated)).appendTo(out);
    out += '}';
    return out;
}

JSONValue GraphCheckpoint::toJSON() const
{
    return JSONObject{{"graph", graph.toJSON()},
                      {"inputs", inputs},
                      {"origin", origin.toJSON()},
                      {"done", doneJSON(done)},
                      {"updated", referenceSeconds(updated)}};
}

Result<GraphCheckpoint> GraphCheckpoint::fromJSON(const JSONValue& json)
{
    if (!json.isObject())
        return OstrelError::invalidValue("a checkpoint must be an object");
    GraphCheckpoint checkpoint;
    const JSONValue* graph = present(json, "graph");
    if (!graph)
        return missing("a checkpoint", "graph");
    auto plan = ActionGraph::fromJSON(*graph);
    if (!plan)
        return plan.error();
    checkpoint.graph = std::move(*plan);
    // Inputs may be any value, null included.
    const JSONValue* inputs = json.find("inputs");
    if (!inputs)
        return missing("a checkpoint", "inputs");
    checkpoint.inputs = *inputs;
    const JSONValue* origin = present(json, "origin");
    if (!origin)
        return missing("a checkpoint", "origin");
    auto decodedOrigin = Origin::fromJSON(*origin);
    if (!decodedOrigin)
        return decodedOrigin.error();
    checkpoint.origin = std::move(*decodedOrigin);
    const JSONValue* done = present(json, "done");
    if (!done)
        return missing("a checkpoint", "done");
    if (!done->isObject())
        return mistyped("a checkpoint", "done", "an object");
    for (const auto& [step, value] : *done->asObject()) {
        auto outcome = StepOutcome::fromJSON(value);
        if (!outcome)
            return outcome.error();
        checkpoint.done.insert_or_assign(step, std::move(*outcome));
    }
    const JSONValue* updated = present(json, "updated");
    if (!updated)
        return missing("a checkpoint", "updated");
    auto time = updated->asNumber() ? fromReferenceSeconds(*updated->asNumber()) : std::nullopt;
    if (!time)
        return mistyped("a checkpoint", "updated", "a time in seconds");
    checkpoint.updated = *time;
    return checkpoint;
}

} // namespace ostrel
