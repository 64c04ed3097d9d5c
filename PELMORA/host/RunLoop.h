// SPDX-License-Identifier: MIT
#pragma once

#include <Base/Clock.h>

#include <chrono>
#include <cstdint>
#include <functional>

namespace pelmora {

using Duration = std::chrono::nanoseconds;

// The main thread's loop as models see it: posted work, timers and the current time.
// post() may be called from any thread; everything else only on the main thread.
// Callbacks always run on the main thread.
class RunLoop {
public:
    using Callback = std::function<void()>;
    using TimerId = std::uint64_t; // 0 is never a timer

    virtual ~RunLoop() = default;

    virtual void post(Callback work) = 0;
    virtual TimerId after(Duration delay, Callback work) = 0;
    virtual TimerId every(Duration interval, Callback work) = 0;
    // Cancelling an unknown or finished timer does nothing.
    virtual void cancel(TimerId id) = 0;
    virtual base::WallTime now() const = 0;
};

// Owns one timer of a RunLoop and cancels it when it goes away or is replaced.
class Timer {
public:
    Timer() = default;
    Timer(RunLoop& loop, RunLoop::TimerId id) : m_loop(&loop), m_id(id) {}
    Timer(Timer&& other) noexcept : m_loop(other.m_loop), m_id(other.m_id) { other.m_id = 0; }
    Timer& operator=(Timer&& other) noexcept {
        if (this != &other) {
            cancel();
            m_loop = other.m_loop;
            m_id = other.m_id;
            other.m_id = 0;
        }
        return *this;
    }
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;
    ~Timer() { cancel(); }

    void cancel() {
        if (m_loop && m_id)
            m_loop->cancel(m_id);
        m_id = 0;
    }
    bool active() const { return m_id != 0; }

private:
    RunLoop* m_loop = nullptr;
    RunLoop::TimerId m_id = 0;
};

} // namespace pelmora
