// SPDX-License-Identifier: MIT
#pragma once

#include <Base/Clock.h>

#include <QUuid>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelmora {

// One countdown: running (it has an end), paused (it has the time left), ringing (it ran out
// and nobody has cancelled or lengthened it yet) or stopped (none of these; only a stored
// record can say so).
struct IslandTimer {
    QUuid id = QUuid::createUuid();
    std::string label;
    double total = 0; // seconds, with every lengthening
    std::optional<base::WallTime> endsAt;
    std::optional<double> pausedRemaining; // seconds
    bool ringing = false;

    bool operator==(const IslandTimer&) const = default;

    bool running() const { return endsAt.has_value(); }
    // Seconds left at that instant, never below 0.
    double remaining(base::WallTime at) const;
    // The part gone by, 1 - remaining / total, not clamped; 1 when the total is 0 or less.
    double progress(base::WallTime at) const;

    // The stored list: compact UTF-8 JSON, an array of {"id", "label", "total", "endsAt"?,
    // "pausedRemaining"?, "ringing"} with dates in seconds since 2001-01-01 00:00 UTC and ids in
    // upper case. Nothing when any value is not finite (it could not be read back).
    static std::optional<std::string> encode(const std::vector<IslandTimer>& timers);
    // The whole list, or nothing when any record is wrong: not a JSON array of objects, a
    // required key missing, a value of another kind, an id that is not a UUID.
    static std::optional<std::vector<IslandTimer>> decode(std::string_view json);
};

// Seconds between the two instants, later minus earlier, as a real (never overflows).
double secondsBetween(base::WallTime from, base::WallTime to);
// The instant that many seconds after the given one, held to the clock's range.
base::WallTime secondsAfter(base::WallTime from, double seconds);

} // namespace pelmora
