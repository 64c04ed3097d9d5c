// SPDX-License-Identifier: MIT
#include "Streaming.h"
#include "Support.h"

#include <OstrelMind/AnthropicBackend.h>
#include <OstrelMind/AnthropicStreamParser.h>

namespace ostrel {

AnthropicBackend::AnthropicBackend(std::string id, std::string base, KeyFunction key,
                                   std::vector<ModelProfile> profiles, std::shared_ptr<const HTTPTransport> transport)
    : m_id(std::move(id)), m_base(std::move(base)), m_key(std::move(key)), m_profiles(std::move(profiles)),
      m_transport(std::move(transport))
{
}

Result<base::HttpRequest> AnthropicBackend::makeRequest(const ChatRequest& request, const std::string& model) const
{
    std::optional<std::string> key = m_key ? m_key() : std::nullopt;
    if (!key || key->empty())
        return OstrelError::unavailable("no Anthropic API key");
    auto base = Address::parse(m_base);
    if (!base)
        return OstrelError::invalidValue("the Anthropic address is not an http or https address");
    const Address address = base->pathEndsWith("/messages") ? *base : base->appending("v1/messages");
    if (auto refusal = keyRefusal(address))
        return *refusal;

    base::HttpRequest http(address.text(), base::HttpMethod::post);
    http.stallTimeout = std::chrono::seconds(300);
    http.headers = {{"content-type", "application/json"}, {"x-api-key", *key}, {"anthropic-version", "2023-06-01"}};

    std::string system;
    bool anySystem = false;
    std::vector<ChatMessage> others;
    for (const auto& message : request.messages) {
        if (message.role == ChatMessage::Role::system) {
            if (anySystem)
                system += "\n\n";
            system += message.text;
            anySystem = true;
        } else {
            others.push_back(message);
        }
    }

    JSONObject body{
        {"model", model},
        {"max_tokens", std::max<std::int64_t>(request.maxTokens, 1024)},
        {"stream", true},
        {"messages", messages(others)},
    };
    if (!system.empty())
        body.set("system", system);
    if (request.temperature)
        body.set("temperature", *request.temperature);

    JSONArray tools;
    if (request.toolChoice != ChatRequest::ToolChoice::none)
        for (const auto& tool : request.tools)
            tools.push_back(JSONObject{
                {"name", tool.name}, {"description", tool.summary}, {"input_schema", tool.parameters}});
    if (request.schema) {
        tools.push_back(JSONObject{
            {"name", "respond"},
            {"description", "Give the answer in the required shape: " + request.schema->name + "."},
            {"input_schema", request.schema->schema.toJSON()},
        });
        body.set("tool_choice", JSONObject{{"type", "tool"}, {"name", "respond"}});
    } else if (!tools.empty()) {
        body.set("tool_choice",
                 JSONObject{{"type", request.toolChoice == ChatRequest::ToolChoice::required ? "any" : "auto"}});
    }
    if (!tools.empty())
        body.set("tools", std::move(tools));

    http.body = JSONValue(std::move(body)).serialized(false);
    return http;
}

JSONArray AnthropicBackend::messages(const std::vector<ChatMessage>& messages)
{
    JSONArray out;
    JSONArray pending; // tool results not yet sent
    auto flush = [&] {
        if (pending.empty())
            return;
        out.push_back(JSONObject{{"role", "user"}, {"content", std::move(pending)}});
        pending = JSONArray{};
    };
    for (const auto& message : messages) {
        if (message.role == ChatMessage::Role::tool) {
            JSONObject block{{"type", "tool_result"},
                             {"tool_use_id", message.toolCallID.value_or("")},
                             {"content", message.text}};
            if (message.isError)
                block.set("is_error", true);
            pending.push_back(std::move(block));
            continue;
        }
        flush();
        JSONArray content;
        if (message.role == ChatMessage::Role::assistant) {
            const JSONArray* kept = message.providerContent ? message.providerContent->asArray() : nullptr;
            if (kept && !kept->empty()) {
                out.push_back(JSONObject{{"role", "assistant"}, {"content", *kept}});
                continue;
            }
            if (!message.text.empty())
                content.push_back(JSONObject{{"type", "text"}, {"text", message.text}});
            for (const auto& call : message.toolCalls) {
                auto input = JSONValue::parse(call.arguments);
                content.push_back(JSONObject{{"type", "tool_use"},
                                             {"id", call.id},
                                             {"name", call.name},
                                             {"input", input ? std::move(*input) : JSONValue(JSONObject{})}});
            }
            if (content.empty())
                content.push_back(JSONObject{{"type", "text"}, {"text", "\u2026"}});
            out.push_back(JSONObject{{"role", "assistant"}, {"content", std::move(content)}});
            continue;
        }
        for (const auto& image : message.images)
            content.push_back(JSONObject{
                {"type", "image"},
                {"source", JSONObject{{"type", "base64"}, {"media_type", image.mediaType}, {"data", image.base64()}}},
            });
        if (!message.text.empty() || message.images.empty())
            content.push_back(JSONObject{{"type", "text"}, {"text", message.text}});
        out.push_back(JSONObject{{"role", "user"}, {"content", std::move(content)}});
    }
    flush();
    return out;
}

namespace {

struct AnthropicReader {
    AnthropicStreamParser parser;

    Result<bool> line(std::string_view text, ChatSink& sink)
    {
        if (!text.starts_with("data:"))
            return true; // event names, comments
        auto events = parser.feed(trimHorizontal(text.substr(5)));
        if (!events)
            return events.error();
        for (auto& event : *events)
            if (!sink.push(std::move(event)))
                return false;
        return !parser.stopped();
    }

    std::vector<ChatEvent> finish() { return parser.finish(); }
};

} // namespace

EventStream<ChatEvent> AnthropicBackend::chat(const ChatRequest& request, const std::string& model,
                                              std::stop_token linked) const
{
    auto http = makeRequest(request, model);
    if (!http)
        return failedStream(http.error());
    AnthropicReader reader{AnthropicStreamParser(request.schema.has_value())};
    reader.parser.maskKeys(sentKeys(*http));
    return streamLines(std::move(*http), m_transport, linked, std::move(reader));
}

} // namespace ostrel
