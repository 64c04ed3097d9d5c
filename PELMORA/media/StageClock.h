// SPDX-License-Identifier: MIT
#pragma once

#include <Base/Clock.h>

#include <string>

namespace pelmora {

// The stage clock's locale rules: it speaks the person's first preferred language while keeping
// the region and the 12- or 24-hour choice of the system's locale settings, whatever the suite's
// own language is.
struct MacClock {
    // An ICU locale id, read afresh: the language from LANGUAGE (its first entry), else the
    // locale of LC_ALL, LC_MESSAGES or LANG; the region and hour cycle from LC_ALL, LC_TIME or
    // LANG ("@hours=h12" or "@hours=h23" after that locale's cycle; "@hours=h23" for the C
    // locale or none).
    static std::string locale();
    // The same from given variables, for tests.
    static std::string locale(const std::string& languages, const std::string& messages, const std::string& time);
    // Weekday, day and month in the locale's order, first letter in capitals.
    static std::string day(base::WallTime date, const std::string& locale);
    // Hours and minutes: "%d:%02d" on a 12-hour cycle (no marker, 0 as 12), else the locale's own.
    static std::string time(base::WallTime date, const std::string& locale);
    static bool twelveHours(const std::string& locale);
};

} // namespace pelmora
