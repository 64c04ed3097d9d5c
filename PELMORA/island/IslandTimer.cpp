// SPDX-License-Identifier: MIT
#include "island/IslandTimer.h"

#include <OstrelCore/JSONValue.h>

#include <QString>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>

namespace pelmora {

namespace {

using ostrel::JSONArray;
using ostrel::JSONObject;
using ostrel::JSONValue;

// 2001-01-01 00:00:00 UTC in Unix seconds: stored dates count from there.
constexpr double kReferenceEpoch = 978307200.0;
// The clock counts nanoseconds in 64 bits: about 292 years either side of 1970.
constexpr double kLimitSeconds = 9.2e9;

double unixSeconds(base::WallTime at) {
    return std::chrono::duration<double>(at.time_since_epoch()).count();
}

base::WallTime fromUnixSeconds(double seconds) {
    if (std::isnan(seconds))
        seconds = 0;
    seconds = std::clamp(seconds, -kLimitSeconds, kLimitSeconds);
    return base::WallTime(std::chrono::duration_cast<base::WallTime::duration>(std::chrono::duration<double>(seconds)));
}

// 8-4-4-4-12 hexadecimal digits, either case.
bool uuidText(const std::string& text) {
    if (text.size() != 36)
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-')
                return false;
        } else if (!std::isxdigit(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    return true;
}

// An optional number: absent or null is not set; another kind spoils the record.
bool optionalNumber(const JSONObject& object, std::string_view key, std::optional<double>& out) {
    const JSONValue* value = object.find(key);
    if (!value || value->isNull())
        return true;
    out = value->asNumber();
    return out.has_value();
}

} // namespace

double secondsBetween(base::WallTime from, base::WallTime to) {
    // Exact in ticks unless the span is wider than the clock itself.
    std::int64_t ticks = 0;
    if (!__builtin_sub_overflow(to.time_since_epoch().count(), from.time_since_epoch().count(), &ticks))
        return std::chrono::duration<double>(base::WallTime::duration(ticks)).count();
    return unixSeconds(to) - unixSeconds(from);
}

base::WallTime secondsAfter(base::WallTime from, double seconds) {
    if (std::isnan(seconds))
        seconds = 0;
    const double target = unixSeconds(from) + seconds;
    if (std::fabs(target) < kLimitSeconds) {
        // In ticks, so a whole number of seconds lands exactly.
        const double ticks = std::chrono::duration_cast<std::chrono::duration<double, base::WallTime::period>>(
                                 std::chrono::duration<double>(seconds))
                                 .count();
        std::int64_t sum = 0;
        if (std::fabs(ticks) < 9e18 &&
            !__builtin_add_overflow(from.time_since_epoch().count(), std::llround(ticks), &sum))
            return base::WallTime(base::WallTime::duration(sum));
    }
    return fromUnixSeconds(target);
}

double IslandTimer::remaining(base::WallTime at) const {
    if (endsAt)
        return std::max(0.0, secondsBetween(at, *endsAt));
    return pausedRemaining.value_or(0);
}

double IslandTimer::progress(base::WallTime at) const {
    if (total <= 0)
        return 1;
    return 1 - remaining(at) / total;
}

std::optional<std::string> IslandTimer::encode(const std::vector<IslandTimer>& timers) {
    JSONArray list;
    list.reserve(timers.size());
    for (const IslandTimer& timer : timers) {
        if (!std::isfinite(timer.total) || (timer.pausedRemaining && !std::isfinite(*timer.pausedRemaining)))
            return std::nullopt;
        JSONObject object{
            {"id", timer.id.toString(QUuid::WithoutBraces).toUpper().toStdString()},
            {"label", timer.label},
            {"total", timer.total},
            {"ringing", timer.ringing},
        };
        if (timer.endsAt)
            object.set("endsAt", unixSeconds(*timer.endsAt) - kReferenceEpoch);
        if (timer.pausedRemaining)
            object.set("pausedRemaining", *timer.pausedRemaining);
        list.emplace_back(std::move(object));
    }
    return JSONValue(std::move(list)).serialized();
}

std::optional<std::vector<IslandTimer>> IslandTimer::decode(std::string_view json) {
    auto parsed = JSONValue::parse(json);
    if (!parsed)
        return std::nullopt;
    const JSONArray* list = parsed->asArray();
    if (!list)
        return std::nullopt;
    std::vector<IslandTimer> timers;
    timers.reserve(list->size());
    for (const JSONValue& element : *list) {
        const JSONObject* object = element.asObject();
        if (!object)
            return std::nullopt;
        const JSONValue* id = object->find("id");
        const JSONValue* label = object->find("label");
        const JSONValue* total = object->find("total");
        const JSONValue* ringing = object->find("ringing");
        if (!id || !id->asString() || !uuidText(*id->asString()) || !label || !label->asString() || !total ||
            !total->isNumber() || !ringing || !ringing->isBool())
            return std::nullopt;
        IslandTimer timer;
        timer.id = QUuid::fromString(QString::fromStdString(*id->asString()));
        if (timer.id.isNull() && *id->asString() != "00000000-0000-0000-0000-000000000000")
            return std::nullopt;
        timer.label = *label->asString();
        timer.total = *total->asNumber();
        timer.ringing = *ringing->asBool();
        std::optional<double> endsAt;
        if (!optionalNumber(*object, "endsAt", endsAt) || !optionalNumber(*object, "pausedRemaining", timer.pausedRemaining))
            return std::nullopt;
        if (endsAt)
            timer.endsAt = fromUnixSeconds(*endsAt + kReferenceEpoch);
        timers.push_back(std::move(timer));
    }
    return timers;
}

} // namespace pelmora
