// SPDX-License-Identifier: MIT
#include "Streaming.h"
#include "Support.h"

#include <OstrelMind/Catalog.h>
#include <OstrelMind/OpenAICompatibleBackend.h>
#include <OstrelMind/OpenAIStreamParser.h>

#include <algorithm>
#include <cctype>

namespace ostrel {

namespace {

bool sameName(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Header fields are one per name, whatever the letter case; a later one replaces the earlier.
void setHeader(base::HttpHeaders& headers, const std::string& name, const std::string& value)
{
    std::erase_if(headers, [&](const auto& field) { return sameName(field.first, name); });
    headers.emplace_back(name, value);
}

struct OpenAIReader {
    OpenAIStreamParser parser;

    Result<bool> line(std::string_view text, ChatSink& sink)
    {
        if (!text.starts_with("data:"))
            return true; // event names, comments
        std::string_view payload = trimHorizontal(text.substr(5));
        if (payload == "[DONE]")
            return false;
        auto events = parser.feed(payload);
        if (!events)
            return events.error();
        for (auto& event : *events)
            if (!sink.push(std::move(event)))
                return false;
        return true;
    }

    std::vector<ChatEvent> finish() { return parser.finish(); }
};

} // namespace

OpenAICompatibleBackend::OpenAICompatibleBackend(std::string id, std::string base, KeyFunction key,
                                                 std::vector<ModelProfile> profiles, Features features,
                                                 std::map<std::string, std::string> headers, bool keyRequired,
                                                 std::shared_ptr<const HTTPTransport> transport)
    : m_id(std::move(id)), m_base(std::move(base)), m_key(std::move(key)), m_profiles(std::move(profiles)),
      m_features(features), m_headers(std::move(headers)), m_keyRequired(keyRequired), m_transport(std::move(transport))
{
}

Result<base::HttpRequest> OpenAICompatibleBackend::makeRequest(const ChatRequest& request,
                                                               const std::string& model) const
{
    auto base = Address::parse(m_base);
    if (!base)
        return OstrelError::invalidValue("the server address is not an http or https address");
    const Address address = base->pathEndsWith("/chat/completions") ? *base : base->appending("chat/completions");

    base::HttpRequest http(address.text(), base::HttpMethod::post);
    http.stallTimeout = std::chrono::seconds(180);
    http.headers = {{"content-type", "application/json"}};
    std::optional<std::string> key = m_key ? m_key() : std::nullopt;
    if (key && !key->empty()) {
        if (auto refusal = keyRefusal(address))
            return *refusal;
        setHeader(http.headers, "Authorization", "Bearer " + *key);
    } else if (m_keyRequired) {
        auto provider = providerID(m_id);
        return OstrelError::unavailable("No " + (provider ? Provider::named(*provider).title : m_id) + " API key");
    }
    for (const auto& [name, value] : m_headers)
        setHeader(http.headers, name, value);

    JSONArray messages;
    messages.reserve(request.messages.size());
    const bool echo = m_features.contains(Features::echoReasoning());
    for (const auto& entry : request.messages)
        messages.push_back(message(entry, echo));

    JSONObject body{
        {"model", model},
        {"stream", true},
        {"max_tokens", request.maxTokens},
        {"messages", std::move(messages)},
    };
    if (request.temperature && !m_features.contains(Features::noTemperature()))
        body.set("temperature", *request.temperature);
    if (m_features.contains(Features::streamUsage()))
        body.set("stream_options", JSONObject{{"include_usage", true}});
    if (request.penalizeRepetition && m_features.contains(Features::repeatPenalty())) {
        body.set("repeat_penalty", 1.15);
        body.set("dry_multiplier", 0.8);
    }
    if (!request.tools.empty() && request.toolChoice != ChatRequest::ToolChoice::none) {
        JSONArray tools;
        for (const auto& tool : request.tools)
            tools.push_back(JSONObject{
                {"type", "function"},
                {"function",
                 JSONObject{{"name", tool.name}, {"description", tool.summary}, {"parameters", tool.parameters}}},
            });
        body.set("tools", std::move(tools));
        body.set("tool_choice", request.toolChoice == ChatRequest::ToolChoice::required ? "required" : "auto");
    }
    if (request.schema) {
        if (m_features.contains(Features::jsonSchema()))
            body.set("response_format",
                     JSONObject{{"type", "json_schema"},
                                {"json_schema", JSONObject{{"name", request.schema->name},
                                                           {"schema", request.schema->schema.toJSON()},
                                                           {"strict", false}}}});
        else
            body.set("response_format", JSONObject{{"type", "json_object"}});
    }
    http.body = JSONValue(std::move(body)).serialized(false);
    return http;
}

JSONValue OpenAICompatibleBackend::message(const ChatMessage& message, bool echoReasoning)
{
    using Role = ChatMessage::Role;
    switch (message.role) {
    case Role::system:
    case Role::user: {
        const std::string_view role = ChatMessage::name(message.role);
        if (message.images.empty())
            return JSONObject{{"role", role}, {"content", message.text}};
        JSONArray parts;
        if (!message.text.empty())
            parts.push_back(JSONObject{{"type", "text"}, {"text", message.text}});
        for (const auto& image : message.images)
            parts.push_back(JSONObject{
                {"type", "image_url"},
                {"image_url", JSONObject{{"url", "data:" + image.mediaType + ";base64," + image.base64()}}},
            });
        return JSONObject{{"role", role}, {"content", std::move(parts)}};
    }
    case Role::assistant: {
        JSONObject out{{"role", "assistant"},
                       {"content", message.text.empty() ? JSONValue(nullptr) : JSONValue(message.text)}};
        if (echoReasoning)
            out.set("reasoning_content", message.reasoning);
        if (!message.toolCalls.empty()) {
            JSONArray calls;
            for (const auto& call : message.toolCalls)
                calls.push_back(JSONObject{
                    {"id", call.id},
                    {"type", "function"},
                    {"function", JSONObject{{"name", call.name}, {"arguments", call.arguments}}},
                });
            out.set("tool_calls", std::move(calls));
        }
        return out;
    }
    case Role::tool:
        break;
    }
    return JSONObject{{"role", "tool"}, {"tool_call_id", message.toolCallID.value_or("")}, {"content", message.text}};
}

EventStream<ChatEvent> OpenAICompatibleBackend::chat(const ChatRequest& request, const std::string& model,
                                                     std::stop_token linked) const
{
    auto http = makeRequest(request, model);
    if (!http)
        return failedStream(http.error());
    OpenAIReader reader;
    reader.parser.maskKeys(sentKeys(*http));
    return streamLines(std::move(*http), m_transport, linked, std::move(reader));
}

} // namespace ostrel
