// SPDX-License-Identifier: MIT
#pragma once

#include <OstrelCore/OstrelError.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace ostrel {

// The fixed texts by which the application recognises the conversation loop's retries.
struct ReplyFault {
    static constexpr std::string_view repeating = "the model kept repeating itself and was stopped";
    static constexpr std::string_view malformedCall = "the model wrote a tool call that isn't valid JSON";
    static constexpr std::string_view cutOff = "the answer limit cut a tool call off";
    static constexpr std::string_view overflow = "the conversation didn't fit the model's context window";

    // A backend error that carries repeating or malformedCall.
    static bool matches(const OstrelError& error);
    // Fed back in place of the result of a call the answer limit cut off.
    static std::string cutOffInstruction(std::int64_t limit, std::int64_t room);
};

// Where a continued answer meets the text before it.
struct Seam {
    // How many leading characters of `next` repeat the end of `previous` (with the dots and
    // spaces in front of them); 0 when fewer than two do.
    static std::size_t overlap(std::string_view previous, std::string_view next);
};

// Watches one growing text for looping.
struct RepetitionGuard {
    static constexpr std::size_t window = 2048;
    std::size_t next = window;

    // Checks at 2048 bytes and then at most once per 256 more.
    bool looping(std::string_view text);
    // Whether the bytes repeat: too few distinct 32-byte windows.
    static bool loops(std::string_view bytes);
};

// Separates a thinking section at the very start of a reply from its visible text.
struct ThinkingSplitter {
    enum class State { start, thinking, visible };
    State state = State::start;
    std::string held;

    // (reasoning, text) now known; either may be empty.
    std::pair<std::string, std::string> feed(std::string_view chunk);
};

} // namespace ostrel
