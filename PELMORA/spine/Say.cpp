// SPDX-License-Identifier: MIT
#include "spine/Say.h"
#include "spine/L10n.h"
#include "spine/LanguageLocale.h"
#include "spine/Phrases.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/measunit.h>
#include <unicode/numberformatter.h>
#include <unicode/reldatefmt.h>
#include <unicode/smpdtfmt.h>

namespace pelmora::Say {

namespace {

constexpr const char* kNoValue = "—";
constexpr double kInt64End = 9223372036854775808.0; // 2^63

template <typename... Values> std::string printC(const char* spec, Values... values) {
    const CNumericScope numbers;
    int size = std::snprintf(nullptr, 0, spec, values...);
    if (size <= 0)
        return {};
    std::string out(static_cast<std::size_t>(size) + 1, '\0');
    std::snprintf(out.data(), out.size(), spec, values...);
    out.resize(static_cast<std::size_t>(size));
    return out;
}

std::string formatDouble(const icu::number::LocalizedNumberFormatter& formatter, double value) {
    UErrorCode status = U_ZERO_ERROR;
    auto formatted = formatter.formatDouble(value, status);
    icu::UnicodeString text = formatted.toString(status);
    if (U_FAILURE(status))
        return {};
    return toUtf8(text);
}

double secondsSinceEpoch(Date date) {
    return std::chrono::duration<double>(date.time_since_epoch()).count();
}

struct CompactSuffixes {
    const char* thousands;
    const char* millions;
    const char* billions;
};

CompactSuffixes suffixesOf(Language language) {
    switch (language) {
    case Language::ru:
        return {"тыс", "млн", "млрд"};
    case Language::uk:
        return {"тис", "млн", "млрд"};
    case Language::fr:
        return {"k", "M", "Md"};
    case Language::en:
        break;
    }
    return {"k", "M", "B"};
}

// The largest whole unit of the time between two dates, counted on the calendar the way
// a person would ("1 month" from 3 March to 3 April); none when the calendar cannot
// place the dates.
struct Span {
    double count;
    URelativeDateTimeUnit unit;
};

std::optional<Span> calendarSpan(double fromSeconds, double toSeconds, Language language) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> calendar(
        icu::Calendar::createInstance(icuLocale(language), status));
    if (U_FAILURE(status) || !calendar)
        return std::nullopt;
    calendar->setTime(fromSeconds * 1000.0, status);
    const UDate to = toSeconds * 1000.0;
    const std::pair<UCalendarDateFields, URelativeDateTimeUnit> fields[] = {
        {UCAL_YEAR, UDAT_REL_UNIT_YEAR},         {UCAL_MONTH, UDAT_REL_UNIT_MONTH},
        {UCAL_WEEK_OF_YEAR, UDAT_REL_UNIT_WEEK}, {UCAL_DATE, UDAT_REL_UNIT_DAY},
        {UCAL_HOUR_OF_DAY, UDAT_REL_UNIT_HOUR},  {UCAL_MINUTE, UDAT_REL_UNIT_MINUTE},
        {UCAL_SECOND, UDAT_REL_UNIT_SECOND}};
    for (const auto& [field, unit] : fields) {
        int32_t count = calendar->fieldDifference(to, field, status);
        if (U_FAILURE(status))
            return std::nullopt;
        if (count != 0)
            return Span{static_cast<double>(count), unit};
    }
    return std::nullopt;
}

} // namespace

std::string duration(double seconds) {
    return L10n::duration(seconds, currentLanguage());
}

std::string clock(double seconds) {
    double floored = std::floor(seconds);
    long long whole = 0;
    if (floored >= kInt64End)
        whole = INT64_MAX;
    else if (floored > 0)
        whole = static_cast<long long>(floored);
    const long long hours = whole / 3600;
    const long long minutes = whole % 3600 / 60;
    const long long rest = whole % 60;
    if (hours == 0)
        return printC("%lld:%02lld", minutes, rest);
    return printC("%lld:%02lld:%02lld", hours, minutes, rest);
}

std::string number(std::int64_t value) {
    UErrorCode status = U_ZERO_ERROR;
    auto formatted = icu::number::NumberFormatter::withLocale(icuLocale(currentLanguage()))
                         .formatInt(value, status);
    icu::UnicodeString text = formatted.toString(status);
    if (U_FAILURE(status) || text.isEmpty())
        return std::to_string(value);
    return toUtf8(text);
}

