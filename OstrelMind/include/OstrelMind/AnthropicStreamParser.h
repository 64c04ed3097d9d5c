// SPDX-License-Identifier: MIT
#pragma once

#include <OstrelMind/ChatModel.h>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

// Turns the data payloads of one Messages stream into chat events, keeping every content block
// (completed by its deltas) so the whole answer can be sent back as it came.
class AnthropicStreamParser {
public:
    // `forced`: the request forces a JSON shape through the "respond" tool.
    explicit AnthropicStreamParser(bool forced = false) : m_forced(forced) {}

    // One payload (the text after "data:", trimmed). Nothing for text that is not JSON or has no
    // string "type"; fails only for an "error" event.
    Result<std::vector<ChatEvent>> feed(std::string_view payload);
    // The closing events: provider content (unless forced or empty), usage, finished.
    std::vector<ChatEvent> finish() const;

    // A "message_stop" has been read; the reader stops there.
    bool stopped() const { return m_stopped; }

    // The keys the request sent: masked in the provider's text an error event carries.
    void maskKeys(std::vector<std::string> keys) { m_keys = std::move(keys); }

private:
    void append(std::int64_t index, std::string_view key, std::string_view fragment);
    std::vector<ChatEvent> delta(std::int64_t index, const JSONValue& delta);
    std::vector<ChatEvent> stop(std::int64_t index);

    bool m_forced;
    std::map<std::int64_t, JSONValue> m_blocks;
    std::map<std::int64_t, std::string> m_inputJSON;
    std::map<std::int64_t, std::size_t> m_announced;
    std::int64_t m_inputTokens = 0;
    std::int64_t m_cachedTokens = 0;
    std::int64_t m_outputTokens = 0;
    std::string m_stopReason = "end_turn";
    bool m_stopped = false;
    std::vector<std::string> m_keys;
};

} // namespace ostrel
