// SPDX-License-Identifier: MIT
#pragma once

#include <Base/Clock.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel {
class JSONValue;
}

namespace pelmora {

// A point in time, to the microsecond.
using AgentDate = std::chrono::sys_time<std::chrono::microseconds>;

// Two fixed dates before and after every real one; they stand for a missing time.
inline constexpr AgentDate kDistantPast{std::chrono::seconds{-62'135'596'800}};  // 0001-01-01
inline constexpr AgentDate kDistantFuture{std::chrono::seconds{64'092'211'200}}; // 4001-01-01

inline AgentDate agentDate(base::WallTime time) { return std::chrono::floor<std::chrono::microseconds>(time); }

// a − b in seconds, computed without overflow.
double secondsBetween(AgentDate a, AgentDate b);
double secondsSinceEpoch(AgentDate date);
AgentDate dateFromSeconds(double seconds);
// A length of time from outside held within the span between the two fixed dates, either way;
// not a number gives 0. Any such length converts to a whole count of seconds without overflow.
double clampedSeconds(double seconds);

namespace AgentTime {

// A number counts seconds since 1970, or milliseconds above 1e10; a text is an
// internet date-time with or without fractional seconds. Anything else gives none.
std::optional<AgentDate> parse(const ostrel::JSONValue* value);
std::optional<AgentDate> parseNumber(double value);
std::optional<AgentDate> parseText(std::string_view text);

// Whole days since 1970-01-01 in the current time zone (daylight saving included).
std::int64_t day(AgentDate date);

// The start of the local clock hour that holds the date.
AgentDate hourStart(AgentDate date);

// "2026-03-01T09:15:02Z": UTC, whole seconds.
std::string isoStamp(AgentDate date);

} // namespace AgentTime
} // namespace pelmora
