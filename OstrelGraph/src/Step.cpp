// SPDX-License-Identifier: MIT
#include "Decoding.h"

#include <OstrelGraph/References.h>
#include <OstrelGraph/Step.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace ostrel {

using decoding::hashMix;
using decoding::missing;
using decoding::mistyped;
using decoding::present;

double RetryPolicy::wait(std::int64_t attempt) const
{
    const double grown = delay * std::pow(multiplier, static_cast<double>(attempt - 1));
    return std::min(grown, maxDelay);
}

JSONValue RetryPolicy::toJSON() const
{
    return JSONObject{{"maxAttempts", maxAttempts}, {"delay", delay}, {"multiplier", multiplier}, {"maxDelay", maxDelay}};
}

Result<RetryPolicy> RetryPolicy::fromJSON(const JSONValue& json)
{
    if (!json.isObject())
        return OstrelError::invalidValue("a retry policy must be an object");
    RetryPolicy policy;
    const JSONValue* attempts = present(json, "maxAttempts");
    if (!attempts)
        return missing("a retry policy", "maxAttempts");
    if (!attempts->asInt())
        return mistyped("a retry policy", "maxAttempts", "an integer");
    policy.maxAttempts = *attempts->asInt();
    for (auto [key, field] : {std::pair{"delay", &policy.delay}, std::pair{"multiplier", &policy.multiplier},
                              std::pair{"maxDelay", &policy.maxDelay}}) {
        const JSONValue* value = present(json, key);
        if (!value)
            return missing("a retry policy", key);
        if (!value->isNumber())
            return mistyped("a retry policy", key, "a number");
        *field = *value->asNumber();
    }
    return policy;
}

std::size_t RetryPolicy::hash() const
{
    std::size_t seed = 0;
    hashMix(seed, std::hash<std::int64_t>{}(maxAttempts));
    hashMix(seed, std::hash<double>{}(delay));
    hashMix(seed, std::hash<double>{}(multiplier));
    hashMix(seed, std::hash<double>{}(maxDelay));
    return seed;
}

std::string_view rawValue(FailurePolicy policy)
{
    switch (policy) {
    case FailurePolicy::stop: return "stop";
    case FailurePolicy::skipDependents: return "skipDependents";
    case FailurePolicy::ignore: return "ignore";
    }
    return "stop";
}

std::optional<FailurePolicy> failurePolicyFromText(std::string_view text)
{
    for (FailurePolicy policy : {FailurePolicy::stop, FailurePolicy::skipDependents, FailurePolicy::ignore})
        if (rawValue(policy) == text)
            return policy;
    return std::nullopt;
}

std::set<std::string> Step::dependencies() const
{
    std::set<std::string> ids(after.begin(), after.end());
    for (const std::string& name : References::collect(arguments))
        if (auto step = References::step(name))
            ids.insert(std::move(*step));
    if (when)
        if (auto step = References::step(*when))
            ids.insert(std::move(*step));
    return ids;
}

JSONValue Step::toJSON() const
{
    JSONArray afterIDs(after.begin(), after.end());
    JSONObject out{{"id", id},
                   {"tool", tool.rawValue()},
                   {"arguments", arguments},
                   {"after", std::move(afterIDs)},
                   {"retry", retry.toJSON()},
                   {"onFailure", rawValue(onFailure)}};
    if (title)
        out.set("title", *title);
    if (when)
        out.set("when", *when);
    if (expect)
        out.set("expect", expect->toJSON());
    return out;
}

Result<Step> Step::fromJSON(const JSONValue& json)
{
    if (!json.isObject())
        return OstrelError::invalidValue("a step must be an object");
    Step step;
    const JSONValue* id = present(json, "id");
    if (!id)
        return missing("a step", "id");
    if (!id->isString())
        return mistyped("a step", "id", "a text");
    step.id = *id->asString();
    const JSONValue* tool = present(json, "tool");
    if (!tool)
        return missing("a step", "tool");
    if (!tool->isString())
        return mistyped("a step", "tool", "a text");
    step.tool = ToolName(*tool->asString());

    if (const JSONValue* title = present(json, "title")) {
        if (!title->isString())
            return mistyped("a step", "title", "a text");
        step.title = *title->asString();
    }
    if (const JSONValue* arguments = present(json, "arguments"))
        step.arguments = *arguments;
    if (const JSONValue* after = present(json, "after")) {
        if (!after->isArray())
            return mistyped("a step", "after", "an array of texts");
        for (const JSONValue& item : *after->asArray()) {
            if (!item.isString())
                return mistyped("a step", "after", "an array of texts");
            step.after.push_back(*item.asString());
        }
    }
    if (const JSONValue* retry = present(json, "retry")) {
        auto policy = RetryPolicy::fromJSON(*retry);
        if (!policy)
            return policy.error();
        step.retry = *policy;
    }
    if (const JSONValue* onFailure = present(json, "onFailure")) {
        const std::string* text = onFailure->asString();
        auto policy = text ? failurePolicyFromText(*text) : std::nullopt;
        if (!policy)
            return mistyped("a step", "onFailure", "\"stop\", \"skipDependents\" or \"ignore\"");
        step.onFailure = *policy;
    }
    if (const JSONValue* when = present(json, "when")) {
        if (!when->isString())
            return mistyped("a step", "when", "a text");
        step.when = *when->asString();
    }
    if (const JSONValue* expect = present(json, "expect")) {
        auto schema = JSONSchema::fromJSON(*expect);
        if (!schema)
            return schema.error();
        step.expect = std::move(*schema);
    }
    return step;
}

std::size_t Step::hash() const
{
    std::size_t seed = 0;
    hashMix(seed, std::hash<std::string>{}(id));
    hashMix(seed, title ? std::hash<std::string>{}(*title) : 0x51);
    hashMix(seed, std::hash<ToolName>{}(tool));
    hashMix(seed, arguments.hash());
    hashMix(seed, after.size());
    for (const auto& item : after)
        hashMix(seed, std::hash<std::string>{}(item));
    hashMix(seed, retry.hash());
    hashMix(seed, static_cast<std::size_t>(onFailure));
    hashMix(seed, when ? std::hash<std::string>{}(*when) : 0x57);
    hashMix(seed, expect ? expect->hash() : 0x45);
    return seed;
}

} // namespace ostrel