std::string compact(std::int64_t value) {
    if (value < 10'000)
        return number(value);
    const Language language = currentLanguage();
    const CompactSuffixes suffixes = suffixesOf(language);
    double divided = 0;
    const char* suffix = nullptr;
    if (value < 1'000'000) {
        divided = static_cast<double>(value) / 1e3;
        suffix = suffixes.thousands;
    } else if (value < 1'000'000'000) {
        divided = static_cast<double>(value) / 1e6;
        suffix = suffixes.millions;
    } else {
        divided = static_cast<double>(value) / 1e9;
        suffix = suffixes.billions;
    }
    auto formatter = icu::number::NumberFormatter::withLocale(icuLocale(language))
                         .grouping(UNUM_GROUPING_OFF)
                         .precision(icu::number::Precision::maxFraction(divided < 10 ? 1 : 0))
                         .roundingMode(UNUM_ROUND_HALFEVEN);
    std::string text = formatDouble(formatter, divided);
    if (text.empty())
        text = printC("%.1f", divided);
    if (language != Language::en)
        text += "\u202F";
    return text + suffix;
}

std::string percent(double value) {
    if (!std::isfinite(value))
        return kNoValue;
    // Adding zero turns a rounded -0 into 0.
    const double rounded = std::round(value) + 0.0;
    std::string text = printC("%.0f", rounded);
    if (currentLanguage() == Language::fr)
        text += "\u202F";
    return text + "%";
}

std::string money(double dollars) {
    if (!std::isfinite(dollars))
        return kNoValue;
    return dollars >= 100 ? printC("$%.0f", dollars) : printC("$%.2f", dollars);
}

std::string bytes(std::int64_t count) {
    const double magnitude = std::fabs(static_cast<double>(count));
    const double sign = count < 0 ? -1.0 : 1.0;
    icu::MeasureUnit unit = icu::MeasureUnit::getKilobyte();
    double value = magnitude / 1e3;
    int fraction = 0;
    if (count != 0 && magnitude < 1e3) {
        value = 1; // a few bytes still read as the smallest unit, not as zero
    } else if (std::round(value) >= 1e3) {
        value = magnitude / 1e6;
        unit = icu::MeasureUnit::getMegabyte();
        fraction = 1;
        if (std::round(value * 10) / 10 >= 1e3) {
            value = magnitude / 1e9;
            unit = icu::MeasureUnit::getGigabyte();
            fraction = 2;
        }
    }
    auto formatter = icu::number::NumberFormatter::withLocale(icu::Locale::getDefault())
                         .unit(unit)
                         .unitWidth(UNUM_UNIT_WIDTH_SHORT)
                         .precision(icu::number::Precision::maxFraction(fraction));
    std::string text = formatDouble(formatter, sign * value);
    if (text.empty())
        return std::to_string(count) + " B";
    return text;
}

std::string time(Date date) { return time(date, currentLanguage()); }

std::string time(Date date, Language language) {
    // The language's own way of writing hours and minutes, on the one hour cycle.
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale = icuLocale(language);
    std::unique_ptr<icu::DateTimePatternGenerator> generator(icu::DateTimePatternGenerator::createInstance(locale, status));
    if (U_FAILURE(status))
        return {};
    const icu::UnicodeString pattern = generator->getBestPattern(twelveHourClock() ? u"hmm" : u"Hmm", status);
    icu::SimpleDateFormat format(pattern, locale, status);
    if (U_FAILURE(status))
        return {};
    icu::UnicodeString text;
    format.format(secondsSinceEpoch(date) * 1000.0, text);
    return toUtf8(text);
}

bool twelveHourClock() {
    for (const char* name : {"LC_ALL", "LC_TIME", "LANG"})
        if (const char* value = std::getenv(name); value && *value)
            return twelveHourClock(value);
    return false;
}

bool twelveHourClock(const std::string& timeLocale) {
    // "fr_CA.UTF-8@euro" is fr_CA; the C locale prints hours as they count, to 23.
    std::string name = timeLocale.substr(0, timeLocale.find_first_of(".@"));
    if (name.empty() || name == "C" || name == "POSIX")
        return false;
    // Asked once a locale: each time of day is drawn with it.
    static std::mutex guard;
    static std::map<std::string, bool> known;
    const std::lock_guard lock(guard);
    if (const auto it = known.find(name); it != known.end())
        return it->second;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(icu::Locale(name.c_str()), status));
    const UDateFormatHourCycle hours = U_SUCCESS(status) ? generator->getDefaultHourCycle(status) : UDAT_HOUR_CYCLE_23;
    const bool twelve = U_SUCCESS(status) && (hours == UDAT_HOUR_CYCLE_12 || hours == UDAT_HOUR_CYCLE_11);
    known.emplace(name, twelve);
    return twelve;
}

std::string relative(double seconds) {
    const double shown = (std::isnan(seconds) || seconds <= 60) ? 60 : seconds;
    return Phrases::inTime(duration(shown));
}

std::string ago(Date date, Date now) {
    const Language language = currentLanguage();
    const double from = secondsSinceEpoch(date);
    const double to = secondsSinceEpoch(now);
    const double elapsed = to - from;
    if (!(elapsed >= 45))
        return std::string(Phrases::now.text(language));
    Span span = calendarSpan(from, to, language)
                    .value_or(Span{std::floor(elapsed / 31'556'952.0), UDAT_REL_UNIT_YEAR});
    UErrorCode status = U_ZERO_ERROR;
    icu::RelativeDateTimeFormatter formatter(icuLocale(language), nullptr, UDAT_STYLE_SHORT,
                                             UDISPCTX_CAPITALIZATION_NONE, status);
    icu::UnicodeString text;
    formatter.format(-span.count, span.unit, text, status);
    if (U_FAILURE(status) || text.isEmpty())
        return L10n::duration(elapsed, language);
    return toUtf8(text);
}

} // namespace pelmora::Say
