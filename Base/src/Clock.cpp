// SPDX-License-Identifier: MIT
#include "Base/Clock.h"

namespace base {

SystemClock& SystemClock::shared() {
    static SystemClock clock;
    return clock;
}

ManualClock::ManualClock(WallTime start) : m_wall(start), m_mono(std::chrono::hours{1}) {}

WallTime ManualClock::now() const {
    std::lock_guard lock(m_mutex);
    return m_wall;
}

MonoTime ManualClock::monotonic() const {
    std::lock_guard lock(m_mutex);
    return m_mono;
}

void ManualClock::advance(std::chrono::nanoseconds by) {
    std::lock_guard lock(m_mutex);
    if (by.count() < 0)
        by = {};
    m_wall += std::chrono::duration_cast<WallTime::duration>(by);
    m_mono += by;
}

void ManualClock::set(WallTime to) {
    std::lock_guard lock(m_mutex);
    m_wall = to;
}

} // namespace base
