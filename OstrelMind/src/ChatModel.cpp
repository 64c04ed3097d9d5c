// SPDX-License-Identifier: MIT
#include "Support.h"

#include <OstrelMind/ChatModel.h>

#include <Base/Base64.h>

#include <functional>

namespace ostrel {

namespace {

std::size_t hashText(std::string_view text) { return std::hash<std::string_view>{}(text); }

template <typename T, typename F> Result<std::vector<T>> decodeList(const JSONValue& value, F decode)
{
    std::vector<T> out;
    for (const JSONValue& element : *value.asArray()) {
        auto item = decode(element);
        if (!item)
            return item.error();
        out.push_back(std::move(*item));
    }
    return out;
}

} // namespace

// ChatImage

std::string ChatImage::base64() const { return base::base64Encode(data); }

JSONValue ChatImage::toJSON() const { return JSONObject{{"mediaType", mediaType}, {"data", base64()}}; }

Result<ChatImage> ChatImage::fromJSON(const JSONValue& json)
{
    const std::string* type = json["mediaType"].asString();
    const std::string* text = json["data"].asString();
    auto bytes = text ? base::base64Decode(*text) : std::nullopt;
    if (!type || !bytes)
        return OstrelError::invalidValue("an image needs \"mediaType\" and \"data\" as Base64 text");
    return ChatImage{*type, std::move(*bytes)};
}

std::size_t ChatImage::hash() const
{
    std::size_t seed = 0;
    hashMix(seed, hashText(mediaType));
    hashMix(seed, hashText(data));
    return seed;
}

// ToolCallRequest

JSONValue ToolCallRequest::toJSON() const
{
    return JSONObject{{"id", id}, {"name", name}, {"arguments", arguments}};
}

Result<ToolCallRequest> ToolCallRequest::fromJSON(const JSONValue& json)
{
    const std::string* id = json["id"].asString();
    const std::string* name = json["name"].asString();
    const std::string* arguments = json["arguments"].asString();
    if (!id || !name || !arguments)
        return OstrelError::invalidValue("a tool call request needs \"id\", \"name\" and \"arguments\" as texts");
    return ToolCallRequest{*id, *name, *arguments};
}

std::size_t ToolCallRequest::hash() const
{
    std::size_t seed = 0;
    hashMix(seed, hashText(id));
    hashMix(seed, hashText(name));
    hashMix(seed, hashText(arguments));
    return seed;
}

// ToolDescription

ToolDescription::ToolDescription(const ToolSpec& spec)
    : name(replaceAll(spec.name.rawValue(), ".", "__")), summary(spec.summary), parameters(spec.input.toJSON())
{
}

std::size_t ToolDescription::hash() const
{
    std::size_t seed = 0;
    hashMix(seed, hashText(name));
    hashMix(seed, hashText(summary));
    hashMix(seed, parameters.hash());
    return seed;
}

// ChatMessage

std::string_view ChatMessage::name(Role role)
{
    switch (role) {
    case Role::system: return "system";
    case Role::user: return "user";
    case Role::assistant: return "assistant";
    case Role::tool: return "tool";
    }
    return "user";
}

std::optional<ChatMessage::Role> ChatMessage::roleNamed(std::string_view name)
{
    for (Role role : {Role::system, Role::user, Role::assistant, Role::tool})
        if (ChatMessage::name(role) == name)
            return role;
    return std::nullopt;
}

ChatMessage::ChatMessage(Role role, std::string text, std::vector<ToolCallRequest> toolCalls,
                         std::optional<std::string> toolCallID, std::optional<std::string> toolName, bool isError,
                         std::optional<JSONValue> providerContent, std::vector<ChatImage> images,
                         std::string reasoning)
    : role(role), text(std::move(text)), toolCalls(std::move(toolCalls)), toolCallID(std::move(toolCallID)),
      toolName(std::move(toolName)), isError(isError), providerContent(std::move(providerContent)),
      images(std::move(images)), reasoning(std::move(reasoning))
{
}

JSONValue ChatMessage::toJSON() const
{
    JSONArray calls;
    for (const auto& call : toolCalls)
        calls.push_back(call.toJSON());
    JSONArray pictures;
    for (const auto& image : images)
        pictures.push_back(image.toJSON());
    JSONObject out{{"role", name(role)},        {"text", text},         {"toolCalls", std::move(calls)},
                   {"isError", isError},        {"images", std::move(pictures)}, {"reasoning", reasoning}};
    if (toolCallID)
        out.set("toolCallID", *toolCallID);
    if (toolName)
        out.set("toolName", *toolName);
    if (providerContent)
        out.set("providerContent", *providerContent);
    return out;
}

Result<ChatMessage> ChatMessage::fromJSON(const JSONValue& json)
{
    auto bad = [](std::string_view key) {
        return OstrelError::invalidValue("a chat message has \"" + std::string(key) + "\" of the wrong type");
    };
    if (!json.isObject())
        return OstrelError::invalidValue("a chat message must be a JSON object");
    const std::string* roleText = json["role"].asString();
    auto role = roleText ? roleNamed(*roleText) : std::nullopt;
    if (!role)
        return OstrelError::invalidValue("a chat message needs a \"role\" of system, user, assistant or tool");
    const std::string* text = json["text"].asString();
    if (!text)
        return OstrelError::invalidValue("a chat message needs a \"text\"");
    ChatMessage message(*role, *text);

    // Present and not null: the key counts; a null one counts as missing.
    auto present = [&](std::string_view key) -> const JSONValue* {
        const JSONValue* value = json.find(key);
        return value && !value->isNull() ? value : nullptr;
    };
    if (const JSONValue* calls = present("toolCalls")) {
        if (!calls->isArray())
            return bad("toolCalls");
        auto list = decodeList<ToolCallRequest>(*calls, ToolCallRequest::fromJSON);
        if (!list)
            return list.error();
        message.toolCalls = std::move(*list);
    }
    for (auto [key, field] : {std::pair{"toolCallID", &message.toolCallID}, {"toolName", &message.toolName}}) {
        if (const JSONValue* value = present(key)) {
            if (!value->isString())
                return bad(key);
            *field = *value->asString();
        }
    }
    if (const JSONValue* flag = present("isError")) {
        if (!flag->isBool())
            return bad("isError");
        message.isError = *flag->asBool();
    }
    if (const JSONValue* content = present("providerContent"))
        message.providerContent = *content;
    if (const JSONValue* pictures = present("images")) {
        if (!pictures->isArray())
            return bad("images");
        auto list = decodeList<ChatImage>(*pictures, ChatImage::fromJSON);
        if (!list)
            return list.error();
        message.images = std::move(*list);
    }
    if (const JSONValue* reasoning = present("reasoning")) {
        if (!reasoning->isString())
            return bad("reasoning");
        message.reasoning = *reasoning->asString();
    }
    return message;
}

std::size_t ChatMessage::hash() const
{
    std::size_t seed = 0;
    hashMix(seed, static_cast<std::size_t>(role));
    hashMix(seed, hashText(text));
    hashMix(seed, toolCalls.size());
    for (const auto& call : toolCalls)
        hashMix(seed, call.hash());
    hashMix(seed, toolCallID ? hashText(*toolCallID) + 1 : 0);
    hashMix(seed, toolName ? hashText(*toolName) + 1 : 0);
    hashMix(seed, isError ? 1 : 0);
    hashMix(seed, providerContent ? providerContent->hash() + 1 : 0);
    hashMix(seed, images.size());
    for (const auto& image : images)
        hashMix(seed, image.hash());
    hashMix(seed, hashText(reasoning));
    return seed;
}

// ChatRequest

std::size_t ChatRequest::hash() const
{
    std::size_t seed = 0;
    hashMix(seed, messages.size());
    for (const auto& message : messages)
        hashMix(seed, message.hash());
    hashMix(seed, tools.size());
    for (const auto& tool : tools)
        hashMix(seed, tool.hash());
    hashMix(seed, std::hash<std::int64_t>{}(maxTokens));
    return seed;
}

// ChatEvent

std::size_t ChatEvent::hash() const
{
    std::size_t seed = 0;
    hashMix(seed, payload.index());
    std::visit(
        [&](const auto& value) {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, Text> || std::is_same_v<T, Reasoning>)
                hashMix(seed, hashText(value.text));
            else if constexpr (std::is_same_v<T, ToolCall>)
                hashMix(seed, value.call.hash());
            else if constexpr (std::is_same_v<T, ToolCallProgress>) {
                hashMix(seed, hashText(value.name));
                hashMix(seed, hashText(value.arguments));
            } else if constexpr (std::is_same_v<T, Usage>) {
                hashMix(seed, std::hash<std::int64_t>{}(value.input));
                hashMix(seed, std::hash<std::int64_t>{}(value.output));
                hashMix(seed, std::hash<std::int64_t>{}(value.cached));
            } else if constexpr (std::is_same_v<T, ProviderContent>)
                hashMix(seed, value.content.hash());
            else
                hashMix(seed, hashText(value.reason));
        },
        payload);
    return seed;
}

std::string ChatEvent::debugText() const
{
    return std::visit(
        [](const auto& value) -> std::string {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, Text>)
                return "text(" + JSONValue(value.text).text() + ")";
            else if constexpr (std::is_same_v<T, Reasoning>)
                return "reasoning(" + JSONValue(value.text).text() + ")";
            else if constexpr (std::is_same_v<T, ToolCall>)
                return "toolCall(" + value.call.toJSON().text() + ")";
            else if constexpr (std::is_same_v<T, ToolCallProgress>)
                return "toolCallProgress(" + JSONValue(value.name).text() + ", " + JSONValue(value.arguments).text() + ")";
            else if constexpr (std::is_same_v<T, Usage>)
                return "usage(" + std::to_string(value.input) + ", " + std::to_string(value.output) + ", " +
                       std::to_string(value.cached) + ")";
            else if constexpr (std::is_same_v<T, ProviderContent>)
                return "providerContent(" + value.content.text() + ")";
            else
                return "finished(" + JSONValue(value.reason).text() + ")";
        },
        payload);
}

} // namespace ostrel
