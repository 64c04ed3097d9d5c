// SPDX-License-Identifier: MIT
#pragma once

#include <pulse/thread-mainloop.h>

namespace pelmora {

// Holds a threaded loop's lock for a scope; nothing without a loop.
class PulseLoopLock {
public:
    explicit PulseLoopLock(pa_threaded_mainloop* loop) : m_loop(loop) {
        if (m_loop)
            pa_threaded_mainloop_lock(m_loop);
    }
    ~PulseLoopLock() {
        if (m_loop)
            pa_threaded_mainloop_unlock(m_loop);
    }
    PulseLoopLock(const PulseLoopLock&) = delete;
    PulseLoopLock& operator=(const PulseLoopLock&) = delete;

private:
    pa_threaded_mainloop* m_loop;
};

} // namespace pelmora
