// SPDX-License-Identifier: MIT
#include "media/StageClock.h"

#include "spine/Say.h"

#include <unicode/calendar.h>
#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace pelmora {

namespace {

std::string clockEnv(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// "fr_CA.UTF-8@euro" → "fr_CA"; "C" and "POSIX" say nothing.
std::string clockPosixLocale(std::string text) {
    if (auto at = text.find_first_of(".@"); at != std::string::npos)
        text.resize(at);
    if (text == "C" || text == "POSIX")
        return {};
    return text;
}

UDate clockDate(base::WallTime date) {
    return double(std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count());
}

std::string clockFormat(const std::string& locale, const char* skeleton, base::WallTime date) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale icuLocale(locale.c_str());
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(icuLocale, status));
    if (U_FAILURE(status))
        return {};
    const icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString(skeleton), status);
    icu::SimpleDateFormat format(pattern, icuLocale, status);
    if (U_FAILURE(status))
        return {};
    icu::UnicodeString text;
    format.format(clockDate(date), text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

} // namespace

std::string MacClock::locale() {
    std::string time = clockEnv("LC_ALL");
    if (time.empty())
        time = clockEnv("LC_TIME");
    if (time.empty())
        time = clockEnv("LANG");
    return locale(currentLanguage(), time);
}

std::string MacClock::locale(Language language, const std::string& time) {
    const icu::Locale spoken(std::string(localeIdentifier(language)).c_str());
    const icu::Locale regional(clockPosixLocale(time).c_str());
    const char* region = *regional.getCountry() ? regional.getCountry() : spoken.getCountry();
    std::string id = spoken.getLanguage();
    if (*region)
        id += std::string("_") + region;
    return id + (Say::twelveHourClock(time) ? "@hours=h12" : "@hours=h23");
}

bool MacClock::twelveHours(const std::string& locale) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale icuLocale(locale.c_str());
    char cycle[16] = {};
    const int32_t length = icuLocale.getKeywordValue("hours", cycle, sizeof cycle, status);
    if (U_SUCCESS(status) && length > 0)
        return std::string(cycle) == "h12" || std::string(cycle) == "h11";
    status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(icuLocale, status));
    if (U_FAILURE(status))
        return false;
    const UDateFormatHourCycle hours = generator->getDefaultHourCycle(status);
    return U_SUCCESS(status) && (hours == UDAT_HOUR_CYCLE_12 || hours == UDAT_HOUR_CYCLE_11);
}

std::string MacClock::day(base::WallTime date, const std::string& locale) {
    std::string text = clockFormat(locale, "EEEEdMMMM", date);
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
    if (unicode.isEmpty())
        return text;
    const UChar32 first = unicode.char32At(0);
    const UChar32 upper = u_totitle(first);
    if (upper != first) {
        unicode.replace(0, U16_LENGTH(first), upper);
        text.clear();
        unicode.toUTF8String(text);
    }
    return text;
}

std::string MacClock::time(base::WallTime date, const std::string& locale) {
    if (twelveHours(locale)) {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(icu::Locale(locale.c_str()), status));
        if (U_FAILURE(status))
            return {};
        calendar->setTime(clockDate(date), status);
        const int hour = calendar->get(UCAL_HOUR_OF_DAY, status) % 12;
        const int minute = calendar->get(UCAL_MINUTE, status);
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "%d:%02d", hour == 0 ? 12 : hour, minute);
        return buffer;
    }
    return clockFormat(locale, "Hmm", date);
}

} // namespace pelmora
