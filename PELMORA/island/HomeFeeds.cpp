// SPDX-License-Identifier: MIT
#include "island/HomeFeeds.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace pelmora {

int HomeFeed::observe(std::function<void()> observer) {
    const int id = m_next++;
    m_observers.emplace(id, std::move(observer));
    return id;
}

void HomeFeed::unobserve(int id) { m_observers.erase(id); }

void HomeFeed::changed() {
    std::vector<int> ids;
    for (const auto& [id, observer] : m_observers)
        ids.push_back(id);
    for (int id : ids)
        if (auto it = m_observers.find(id); it != m_observers.end()) {
            auto observer = it->second;
            observer();
        }
}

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

std::optional<double> DownloadWatcher::Active::progress() const {
    if (!total || *total <= 0)
        return std::nullopt;
    return std::min(1.0, double(bytes) / double(*total));
}

std::optional<double> DownloadWatcher::Active::remaining() const {
    if (!total || !(speed > 1))
        return std::nullopt;
    return double(std::max<std::int64_t>(0, *total - bytes)) / speed;
}

} // namespace pelmora
