// SPDX-License-Identifier: MIT
#pragma once

#include <Base/Clock.h>

#include "spine/Language.h"

#include <string>

namespace pelmora {

// The stage clock's locale rules: it speaks the program's own language while keeping the region
// of the system's time settings and the program's one rule for 12 or 24 hours.
struct MacClock {
    // An ICU locale id, read afresh: the language the program shows (currentLanguage()); the
    // region from LC_ALL, LC_TIME or LANG, else the language's own; "@hours=h12" or
    // "@hours=h23" after Say::twelveHourClock().
    static std::string locale();
    // The same from a given language and time locale, for tests.
    static std::string locale(Language language, const std::string& time);
    // Weekday, day and month in the locale's order, first letter in capitals.
    static std::string day(base::WallTime date, const std::string& locale);
    // Hours and minutes: "%d:%02d" on a 12-hour cycle (no marker, 0 as 12), else the locale's own.
    static std::string time(base::WallTime date, const std::string& locale);
    static bool twelveHours(const std::string& locale);
};

} // namespace pelmora
