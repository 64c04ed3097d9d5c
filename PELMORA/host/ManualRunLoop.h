// SPDX-License-Identifier: MIT
#pragma once

#include "host/RunLoop.h"

#include <map>
#include <mutex>
#include <vector>

namespace pelmora {

// A loop on virtual time for tests: nothing runs until the test says so.
// advance() moves the clock and runs, in time order, every timer that comes due
// and the work posted meanwhile. post() is thread-safe.
class ManualRunLoop final : public RunLoop {
public:
    explicit ManualRunLoop(base::WallTime start = base::WallTime{std::chrono::seconds{1'800'000'000}});

    void post(Callback work) override;
    TimerId after(Duration delay, Callback work) override;
    TimerId every(Duration interval, Callback work) override;
    void cancel(TimerId id) override;
    base::WallTime now() const override { return m_now; }

    // Runs posted work (and work that work posts) until none is left.
    void runPending();
    void advance(Duration by);
    std::size_t timerCount() const { return m_timers.size(); }

private:
    struct Entry {
        base::WallTime due;
        Duration interval; // zero for one-shot
        Callback work;
    };
    bool runOneDue(base::WallTime limit);

    base::WallTime m_now;
    TimerId m_nextId = 1;
    std::map<TimerId, Entry> m_timers;
    std::mutex m_postMutex;
    std::vector<Callback> m_posted;
};

} // namespace pelmora
