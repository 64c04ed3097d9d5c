// SPDX-License-Identifier: MIT
#pragma once

#include <Base/Clock.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>

namespace ostrel {

// Waiting on a clock. Engine code that waits for time (deadlines, retries) takes a Sleeper so
// tests can move time by hand instead of sleeping. Implementations are thread-safe.
class Sleeper {
public:
    virtual ~Sleeper() = default;
    virtual const base::Clock& clock() const = 0;
    // Blocks until the clock's monotonic reading reaches `until` (true) or stop is requested
    // first (false). Returns at once when the time has already come.
    virtual bool sleepUntil(base::MonoTime until, std::stop_token stop) = 0;
};

// Real time.
class SystemSleeper final : public Sleeper {
public:
    const base::Clock& clock() const override { return base::SystemClock::shared(); }
    bool sleepUntil(base::MonoTime until, std::stop_token stop) override;
    // One instance for the whole process; it has no state.
    static SystemSleeper& shared();
};

// Virtual time over a ManualClock: sleepers wake when advance() moves the clock past their time.
class ManualSleeper final : public Sleeper {
public:
    explicit ManualSleeper(base::ManualClock& clock) : m_clock(clock) {}
    const base::Clock& clock() const override { return m_clock; }
    bool sleepUntil(base::MonoTime until, std::stop_token stop) override;
    void advance(std::chrono::nanoseconds by);

private:
    base::ManualClock& m_clock;
    std::mutex m_mutex;
    std::condition_variable_any m_moved;
};

} // namespace ostrel
