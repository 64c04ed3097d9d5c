// SPDX-License-Identifier: MIT
#pragma once

#include "host/RunLoop.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace pelmora {

// A serial queue on a thread of its own, with the RunLoop's timers: work that must not block
// the main thread (reading the machine's figures, running a probe) runs here one item at a
// time. Here "the loop's thread" is the worker, so after(), every() and cancel() may be called
// from any thread too. The worker starts with the first work or timer and leaves after `idle`
// with neither (the next starts a new one), so a queue for rare work holds no thread meanwhile;
// work must not count on staying on one thread. The worker ends when the object goes away; work
// still queued is dropped.
class ThreadRunLoop final : public RunLoop {
public:
    explicit ThreadRunLoop(std::string name = {}, Duration idle = std::chrono::seconds(10));
    ~ThreadRunLoop() override;
    ThreadRunLoop(const ThreadRunLoop&) = delete;
    ThreadRunLoop& operator=(const ThreadRunLoop&) = delete;

    void post(Callback work) override;
    TimerId after(Duration delay, Callback work) override;
    TimerId every(Duration interval, Callback work) override;
    void cancel(TimerId id) override;
    base::WallTime now() const override;

private:
    using Mono = std::chrono::steady_clock::time_point;
    struct Entry {
        Mono due;
        Duration interval; // zero for one-shot
        Callback work;
    };
    TimerId add(Duration delay, Duration interval, Callback work);
    void wake(std::unique_lock<std::mutex>& lock);
    void run(std::stop_token stop);

    std::string m_name;
    const Duration m_idle;

    std::mutex m_mutex;
    std::condition_variable_any m_wake;
    std::deque<Callback> m_posted;
    std::map<TimerId, Entry> m_timers;
    TimerId m_nextId = 1;
    std::uint64_t m_changes = 0; // timers added, so a wait for a later one wakes
    bool m_running = false;      // a worker is on its way or waiting
    std::jthread m_thread;       // the last worker started; joined before the next starts
};

} // namespace pelmora
