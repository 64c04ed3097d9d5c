// SPDX-License-Identifier: MIT
#pragma once

#include <OstrelMind/ChatModel.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

// Turns the data payloads of a streamed chat-completions reply into chat events. Text and
// reasoning go out as they come; tool calls are assembled from their fragments and go out at the
// end with the usage and the finishing reason.
class OpenAIStreamParser {
public:
    // One payload (the text after "data:", trimmed). Nothing for text that is not JSON; fails
    // when the payload carries an error object.
    Result<std::vector<ChatEvent>> feed(std::string_view payload);
    // The assembled tool calls, the usage when one was reported, and finished.
    std::vector<ChatEvent> finish() const;

    // The keys the request sent: masked in the provider's text an error payload carries.
    void maskKeys(std::vector<std::string> keys) { m_keys = std::move(keys); }

private:
    struct PartialCall {
        std::string id;
        std::string name;
        std::string arguments;
    };

    std::map<std::int64_t, PartialCall> m_calls;
    std::map<std::int64_t, std::size_t> m_reported;
    std::string m_finishReason = "stop";
    std::optional<ChatEvent::Usage> m_lastUsage;
    std::vector<std::string> m_keys;
};

} // namespace ostrel
