// SPDX-License-Identifier: MIT
#include "phonelink/CloudCoding.h"

#include <chrono>
#include <cmath>

namespace pelmora {
namespace {

double secondsSince1970(base::WallTime time) {
    // Whole seconds and the fraction apart: the count of nanoseconds has more digits than a
    // double holds, and converting it whole writes a quarter second as .2499998.
    const auto since = time.time_since_epoch();
    const auto whole = std::chrono::floor<std::chrono::seconds>(since);
    return static_cast<double>(whole.count()) +
           std::chrono::duration<double>(since - whole).count();
}

std::optional<base::WallTime> fromSeconds(double seconds) {
    // Beyond about 292 years the clock's nanoseconds overflow; such a date is not a date.
    if (!std::isfinite(seconds) || std::fabs(seconds) > 9.0e9)
        return std::nullopt;
    // Kept to the microsecond: a double of seconds near today holds no finer steps, and
    // rounding there makes every written date read back as the same time point.
    const auto span = std::chrono::round<std::chrono::microseconds>(
        std::chrono::duration<double>(seconds));
    return base::WallTime(std::chrono::duration_cast<base::WallTime::duration>(span));
}

} // namespace

std::string CloudCoding::encode(const ostrel::JSONValue& value) { return value.serialized(false); }

void CloudCoding::encodeInto(const ostrel::JSONValue& value, std::string& out) {
    value.appendTo(out, false);
}

ostrel::Result<ostrel::JSONValue> CloudCoding::decode(std::string_view text) {
    return ostrel::JSONValue::parse(text);
}

ostrel::JSONValue CloudCoding::date(base::WallTime time) { return secondsSince1970(time); }

std::optional<base::WallTime> CloudCoding::readDate(const ostrel::JSONValue& value) {
    const auto seconds = value.asNumber();
    return seconds ? fromSeconds(*seconds) : std::nullopt;
}

ostrel::JSONValue ReferenceDate::date(base::WallTime time) {
    return secondsSince1970(time) - offsetFrom1970;
}

std::optional<base::WallTime> ReferenceDate::readDate(const ostrel::JSONValue& value) {
    const auto seconds = value.asNumber();
    return seconds ? fromSeconds(*seconds + offsetFrom1970) : std::nullopt;
}

} // namespace pelmora
