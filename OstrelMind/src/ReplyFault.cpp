// SPDX-License-Identifier: MIT
#include <OstrelMind/ReplyFault.h>

#include "MindText.h"

#include <algorithm>
#include <unordered_set>

namespace ostrel {

bool ReplyFault::matches(const OstrelError& error)
{
    return error.code() == OstrelError::Code::backend && (error.text() == repeating || error.text() == malformedCall);
}

std::string ReplyFault::cutOffInstruction(std::int64_t limit, std::int64_t room)
{
    return "Not run: this call was cut off at the answer limit of about " + std::to_string(limit)
           + " tokens, before its arguments were complete. "
           + (limit < room ? "You now have about " + std::to_string(room) + " tokens for a reply."
                           : std::string("That is all the room a reply has."))
           + " Put large content in parts: create the file with the first part, then add the rest in further edits, "
             "each well within that.";
}

std::size_t Seam::overlap(std::string_view previous, std::string_view next)
{
    const auto after = characters(next);
    std::size_t s = 0;
    while (s < after.size() && (after[s] == "." || after[s] == "\u2026" || after[s] == " "))
        ++s;
    const auto before = characters(previous);
    const std::size_t rest = after.size() - s;
    for (std::size_t k = std::min(before.size(), rest); k >= 2; --k) {
        bool same = true;
        for (std::size_t i = 0; i < k && same; ++i)
            same = lowered(before[before.size() - k + i]) == lowered(after[s + i]);
        if (same)
            return s + k;
    }
    return 0;
}

bool RepetitionGuard::looping(std::string_view text)
{
    if (text.size() < next)
        return false;
    next = text.size() + 256;
    return loops(text.substr(text.size() - window));
}

bool RepetitionGuard::loops(std::string_view bytes)
{
    if (bytes.size() < window)
        return false;
    constexpr std::uint64_t base = 1099511628211ULL;
    constexpr std::uint64_t basePower32 = 0x558b2e6a2f64081ULL;
    const std::size_t enough = bytes.size() / 16;
    std::unordered_set<std::uint64_t> seen;
    seen.reserve(enough + 1);
    std::uint64_t hash = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        hash = hash * base + static_cast<unsigned char>(bytes[i]);
        if (i >= 32)
            hash -= static_cast<unsigned char>(bytes[i - 32]) * basePower32;
        if (i >= 31) {
            seen.insert(hash);
            if (seen.size() > enough)
                return false;
        }
    }
    return true;
}

std::pair<std::string, std::string> ThinkingSplitter::feed(std::string_view chunk)
{
    static constexpr std::string_view open = "<think>";
    static constexpr std::string_view close = "</think>";
    std::string reasoning, text;
    held += chunk;
    for (;;) {
        if (state == State::start) {
            const auto first = held.find_first_not_of(" \t\n\r\f\v");
            const std::string_view rest = first == std::string::npos ? std::string_view{} : std::string_view(held).substr(first);
            if (rest.starts_with(open)) {
                held = std::string(rest.substr(open.size()));
                state = State::thinking;
                continue;
            }
            if (rest.empty())
                break;
            if (rest.size() < open.size() && open.starts_with(rest))
                break;
            state = State::visible;
            text += held;
            held.clear();
            break;
        }
        if (state == State::thinking) {
            const auto end = held.find(close);
            if (end != std::string::npos) {
                reasoning += held.substr(0, end);
                std::size_t after = end + close.size();
                while (after < held.size() && (held[after] == ' ' || held[after] == '\n' || held[after] == '\r'))
                    ++after;
                held = held.substr(after);
                state = State::visible;
                continue;
            }
            std::size_t keep = 0;
            for (std::size_t k = std::min<std::size_t>(close.size() - 1, held.size()); k > 0; --k)
                if (close.starts_with(std::string_view(held).substr(held.size() - k))) {
                    keep = k;
                    break;
                }
            reasoning += held.substr(0, held.size() - keep);
            held = held.substr(held.size() - keep);
            break;
        }
        text += held;
        held.clear();
        break;
    }
    return {std::move(reasoning), std::move(text)};
}

} // namespace ostrel
