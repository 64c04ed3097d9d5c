// SPDX-License-Identifier: MIT
#pragma once

#include "agents/AgentStatus.h"

#include <cstdint>
#include <map>
#include <vector>

namespace pelmora::AgentWeek {

// The seven local day numbers ending with today's, oldest first.
std::vector<std::int64_t> days(AgentDate now);
// The week's use per surface, summed day by day in rising order.
SurfaceMap surfaces(const std::map<std::int64_t, SurfaceMap>& days, AgentDate now);
CodeTally code(const std::map<std::int64_t, CodeTally>& days, AgentDate now);

} // namespace pelmora::AgentWeek
