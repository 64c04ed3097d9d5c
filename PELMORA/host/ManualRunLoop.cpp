// SPDX-License-Identifier: MIT
#include "host/ManualRunLoop.h"

#include <algorithm>

namespace pelmora {

ManualRunLoop::ManualRunLoop(base::WallTime start) : m_now(start) {}

void ManualRunLoop::post(Callback work) {
    std::lock_guard lock(m_postMutex);
    m_posted.push_back(std::move(work));
}

RunLoop::TimerId ManualRunLoop::after(Duration delay, Callback work) {
    const TimerId id = m_nextId++;
    m_timers.emplace(id, Entry{m_now + std::chrono::duration_cast<base::WallTime::duration>(
                                          std::max(delay, Duration::zero())),
                               Duration::zero(), std::move(work)});
    return id;
}

RunLoop::TimerId ManualRunLoop::every(Duration interval, Callback work) {
    // A repeating timer of no length would never let time move on.
    interval = std::max(interval, Duration{std::chrono::milliseconds{1}});
    const TimerId id = m_nextId++;
    m_timers.emplace(id, Entry{m_now + std::chrono::duration_cast<base::WallTime::duration>(interval),
                               interval, std::move(work)});
    return id;
}

void ManualRunLoop::cancel(TimerId id) { m_timers.erase(id); }

void ManualRunLoop::runPending() {
    for (;;) {
        std::vector<Callback> batch;
        {
            std::lock_guard lock(m_postMutex);
            batch.swap(m_posted);
        }
        if (batch.empty())
            return;
        for (auto& work : batch)
            work();
    }
}

bool ManualRunLoop::runOneDue(base::WallTime limit) {
    // Earliest due first; equal times in the order they were made.
    auto next = m_timers.end();
    for (auto it = m_timers.begin(); it != m_timers.end(); ++it)
        if (it->second.due <= limit && (next == m_timers.end() || it->second.due < next->second.due))
            next = it;
    if (next == m_timers.end())
        return false;
    m_now = std::max(m_now, next->second.due);
    Callback work = next->second.work;
    if (next->second.interval > Duration::zero())
        next->second.due += std::chrono::duration_cast<base::WallTime::duration>(next->second.interval);
    else
        m_timers.erase(next);
    work();
    runPending();
    return true;
}

void ManualRunLoop::advance(Duration by) {
    runPending();
    const base::WallTime limit =
        m_now + std::chrono::duration_cast<base::WallTime::duration>(std::max(by, Duration::zero()));
    while (runOneDue(limit)) {
    }
    m_now = limit;
}

} // namespace pelmora
