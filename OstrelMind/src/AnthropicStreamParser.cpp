// SPDX-License-Identifier: MIT
#include "Support.h"

#include <OstrelMind/AnthropicStreamParser.h>


namespace ostrel {

namespace {

constexpr std::size_t progressStep = 256;

std::int64_t indexOf(const JSONValue& event) { return event["index"].intOr(0); }

std::string textOf(const JSONValue& value) { return value.stringOr(""); }

} // namespace

Result<std::vector<ChatEvent>> AnthropicStreamParser::feed(std::string_view payload)
{
    auto parsed = JSONValue::parse(payload);
    if (!parsed)
        return std::vector<ChatEvent>{};
    const JSONValue& event = *parsed;
    const std::string* type = event["type"].asString();
    if (!type)
        return std::vector<ChatEvent>{};

    if (*type == "content_block_delta") {
        const JSONValue* change = event.find("delta");
        return delta(indexOf(event), change ? *change : JSONValue(JSONObject{}));
    }
    if (*type == "content_block_start") {
        const JSONValue* block = event.find("content_block");
        m_blocks[indexOf(event)] = block ? *block : JSONValue(JSONObject{});
        return std::vector<ChatEvent>{};
    }
    if (*type == "content_block_stop")
        return stop(indexOf(event));
    if (*type == "message_start") {
        const JSONValue& usage = event["message"]["usage"];
        const std::int64_t input = usage["input_tokens"].intOr(0);
        const std::int64_t reads = usage["cache_read_input_tokens"].intOr(0);
        const std::int64_t writes = usage["cache_creation_input_tokens"].intOr(0);
        m_cachedTokens = reads;
        m_inputTokens = input + reads + writes;
        return std::vector<ChatEvent>{};
    }
    if (*type == "message_delta") {
        if (const std::string* reason = event["delta"]["stop_reason"].asString())
            m_stopReason = *reason;
        if (auto output = event["usage"]["output_tokens"].asInt())
            m_outputTokens = *output;
        return std::vector<ChatEvent>{};
    }
    if (*type == "message_stop") {
        m_stopped = true;
        return std::vector<ChatEvent>{};
    }
    if (*type == "error") {
        const JSONValue& error = event["error"];
        const std::string* message = error["message"].asString();
        const std::string kind = textOf(error["type"]);
        const bool retryable = kind == "overloaded_error" || kind == "rate_limit_error" || kind == "api_error";
        // Providers echo keys, whole or in part, in their messages.
        return OstrelError::backend(providerText(message ? *message : "error", m_keys), retryable);
    }
    return std::vector<ChatEvent>{};
}

std::vector<ChatEvent> AnthropicStreamParser::delta(std::int64_t index, const JSONValue& change)
{
    const std::string* type = change["type"].asString();
    if (!type)
        return {};
    if (*type == "text_delta") {
        std::string text = textOf(change["text"]);
        append(index, "text", text);
        if (text.empty())
            return {};
        return {ChatEvent::text(std::move(text))};
    }
    if (*type == "thinking_delta") {
        std::string text = textOf(change["thinking"]);
        append(index, "thinking", text);
        if (text.empty())
            return {};
        return {ChatEvent::reasoning(std::move(text))};
    }
    if (*type == "signature_delta") {
        append(index, "signature", textOf(change["signature"]));
        return {};
    }
    if (*type != "input_json_delta")
        return {};

    std::string& input = m_inputJSON[index];
    input += textOf(change["partial_json"]);
    auto block = m_blocks.find(index);
    if (block == m_blocks.end())
        return {};
    const std::string* name = block->second["name"].asString();
    if (!name || (m_forced && *name == "respond"))
        return {};
    std::size_t& announced = m_announced[index];
    if (input.size() < announced + progressStep)
        return {};
    announced = input.size();
    return {ChatEvent::toolCallProgress(*name, input)};
}

std::vector<ChatEvent> AnthropicStreamParser::stop(std::int64_t index)
{
    auto found = m_blocks.find(index);
    if (found == m_blocks.end() || textOf(found->second["type"]) != "tool_use")
        return {};
    JSONValue& block = found->second;
    auto input = m_inputJSON.find(index);
    std::string arguments = input != m_inputJSON.end() && !input->second.empty() ? input->second : "{}";
    if (JSONObject* object = block.asObject()) {
        auto parsed = JSONValue::parse(arguments);
        object->set("input", parsed ? std::move(*parsed) : JSONValue(JSONObject{}));
    }
    const std::string* id = block["id"].asString();
    std::string callID = id ? *id : "tool_" + std::to_string(index);
    std::string name = textOf(block["name"]);
    if (m_forced && name == "respond")
        return {ChatEvent::text(std::move(arguments))};
    return {ChatEvent::toolCall(ToolCallRequest{std::move(callID), std::move(name), std::move(arguments)})};
}

void AnthropicStreamParser::append(std::int64_t index, std::string_view key, std::string_view fragment)
{
    auto [entry, inserted] = m_blocks.try_emplace(index, JSONObject{});
    JSONObject* block = entry->second.asObject();
    if (!block)
        return;
    JSONValue& field = (*block)[key];
    if (std::string* text = field.asString())
        text->append(fragment);
    else
        field = std::string(fragment);
}

std::vector<ChatEvent> AnthropicStreamParser::finish() const
{
    std::vector<ChatEvent> events;
    if (!m_blocks.empty() && !m_forced) {
        JSONArray blocks;
        blocks.reserve(m_blocks.size());
        for (const auto& [index, block] : m_blocks)
            blocks.push_back(block);
        events.push_back(ChatEvent::providerContent(std::move(blocks)));
    }
    events.push_back(ChatEvent::usage(m_inputTokens, m_outputTokens, m_cachedTokens));
    std::string reason = m_stopReason;
    if (reason == "max_tokens")
        reason = "length";
    else if (reason == "tool_use")
        reason = "tool_calls";
    if (m_forced && reason != "length")
        reason = "stop";
    events.push_back(ChatEvent::finished(std::move(reason)));
    return events;
}

} // namespace ostrel
