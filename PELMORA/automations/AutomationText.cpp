// SPDX-License-Identifier: MIT
#include "automations/AutomationText.h"

#include <array>
#include <ctime>

namespace pelmora {

namespace {

bool automationSpace(char c) { return c == ' ' || c == '\t'; }

} // namespace

// White space is trimmed from both ends: spaces (also the wide ones) and tabs, never line breaks.
std::string automationTrimmed(std::string_view text) {
    static const std::array<std::string_view, 4> wide{"\u00A0", "\u2009", "\u202F", "\u3000"};
    for (bool again = true; again;) {
        again = false;
        while (!text.empty() && automationSpace(text.front())) {
            text.remove_prefix(1);
            again = true;
        }
        while (!text.empty() && automationSpace(text.back())) {
            text.remove_suffix(1);
            again = true;
        }
        for (std::string_view w : wide) {
            if (text.starts_with(w)) {
                text.remove_prefix(w.size());
                again = true;
            }
            if (text.ends_with(w)) {
                text.remove_suffix(w.size());
                again = true;
            }
        }
    }
    return std::string(text);
}

void automationReplaceAll(std::string& text, std::string_view what, std::string_view with) {
    if (what.empty())
        return;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

std::string automationDateText(std::chrono::system_clock::time_point now, const char* format) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    char text[32];
    std::strftime(text, sizeof text, format, &local);
    return text;
}

} // namespace pelmora
