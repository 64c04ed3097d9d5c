// SPDX-License-Identifier: MIT
#pragma once

// The automations engine's pure helpers, shared by its triggers, its runs and the texts.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace pelmora {

class AutomationEngine {
public:
    // Minutes after midnight as "HH:MM"; a count of a day or more wraps to the same time of day.
    static std::string clock(std::int64_t minutes);
    // The local day of the week, Monday 1 to Sunday 7.
    static int weekday(std::chrono::system_clock::time_point date);
    // A folder path as the person typed it: trimmed of spaces and tabs, a leading "~" made the home
    // folder, empty and "." parts, ".." of absolute paths and a trailing "/" removed. Empty stays empty.
    static std::string expand(std::string_view typed);
};

} // namespace pelmora
