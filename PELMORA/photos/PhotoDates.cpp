// SPDX-License-Identifier: MIT
// The dates a photo request names: days, weeks, months, seasons and years, in the local time
// zone's Gregorian calendar with weeks from Monday.
#include "photos/PhotoWords.h"

#include "photos/PhotoCharacters.h"

#include <unicode/gregocal.h>
#include <unicode/timezone.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string_view>
#include <vector>

namespace pelmora {

namespace {

using DateWords = std::vector<std::string_view>;

bool listed(std::string_view word, DateWords words) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

const DateWords kTodayWords{"сегодня", "сьогодні", "today"};
const DateWords kYesterdayWords{"вчера", "вчора", "yesterday"};
const DateWords kDayBeforeYesterdayWords{"позавчера", "позавчора"};
const DateWords kEarlierWords{"last", "previous", "ago", "назад", "тому"};
const DateWords kThisWords{"этом", "этой", "этот", "эту", "цьому", "цій", "цей", "цю", "this"};
const DateWords kYearWords{"год", "году", "года", "рік", "році", "року", "year"};

// Month entries, January first; "=" entries match a whole word, the others its beginning.
const std::array<DateWords, 12> kMonthEntries{{
    {"январ", "=січень", "=січня", "=січні", "january", "jan"},
    {"феврал", "=лютий", "=лютого", "=лютому", "february", "feb"},
    {"=март", "=марта", "=марте", "=березень", "=березня", "=березні", "march"},
    {"апрел", "=квітень", "=квітня", "=квітні", "april"},
    {"=май", "=мая", "=мае", "=травень", "=травня", "=травні", "may"},
    {"июн", "=червень", "=червня", "=червні", "june"},
    {"июл", "=липень", "=липня", "=липні", "july"},
    {"август", "=серпень", "=серпня", "=серпні", "august"},
    {"сентябр", "=вересень", "=вересня", "=вересні", "september"},
    {"октябр", "=жовтень", "=жовтня", "=жовтні", "october"},
    {"ноябр", "=листопад", "=листопада", "=листопаді", "november"},
    {"декабр", "=грудень", "=грудня", "=грудні", "december"},
}};

struct Season {
    int start;
    DateWords words;
};

const std::array<Season, 4> kSeasons{{
    {12, {"зима", "зимой", "зиму", "зимы", "зиме", "взимку", "зимою", "зими", "зимі", "winter"}},
    {3, {"весна", "весной", "весну", "весны", "весне", "навесні", "весною", "весни", "весні", "spring"}},
    {6, {"лето", "летом", "лета", "лете", "літо", "влітку", "літом", "літа", "літі", "summer"}},
    {9, {"осень", "осенью", "осени", "осінь", "восени", "осені", "autumn", "fall"}},
}};

bool isPastWord(std::string_view word) {
    return photo_characters::beginsWith(word, "прошл") || photo_characters::beginsWith(word, "минул") ||
           listed(word, kEarlierWords);
}

bool isWeekWord(std::string_view word) {
    return photo_characters::beginsWith(word, "недел") || photo_characters::beginsWith(word, "тижн") ||
           word == "тиждень" || word == "week";
}

bool isMonthWord(std::string_view word) {
    return photo_characters::beginsWith(word, "месяц") || photo_characters::beginsWith(word, "місяц") || word == "month";
}

// The month 1 to 12 that one of the entries names, or 0.
int monthNamed(std::string_view word) {
    for (std::size_t m = 0; m < kMonthEntries.size(); ++m)
        for (std::string_view entry : kMonthEntries[m]) {
            const bool matches = entry.starts_with('=') ? word == entry.substr(1) : photo_characters::beginsWith(word, entry);
            if (matches)
                return static_cast<int>(m) + 1;
        }
    return 0;
}

// The start month of the season a word names, or 0.
int seasonNamed(std::string_view word) {
    for (const Season& season : kSeasons)
        if (listed(word, season.words))
            return season.start;
    return 0;
}

// A whole decimal number from 1990 to 2100, an optional sign first.
std::optional<int> yearNumber(std::string_view word) {
    bool negative = false;
    if (!word.empty() && (word.front() == '+' || word.front() == '-')) {
        negative = word.front() == '-';
        word.remove_prefix(1);
    }
    if (word.empty() || !std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    while (word.size() > 1 && word.front() == '0')
        word.remove_prefix(1);
    if (negative || word.size() != 4)
        return std::nullopt;
    const int value = (word[0] - '0') * 1000 + (word[1] - '0') * 100 + (word[2] - '0') * 10 + (word[3] - '0');
    if (value < 1990 || value > 2100)
        return std::nullopt;
    return value;
}

// Calendar arithmetic in the local time zone. A date the calendar cannot make or move stays as
// it was.
class LocalCalendar {
public:
    LocalCalendar() {
        UErrorCode status = U_ZERO_ERROR;
        m_calendar = std::make_unique<icu::GregorianCalendar>(icu::TimeZone::createDefault(), status);
        if (U_FAILURE(status))
            m_calendar.reset();
        else
            m_calendar->setFirstDayOfWeek(UCAL_MONDAY);
    }

    bool ok() const { return m_calendar != nullptr; }

    // Year, month 1 to 12 and day of the week (1 Sunday … 7 Saturday) of a moment.
    struct Fields {
        int year = 0;
        int month = 0;
        int weekday = 0;
    };
    std::optional<Fields> fields(PhotoTime time) {
        UErrorCode status = U_ZERO_ERROR;
        m_calendar->setTime(toUDate(time), status);
        Fields out{m_calendar->get(UCAL_YEAR, status), m_calendar->get(UCAL_MONTH, status) + 1,
                   m_calendar->get(UCAL_DAY_OF_WEEK, status)};
        if (U_FAILURE(status))
            return std::nullopt;
        return out;
    }

    std::optional<PhotoTime> startOfDay(PhotoTime time) {
        UErrorCode status = U_ZERO_ERROR;
        m_calendar->setTime(toUDate(time), status);
        const int year = m_calendar->get(UCAL_YEAR, status);
        const int month = m_calendar->get(UCAL_MONTH, status);
        const int day = m_calendar->get(UCAL_DATE, status);
        if (U_FAILURE(status))
            return std::nullopt;
        return make(year, month, day);
    }

    // 00:00 of the first day of month m of year y; `fallback` when the calendar cannot make it.
    PhotoTime monthStart(int year, int month, PhotoTime fallback) {
        return make(year, month - 1, 1).value_or(fallback);
    }

    PhotoTime addDays(PhotoTime time, int days) { return add(time, UCAL_DATE, days); }
    PhotoTime addMonths(PhotoTime time, int months) { return add(time, UCAL_MONTH, months); }

private:
    static UDate toUDate(PhotoTime time) {
        return static_cast<UDate>(std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count());
    }
    static PhotoTime fromUDate(UDate date) {
        return PhotoTime{std::chrono::duration_cast<PhotoTime::duration>(std::chrono::milliseconds{static_cast<std::int64_t>(date)})};
    }

    std::optional<PhotoTime> make(int year, int zeroBasedMonth, int day) {
        UErrorCode status = U_ZERO_ERROR;
        m_calendar->clear();
        m_calendar->set(year, zeroBasedMonth, day, 0, 0, 0);
        const UDate date = m_calendar->getTime(status);
        if (U_FAILURE(status))
            return std::nullopt;
        return fromUDate(date);
    }

    PhotoTime add(PhotoTime time, UCalendarDateFields field, int amount) {
        UErrorCode status = U_ZERO_ERROR;
        m_calendar->setTime(toUDate(time), status);
        m_calendar->add(field, amount, status);
        const UDate date = m_calendar->getTime(status);
        if (U_FAILURE(status))
            return time;
        return fromUDate(date);
    }

    std::unique_ptr<icu::Calendar> m_calendar;
};

} // namespace

bool PhotoWords::isDate(std::string_view word) {
    return yearNumber(word) || listed(word, kTodayWords) || listed(word, kYesterdayWords) || listed(word, kThisWords) ||
           isPastWord(word) || isWeekWord(word) || isMonthWord(word) || listed(word, kYearWords) ||
           monthNamed(word) != 0 || seasonNamed(word) != 0;
}

std::pair<std::optional<PhotoTime>, std::optional<PhotoTime>> PhotoWords::dates(std::string_view text, PhotoTime now) {
    const std::vector<std::string> words = tokens(text);
    const auto any = [&](auto test) { return std::any_of(words.begin(), words.end(), [&](const std::string& w) { return test(w); }); };
    LocalCalendar calendar;
    if (words.empty() || !calendar.ok())
        return {};
    const auto current = calendar.fields(now);
    const auto todayStart = calendar.startOfDay(now);
    if (!current || !todayStart)
        return {};
    const PhotoTime today = *todayStart;

    std::optional<int> year;
    for (const std::string& word : words)
        if ((year = yearNumber(word)))
            break;
    const bool past = any(isPastWord);
    const bool thisOne = any([](std::string_view w) { return listed(w, kThisWords); });

    if (any([](std::string_view w) { return listed(w, kTodayWords); }))
        return {today, calendar.addDays(today, 1)};
    if (any([](std::string_view w) { return listed(w, kYesterdayWords); }))
        return {calendar.addDays(today, -1), today};
    if (any([](std::string_view w) { return listed(w, kDayBeforeYesterdayWords); }))
        return {calendar.addDays(today, -2), calendar.addDays(today, -1)};
    if (any(isWeekWord)) {
        const int sinceMonday = (current->weekday - UCAL_MONDAY + 7) % 7;
        const PhotoTime weekStart = calendar.addDays(today, -sinceMonday);
        if (past)
            return {calendar.addDays(weekStart, -7), weekStart};
        if (thisOne)
            return {weekStart, calendar.addDays(today, 1)};
        return {calendar.addDays(today, -7), calendar.addDays(today, 1)};
    }
    int month = 0;
    for (int m = 1; m <= 12 && month == 0; ++m)
        if (any([m](std::string_view w) { return monthNamed(w) == m; }))
            month = m;
    if (month != 0) {
        const int y = year ? *year : current->year - (month > current->month ? 1 : 0);
        const PhotoTime start = calendar.monthStart(y, month, now);
        return {start, calendar.addMonths(start, 1)};
    }
    if (any(isMonthWord)) {
        const PhotoTime monthStart = calendar.monthStart(current->year, current->month, now);
        if (past)
            return {calendar.addMonths(monthStart, -1), monthStart};
        if (thisOne)
            return {monthStart, calendar.addMonths(monthStart, 1)};
        return {calendar.addDays(today, -31), calendar.addDays(today, 1)};
    }
    int season = 0;
    // The first season in table order that some word names, not the first named.
    for (const Season& s : kSeasons)
        if (any([&](std::string_view w) { return listed(w, s.words); })) {
            season = s.start;
            break;
        }
    if (season != 0) {
        int y = 0;
        if (year) {
            y = *year - (season == 12 ? 1 : 0);
        } else {
            y = current->year;
            if (calendar.monthStart(current->year, season, now) > now)
                --y;
            if (past)
                --y;
        }
        const PhotoTime start = calendar.monthStart(y, season, now);
        return {start, calendar.addMonths(start, 3)};
    }
    if (year) {
        const PhotoTime start = calendar.monthStart(*year, 1, now);
        return {start, calendar.monthStart(*year + 1, 1, now)};
    }
    if (any([](std::string_view w) { return listed(w, kYearWords); }) && (past || thisOne)) {
        const int y = past ? current->year - 1 : current->year;
        return {calendar.monthStart(y, 1, now), calendar.monthStart(y + 1, 1, now)};
    }
    return {};
}

} // namespace pelmora
