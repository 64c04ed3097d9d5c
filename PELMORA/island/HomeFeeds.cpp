// SPDX-License-Identifier: MIT
#include "island/HomeFeeds.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace pelmora {

double NowPlayingItem::position(base::WallTime at) const {
    double p = elapsed;
    if (playing && rate > 0)
        p = std::max(0.0, elapsed + rate * std::chrono::duration<double>(at - stamp).count());
    if (duration > 0)
        p = std::min(p, duration);
    return std::isfinite(p) ? p : 0;
}

bool NowPlaying::playing() const {
    const auto current = item();
    return current && current->playing;
}

std::optional<CalendarFeed::Event> CalendarFeed::next() const {
    const std::vector<Event> list = events();
    for (const Event& event : list)
        if (!event.allDay)
            return event;
    if (list.empty())
        return std::nullopt;
    return list.front();
}

bool sameCall(const CallMonitor::Call& a, const CallMonitor::Call& b) {
    return a.bundle == b.bundle && a.name == b.name && a.appPath == b.appPath && a.browser == b.browser &&
           a.since == b.since && a.camera == b.camera && a.pid == b.pid && a.micMuted == b.micMuted;
}

} // namespace pelmora
