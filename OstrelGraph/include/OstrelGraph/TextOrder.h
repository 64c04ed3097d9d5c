// SPDX-License-Identifier: MIT
#pragma once

#include <Base/Clock.h>

#include <optional>
#include <string>
#include <string_view>

namespace ostrel {

// The order in which ids and names are sorted for people and problem lists: ascending by
// Unicode scalar values after canonical composition (for plain ASCII, byte order).
bool textLess(std::string_view a, std::string_view b);

// Stored times of plans and flows: real seconds since 2001-01-01 00:00:00 UTC, with a fraction.
double referenceSeconds(base::WallTime time);
// Nothing for NaN, the infinities, and times the clock cannot hold.
std::optional<base::WallTime> fromReferenceSeconds(double seconds);

} // namespace ostrel
