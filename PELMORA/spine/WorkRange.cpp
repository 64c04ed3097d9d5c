// SPDX-License-Identifier: MIT
#include "spine/WorkRange.h"

namespace pelmora {

std::string_view rawValue(WorkRange range) {
    return range == WorkRange::week ? "week" : "today";
}

std::optional<WorkRange> workRangeFromRaw(std::string_view raw) {
    if (raw == "today")
        return WorkRange::today;
    if (raw == "week")
        return WorkRange::week;
    return std::nullopt;
}

Copy title(WorkRange range) {
    return range == WorkRange::week ? Copy::sevenDays : Copy::today;
}

} // namespace pelmora
