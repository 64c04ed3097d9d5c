// SPDX-License-Identifier: MIT
#include <OstrelMind/MindEvent.h>
#include <OstrelMind/MindRequest.h>
#include <OstrelMind/Extraction.h>
#include <OstrelMind/RelayEvent.h>

#include "Support.h"

#include <array>
#include <functional>
#include <type_traits>

namespace ostrel {
namespace {

std::size_t hashText(std::string_view text) { return std::hash<std::string_view>{}(text); }

std::size_t hashOptionalText(const std::optional<std::string>& text) { return text ? hashText(*text) + 1 : 0; }

} // namespace

std::size_t MindConfiguration::hash() const
{
    std::size_t seed = 0;
    hashMix(seed, hashText(persona));
    hashMix(seed, hashOptionalText(language));
    hashMix(seed, std::hash<std::int64_t>{}(maxToolRounds));
    hashMix(seed, std::hash<std::int64_t>{}(maxAnswerTokens));
    hashMix(seed, std::hash<std::int64_t>{}(contextBudget));
    hashMix(seed, std::hash<std::int64_t>{}(toolResultLimit));
    hashMix(seed, std::hash<std::int64_t>{}(memoryLimit));
    hashMix(seed, router.hash());
    hashMix(seed, instructions.size());
    for (const auto& line : instructions)
        hashMix(seed, hashText(line));
    hashMix(seed, hashText(contextTitle));
    return seed;
}

namespace {
constexpr std::array<std::string_view, 5> kindNames{"text", "file", "page", "clipboard", "image"};
constexpr std::array<std::string_view, 3> modeNames{"answer", "assist", "plan"};
} // namespace

std::string_view Attachment::rawValue(Kind kind) { return kindNames[static_cast<std::size_t>(kind)]; }

std::optional<Attachment::Kind> Attachment::kindNamed(std::string_view raw)
{
    for (std::size_t i = 0; i < kindNames.size(); ++i)
        if (kindNames[i] == raw)
            return static_cast<Kind>(i);
    return std::nullopt;
}

std::size_t Attachment::hash() const
{
    std::size_t seed = 0;
    hashMix(seed, static_cast<std::size_t>(kind));
    hashMix(seed, hashText(title));
    hashMix(seed, hashOptionalText(text));
    hashMix(seed, url ? url->hash() + 1 : 0);
    hashMix(seed, image ? image->hash() + 1 : 0);
    return seed;
}

std::string_view MindRequest::rawValue(Mode mode) { return modeNames[static_cast<std::size_t>(mode)]; }

std::optional<MindRequest::Mode> MindRequest::modeNamed(std::string_view raw)
{
    for (std::size_t i = 0; i < modeNames.size(); ++i)
        if (modeNames[i] == raw)
            return static_cast<Mode>(i);
    return std::nullopt;
}

JSONValue ModelUsage::toJSON() const
{
    JSONObject out{{"model", model}, {"input", input}, {"output", output}, {"cost", cost}, {"estimated", estimated}};
    if (window)
        out.set("window", *window);
    out.set("cached", cached);
    return out;
}

Result<ModelUsage> ModelUsage::fromJSON(const JSONValue& json)
{
    if (!json.isObject())
        return OstrelError::invalidValue("a model usage must be a JSON object");
    auto missing = [](std::string_view key) {
        return OstrelError::invalidValue("a model usage needs \"" + std::string(key) + "\" of the right type");
    };
    ModelUsage usage;
    const std::string* model = json["model"].asString();
    if (!model)
        return missing("model");
    usage.model = *model;
    auto input = json["input"].asInt();
    if (!input)
        return missing("input");
    auto output = json["output"].asInt();
    if (!output)
        return missing("output");
    auto cost = json["cost"].asNumber();
    if (!cost)
        return missing("cost");
    auto estimated = json["estimated"].asBool();
    if (!estimated)
        return missing("estimated");
    usage.input = *input;
    usage.output = *output;
    usage.cost = *cost;
    usage.estimated = *estimated;
    if (const JSONValue* window = json.find("window"); window && !window->isNull()) {
        auto value = window->asInt();
        if (!value)
            return missing("window");
        usage.window = *value;
    }
    if (const JSONValue* cached = json.find("cached"); cached && !cached->isNull()) {
        auto value = cached->asInt();
        if (!value)
            return missing("cached");
        usage.cached = *value;
    }
    return usage;
}

std::size_t ModelUsage::hash() const
{
    std::size_t seed = 0;
    hashMix(seed, hashText(model));
    hashMix(seed, std::hash<std::int64_t>{}(input));
    hashMix(seed, std::hash<std::int64_t>{}(output));
    // Numeric equality: zero and negative zero hash alike.
    hashMix(seed, cost == 0 ? 0 : std::hash<double>{}(cost));
    hashMix(seed, estimated ? 1 : 0);
    hashMix(seed, window ? std::hash<std::int64_t>{}(*window) + 1 : 0);
    hashMix(seed, std::hash<std::int64_t>{}(cached));
    return seed;
}

std::size_t MindEvent::hash() const
{
    std::size_t seed = payload.index();
    std::visit(
        [&](const auto& p) {
            using T = std::decay_t<decltype(p)>;
            if constexpr (std::is_same_v<T, Started>)
                hashMix(seed, hashText(p.taskID));
            else if constexpr (std::is_same_v<T, Routed>) {
                hashMix(seed, hashText(p.model));
                hashMix(seed, hashText(p.title));
                hashMix(seed, p.local ? 1 : 0);
                for (const auto& reason : p.reasons)
                    hashMix(seed, hashText(reason));
            } else if constexpr (std::is_same_v<T, Text> || std::is_same_v<T, Reasoning>)
                hashMix(seed, hashText(p.text));
            else if constexpr (std::is_same_v<T, Preparing>) {
                hashMix(seed, hashText(p.tool));
                hashMix(seed, hashOptionalText(p.path));
                hashMix(seed, std::hash<std::int64_t>{}(p.characters));
            } else if constexpr (std::is_same_v<T, Retrying>)
                hashMix(seed, hashText(p.reason));
            else if constexpr (std::is_same_v<T, ToolStarted>) {
                hashMix(seed, p.call.hash());
                hashMix(seed, hashText(p.title));
            } else if constexpr (std::is_same_v<T, ToolFinished>) {
                hashMix(seed, p.call.hash());
                hashMix(seed, hashOptionalText(p.summary));
            } else if constexpr (std::is_same_v<T, ToolFailed>) {
                hashMix(seed, p.call.hash());
                hashMix(seed, p.error.hash());
            } else if constexpr (std::is_same_v<T, Planned>)
                hashMix(seed, p.graph.hash());
            else if constexpr (std::is_same_v<T, GraphFinished>)
                hashMix(seed, p.result.hash());
            else if constexpr (std::is_same_v<T, Usage>)
                hashMix(seed, p.usage.hash());
            else if constexpr (std::is_same_v<T, Finished>)
                hashMix(seed, hashText(p.answer));
        },
        payload);
    return seed;
}

std::string MindEvent::debugText() const
{
    return std::visit(
        [](const auto& p) -> std::string {
            using T = std::decay_t<decltype(p)>;
            if constexpr (std::is_same_v<T, Started>)
                return "started(" + p.taskID + ")";
            else if constexpr (std::is_same_v<T, Routed>)
                return "routed(" + p.model + ")";
            else if constexpr (std::is_same_v<T, Text>)
                return "text(" + p.text + ")";
            else if constexpr (std::is_same_v<T, Reasoning>)
                return "reasoning(" + p.text + ")";
            else if constexpr (std::is_same_v<T, Retracted>)
                return "retracted";
            else if constexpr (std::is_same_v<T, Preparing>)
                return "preparing(" + p.tool + ", " + p.path.value_or("-") + ", " + std::to_string(p.characters) + ")";
            else if constexpr (std::is_same_v<T, Retrying>)
                return "retrying(" + p.reason + ")";
            else if constexpr (std::is_same_v<T, ToolStarted>)
                return "toolStarted(" + p.call.tool.rawValue() + ")";
            else if constexpr (std::is_same_v<T, ToolFinished>)
                return "toolFinished(" + p.call.tool.rawValue() + ", " + p.summary.value_or("-") + ")";
            else if constexpr (std::is_same_v<T, ToolFailed>)
                return "toolFailed(" + p.call.tool.rawValue() + ", " + p.error.description() + ")";
            else if constexpr (std::is_same_v<T, Planned>)
                return "planned(" + p.graph.id + ")";
            else if constexpr (std::is_same_v<T, GraphFinished>)
                return "graphFinished(" + std::string(rawValue(p.result.status)) + ")";
            else if constexpr (std::is_same_v<T, Usage>)
                return "usage(" + p.usage.toJSON().text() + ")";
            else
                return "finished(" + p.answer + ")";
        },
        payload);
}

std::size_t RelayEvent::hash() const
{
    std::size_t seed = payload.index();
    std::visit(
        [&](const auto& p) {
            using T = std::decay_t<decltype(p)>;
            if constexpr (std::is_same_v<T, Routed>) {
                hashMix(seed, hashText(p.model));
                hashMix(seed, hashText(p.title));
                hashMix(seed, p.local ? 1 : 0);
                for (const auto& reason : p.reasons)
                    hashMix(seed, hashText(reason));
            } else if constexpr (std::is_same_v<T, Chat>)
                hashMix(seed, p.event.hash());
            else
                hashMix(seed, p.usage.hash());
        },
        payload);
    return seed;
}

std::size_t Extraction::hash() const
{
    std::size_t seed = value.hash();
    hashMix(seed, hashText(model));
    for (const auto& record : usage)
        hashMix(seed, record.hash());
    hashMix(seed, std::hash<std::int64_t>{}(attempts));
    return seed;
}

} // namespace ostrel
