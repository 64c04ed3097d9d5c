// SPDX-License-Identifier: MIT
#pragma once

#include <OstrelMind/ChatModel.h>

#include <OstrelCore/OstrelError.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

// Keeps a chat inside a model's context window without a tokenizer: tokens are estimated from
// the characters, and a chat that is too long is shortened, summarised and cut.
struct ContextWindow {
    static std::int64_t tokens(std::string_view text);
    static std::int64_t tokens(const ChatMessage& message);
    static std::int64_t tokens(const std::vector<ChatMessage>& messages, const std::vector<ToolDescription>& tools);

    // Old tool results shortened, old turns replaced by a summary, recent results shortened and,
    // last, the person's latest message cut. The result may still exceed the limit.
    static std::vector<ChatMessage> fit(std::vector<ChatMessage> messages, std::int64_t limit,
                                        const std::vector<ToolDescription>& tools, double scale);
    // The summary of dropped turns, within about `room` tokens.
    static std::string earlier(const std::vector<ChatMessage>& dropped, std::int64_t room);
};

// What a provider's error says about a request that did not fit.
struct ContextFault {
    struct Overflow {
        std::optional<std::int64_t> sent;  // the request's size as the provider counted it
        std::optional<std::int64_t> limit; // the model's context size as the provider states it
        bool operator==(const Overflow&) const = default;
    };
    static std::optional<Overflow> overflow(const OstrelError& error);
};

} // namespace ostrel
