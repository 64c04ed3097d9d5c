// SPDX-License-Identifier: MIT
#include "calls/CalendarStore.h"

namespace pelmora {

std::vector<StoreEvent> MemoryCalendarStore::events(base::WallTime from, base::WallTime to) {
    std::vector<StoreEvent> overlapping;
    for (const StoreEvent& event : m_events)
        if (event.start < to && event.end > from)
            overlapping.push_back(event);
    return overlapping;
}

void MemoryCalendarStore::set(std::vector<StoreEvent> events) {
    m_events = std::move(events);
    if (m_changed)
        m_changed();
}

} // namespace pelmora
