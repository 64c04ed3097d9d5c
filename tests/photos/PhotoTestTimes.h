// SPDX-License-Identifier: MIT
// Fixed moments and the pinned time zone of the photo tests.
#pragma once

#include "photos/PhotoRecord.h"

#include <unicode/timezone.h>

#include <chrono>
#include <cstdlib>

namespace pelmora::photo_test {

// Kyiv changes to summer time on the last Sunday of March, inside the tests' weeks.
inline void pinTimeZone() {
    setenv("TZ", "Europe/Kyiv", 1);
    icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("Europe/Kyiv"));
}

// A moment given as its local date and time at a UTC offset in hours.
inline PhotoTime at(int year, unsigned month, unsigned day, int hour = 0, int minute = 0, int offsetHours = 0) {
    using namespace std::chrono;
    const sys_days date{std::chrono::year{year} / std::chrono::month{month} / std::chrono::day{day}};
    return PhotoTime{date + hours{hour - offsetHours} + minutes{minute}};
}

} // namespace pelmora::photo_test
