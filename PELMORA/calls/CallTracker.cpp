// SPDX-License-Identifier: MIT
#include "calls/CallTracker.h"

namespace pelmora {

std::vector<CallTracker::Event> CallTracker::update(const std::optional<std::string>& heard, base::WallTime at) {
    std::vector<Event> events;
    if (heard) {
        m_lastHeard = at;
        if (active && *active == *heard)
            return events;
        if (active) {
            events.push_back({Event::Kind::ended, *active, {}});
            events.push_back({Event::Kind::started, *heard, at});
            active = *heard;
            m_candidate.reset();
            return events;
        }
        if (m_candidate && m_candidate->bundle == *heard) {
            if (at - m_candidate->since >= startAfter) {
                events.push_back({Event::Kind::started, *heard, m_candidate->since});
                active = *heard;
                m_candidate.reset();
            }
            return events;
        }
        m_candidate = Candidate{*heard, at};
        return events;
    }
    m_candidate.reset();
    if (active && at - m_lastHeard >= endAfter) {
        events.push_back({Event::Kind::ended, *active, {}});
        active.reset();
    }
    return events;
}

} // namespace pelmora
