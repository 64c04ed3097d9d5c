// SPDX-License-Identifier: MIT
#include "agents/AgentTime.h"

#include <cmath>
#include <ctime>

namespace pelmora {

double secondsBetween(AgentDate a, AgentDate b) {
    const auto na = static_cast<double>(a.time_since_epoch().count());
    const auto nb = static_cast<double>(b.time_since_epoch().count());
    using Period = AgentDate::duration::period;
    return (na - nb) * static_cast<double>(Period::num) / static_cast<double>(Period::den);
}

double secondsSinceEpoch(AgentDate date) { return secondsBetween(date, AgentDate{}); }

AgentDate dateFromSeconds(double seconds) {
    if (!std::isfinite(seconds))
        return kDistantPast;
    const double clamped = std::fmax(std::fmin(seconds, 64'092'211'200.0), -62'135'596'800.0);
    return AgentDate{std::chrono::duration_cast<AgentDate::duration>(std::chrono::duration<double>(clamped))};
}

double clampedSeconds(double seconds) {
    constexpr double longest = 64'092'211'200.0 + 62'135'596'800.0;
    if (std::isnan(seconds))
        return 0;
    return std::fmax(std::fmin(seconds, longest), -longest);
}

namespace AgentTime {

namespace {

bool digits(std::string_view text, std::size_t at, std::size_t count, int& out) {
    if (at + count > text.size())
        return false;
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    out = value;
    return true;
}

// Days from 1970-01-01 to a proleptic Gregorian civil date.
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

long zoneOffset(std::time_t t) {
    std::tm local{};
    if (!localtime_r(&t, &local))
        return 0;
    return local.tm_gmtoff;
}

} // namespace

std::optional<AgentDate> parseNumber(double x) {
    if (!std::isfinite(x))
        return std::nullopt;
    return dateFromSeconds(x > 10'000'000'000.0 ? x / 1000.0 : x);
}

// YYYY-MM-DDTHH:MM:SS[.fraction](Z|±HH:MM). The fraction is optional here: the two
// parsers of the format (with and without fractional seconds) accept exactly this union.
std::optional<AgentDate> parseText(std::string_view s) {
    int year, month, dayOfMonth, hour, minute, second;
    if (!digits(s, 0, 4, year) || s.size() < 19 || s[4] != '-' || !digits(s, 5, 2, month) || s[7] != '-' ||
        !digits(s, 8, 2, dayOfMonth) || s[10] != 'T' || !digits(s, 11, 2, hour) || s[13] != ':' ||
        !digits(s, 14, 2, minute) || s[16] != ':' || !digits(s, 17, 2, second))
        return std::nullopt;
    if (month < 1 || month > 12 || dayOfMonth < 1 || dayOfMonth > 31 || hour > 23 || minute > 59 || second > 60)
        return std::nullopt;
    std::size_t at = 19;
    std::int64_t nanos = 0;
    if (at < s.size() && s[at] == '.') {
        ++at;
        const std::size_t start = at;
        std::int64_t scale = 100'000'000;
        while (at < s.size() && s[at] >= '0' && s[at] <= '9') {
            nanos += (s[at] - '0') * scale;
            scale /= 10;
            ++at;
        }
        if (at == start)
            return std::nullopt;
    }
    long offset = 0;
    if (at < s.size() && (s[at] == 'Z' || s[at] == 'z')) {
        ++at;
    } else if (at < s.size() && (s[at] == '+' || s[at] == '-')) {
        int oh, om;
        if (!digits(s, at + 1, 2, oh) || at + 3 >= s.size() || s[at + 3] != ':' || !digits(s, at + 4, 2, om) ||
            oh > 23 || om > 59)
            return std::nullopt;
        offset = (oh * 3600L + om * 60L) * (s[at] == '-' ? -1 : 1);
        at += 6;
    } else {
        return std::nullopt;
    }
    if (at != s.size())
        return std::nullopt;
    const std::int64_t secs = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(dayOfMonth)) * 86400 +
                              hour * 3600 + minute * 60 + second - offset;
    if (secs < -62'135'596'800 || secs > 64'092'211'200)
        return std::nullopt;
    return AgentDate{std::chrono::seconds{secs}} + std::chrono::microseconds{nanos / 1000};
}

std::int64_t day(AgentDate date) {
    const double t = secondsSinceEpoch(date);
    const double z = static_cast<double>(zoneOffset(static_cast<std::time_t>(std::floor(t))));
    return static_cast<std::int64_t>(std::floor((t + z) / 86400.0));
}

AgentDate hourStart(AgentDate date) {
    const auto whole = std::chrono::floor<std::chrono::seconds>(date);
    const std::time_t t = whole.time_since_epoch().count();
    std::tm local{};
    if (!localtime_r(&t, &local))
        return date;
    return whole - std::chrono::seconds{local.tm_min * 60 + local.tm_sec};
}

std::string isoStamp(AgentDate date) {
    const std::time_t t = std::chrono::floor<std::chrono::seconds>(date).time_since_epoch().count();
    std::tm utc{};
    gmtime_r(&t, &utc);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return buffer;
}

} // namespace AgentTime
} // namespace pelmora
