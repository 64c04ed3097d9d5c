// SPDX-License-Identifier: MIT
#include "agents/AgentWeek.h"

namespace pelmora::AgentWeek {

std::vector<std::int64_t> days(AgentDate now) {
    const std::int64_t today = AgentTime::day(now);
    std::vector<std::int64_t> result;
    for (std::int64_t d = today - 6; d <= today; ++d)
        result.push_back(d);
    return result;
}

SurfaceMap surfaces(const std::map<std::int64_t, SurfaceMap>& byDay, AgentDate now) {
    SurfaceMap result;
    for (std::int64_t d : days(now)) {
        auto found = byDay.find(d);
        if (found == byDay.end())
            continue;
        for (const auto& [surface, usage] : found->second)
            result[surface].add(usage);
    }
    return result;
}

CodeTally code(const std::map<std::int64_t, CodeTally>& byDay, AgentDate now) {
    CodeTally result;
    for (std::int64_t d : days(now)) {
        auto found = byDay.find(d);
        if (found != byDay.end())
            result.add(found->second);
    }
    return result;
}

} // namespace pelmora::AgentWeek
