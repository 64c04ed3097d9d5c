// SPDX-License-Identifier: MIT
#pragma once

#include "spine/Copy.h"

#include <array>
#include <optional>
#include <string_view>

namespace pelmora {

// The work pane's period: today, or the last seven days.
enum class WorkRange { today, week };

inline constexpr std::array<WorkRange, 2> kAllWorkRanges = {WorkRange::today, WorkRange::week};
// The period the work pane starts with, and the one an unknown raw value gives.
inline constexpr WorkRange kFallbackWorkRange = WorkRange::today;

// "today", "week".
std::string_view rawValue(WorkRange range);
std::optional<WorkRange> workRangeFromRaw(std::string_view raw);
// The label of the range's segment: "Today", "7 days".
Copy title(WorkRange range);

} // namespace pelmora
