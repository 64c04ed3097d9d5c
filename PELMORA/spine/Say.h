// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "spine/Language.h"

namespace pelmora {

// Formatters of the interface, each in the current language (currentLanguage()) at the
// moment of the call. They keep no state; a value that is not a finite number gives a
// sensible text, never undefined behaviour.
namespace Say {

using Date = std::chrono::system_clock::time_point;

// The short duration: "2h 5m", "2 ч 5 мин". Negative and not-a-number read as 0.
std::string duration(double seconds);
// "5:07" under an hour, "1:02:03" from an hour; seconds rounded down, negatives read 0:00.
std::string clock(double seconds);
// The whole number with the locale's grouping: "12,345", "12 345".
std::string number(std::int64_t value);
// "12k", "1.2M", "2B"; "1,2 млн" in Russian. Below 10,000 the grouped number.
std::string compact(std::int64_t value);
// The rounded whole percent of a 0-to-100 value: "43%", "43 %" in French. Not a finite
// number: "—".
std::string percent(double value);
// Dollars: "$1234" from 100, "$99.50" below; no locale. Not a finite number: "—".
std::string money(double dollars);
// A byte count in kB, MB or GB (1000-based) in the system's own locale, not the
// interface language.
std::string bytes(std::int64_t count);
// The time of day, short style, in the default time zone: "3:07 PM", "15:07", on the hour
// cycle twelveHourClock() gives.
std::string time(Date date);
// The same in a given language.
std::string time(Date date, Language language);
// Whether times of day count hours 1 to 12 rather than 0 to 23: as the locale the time settings
// name does (LC_ALL, else LC_TIME, else LANG), read afresh; the C and POSIX locales, and none,
// count to 23. The one rule for every clock the program shows, whatever its language.
bool twelveHourClock();
// The same for a given locale name ("en_US.UTF-8", "C.UTF-8", "").
bool twelveHourClock(const std::string& timeLocale);
// "in 5m": the duration of the seconds, at least one minute.
std::string relative(double seconds);
// "now" under 45 seconds ago (and for any future date); else "2 min. ago", "yesterday".
std::string ago(Date date, Date now = std::chrono::system_clock::now());

} // namespace Say

} // namespace pelmora
