// SPDX-License-Identifier: MIT
#include "Support.h"

#include <OstrelMind/OpenAIStreamParser.h>

#include <OstrelMind/Wire.h>

namespace ostrel {

namespace {

constexpr std::size_t progressStep = 256;

const std::string* nonEmptyString(const JSONValue& value)
{
    const std::string* text = value.asString();
    return text && !text->empty() ? text : nullptr;
}

} // namespace

Result<std::vector<ChatEvent>> OpenAIStreamParser::feed(std::string_view payload)
{
    auto parsed = JSONValue::parse(payload);
    if (!parsed)
        return std::vector<ChatEvent>{};
    const JSONValue& chunk = *parsed;

    if (const JSONValue* error = chunk.find("error")) {
        const std::string* text = (*error)["message"].asString();
        std::string message = providerDetail(text ? *text : error->text(), m_keys);
        const bool retryable = message == Wire::badToolCall;
        return OstrelError::backend(std::move(message), retryable);
    }

    if (const JSONValue* usage = chunk.find("usage")) {
        auto input = (*usage)["prompt_tokens"].asInt();
        auto output = (*usage)["completion_tokens"].asInt();
        if (input && output) {
            std::int64_t cached = 0;
            if (auto hits = (*usage)["prompt_cache_hit_tokens"].asInt())
                cached = *hits;
            else if (const JSONValue* details = usage->find("prompt_tokens_details"); details && details->find("cached_tokens"))
                cached = (*details)["cached_tokens"].intOr(0);
            m_lastUsage = ChatEvent::Usage{*input, *output, cached};
        }
    }

    std::vector<ChatEvent> events;
    const JSONValue* choices = chunk.find("choices");
    const JSONValue& choice = choices ? (*choices)[0] : JSONValue::nullValue();
    const JSONArray* list = choices ? choices->asArray() : nullptr;
    if (!list || list->empty())
        return events;

    if (const std::string* reason = choice["finish_reason"].asString())
        m_finishReason = *reason;
    const JSONValue* change = choice.find("delta");
    if (!change)
        change = choice.find("message");
    if (!change)
        return events;

    const JSONValue* reasoning = change->find("reasoning_content");
    if (!reasoning)
        reasoning = change->find("reasoning");
    if (reasoning)
        if (const std::string* text = nonEmptyString(*reasoning))
            events.push_back(ChatEvent::reasoning(*text));
    if (const std::string* text = nonEmptyString((*change)["content"]))
        events.push_back(ChatEvent::text(*text));

    if (const JSONArray* fragments = (*change)["tool_calls"].asArray()) {
        for (const JSONValue& fragment : *fragments) {
            const std::int64_t index = fragment["index"].intOr(0);
            PartialCall& call = m_calls[index];
            if (const std::string* id = nonEmptyString(fragment["id"]))
                call.id = *id;
            const JSONValue& function = fragment["function"];
            if (const std::string* name = nonEmptyString(function["name"])) {
                // Some servers repeat the whole name in every fragment, others send pieces.
                if (call.name.empty() || name->starts_with(call.name))
                    call.name = *name;
                else
                    call.name += *name;
            }
            if (const std::string* arguments = function["arguments"].asString())
                call.arguments += *arguments;
            if (call.name.empty())
                continue;
            std::size_t& last = m_reported[index];
            if (call.arguments.size() >= last + progressStep) {
                last = call.arguments.size();
                events.push_back(ChatEvent::toolCallProgress(call.name, call.arguments));
            }
        }
    }
    return events;
}

std::vector<ChatEvent> OpenAIStreamParser::finish() const
{
    std::vector<ChatEvent> events;
    for (const auto& [index, call] : m_calls) {
        if (call.name.empty())
            continue;
        events.push_back(ChatEvent::toolCall({call.id.empty() ? "call_" + std::to_string(index) : call.id, call.name,
                                              call.arguments.empty() ? "{}" : call.arguments}));
    }
    if (m_lastUsage)
        events.push_back(ChatEvent{*m_lastUsage});
    std::string reason = m_finishReason;
    if (reason != "length" && !m_calls.empty())
        reason = "tool_calls";
    events.push_back(ChatEvent::finished(std::move(reason)));
    return events;
}

} // namespace ostrel
