// SPDX-License-Identifier: MIT
#include "host/ThreadRunLoop.h"

#include <algorithm>
#include <pthread.h>

namespace pelmora {

ThreadRunLoop::ThreadRunLoop(std::string name, Duration idle) : m_name(std::move(name)), m_idle(idle) {
    m_name.resize(std::min<std::size_t>(m_name.size(), 15)); // the kernel's limit
}

ThreadRunLoop::~ThreadRunLoop() {
    m_thread.request_stop();
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

// Called with the lock held and work or a timer just added.
void ThreadRunLoop::wake(std::unique_lock<std::mutex>& lock) {
    if (m_running) {
        lock.unlock();
        m_wake.notify_all();
        return;
    }
    // A worker that left for want of work has nothing more to do under the lock.
    if (m_thread.joinable())
        m_thread.join();
    m_thread = std::jthread([this](std::stop_token stop) { run(stop); });
    m_running = true;
}

void ThreadRunLoop::post(Callback work) {
    std::unique_lock lock(m_mutex);
    m_posted.push_back(std::move(work));
    wake(lock);
}

RunLoop::TimerId ThreadRunLoop::add(Duration delay, Duration interval, Callback work) {
    std::unique_lock lock(m_mutex);
    const TimerId id = m_nextId++;
    m_timers.emplace(id, Entry{std::chrono::steady_clock::now() + std::max(delay, Duration::zero()), interval,
                               std::move(work)});
    ++m_changes;
    wake(lock);
    return id;
}

RunLoop::TimerId ThreadRunLoop::after(Duration delay, Callback work) {
    return add(delay, Duration::zero(), std::move(work));
}

RunLoop::TimerId ThreadRunLoop::every(Duration interval, Callback work) {
    interval = std::max(interval, Duration{std::chrono::milliseconds{1}});
    return add(interval, interval, std::move(work));
}

void ThreadRunLoop::cancel(TimerId id) {
    std::lock_guard lock(m_mutex);
    m_timers.erase(id);
}

base::WallTime ThreadRunLoop::now() const { return std::chrono::system_clock::now(); }

void ThreadRunLoop::run(std::stop_token stop) {
    if (!m_name.empty())
        ::pthread_setname_np(::pthread_self(), m_name.c_str());
    std::unique_lock lock(m_mutex);
    while (!stop.stop_requested()) {
        if (!m_posted.empty()) {
            Callback work = std::move(m_posted.front());
            m_posted.pop_front();
            lock.unlock();
            work();
            lock.lock();
            continue;
        }
        auto next = std::min_element(m_timers.begin(), m_timers.end(), [](const auto& a, const auto& b) {
            return a.second.due < b.second.due;
        });
        if (next == m_timers.end()) {
            if (!m_wake.wait_for(lock, stop, m_idle, [&] { return !m_posted.empty() || !m_timers.empty(); })) {
                if (!stop.stop_requested())
                    m_running = false;
                return;
            }
            continue;
        }
        const Mono due = next->second.due;
        if (std::chrono::steady_clock::now() < due) {
            const std::uint64_t seen = m_changes;
            m_wake.wait_until(lock, stop, due, [&] { return !m_posted.empty() || m_changes != seen; });
            continue; // the timers may have changed meanwhile
        }
        Callback work = next->second.work;
        if (next->second.interval > Duration::zero()) {
            // A late tick is not repeated to catch up: the next one counts from now.
            next->second.due = std::max(due + next->second.interval,
                                        std::chrono::steady_clock::now());
        } else {
            m_timers.erase(next);
        }
        lock.unlock();
        work();
        lock.lock();
    }
}

} // namespace pelmora
