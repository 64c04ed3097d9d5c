// SPDX-License-Identifier: MIT
#pragma once

#include "host/PulseLoopLock.h"
#include "host/RunLoop.h"

#include <pulse/pulseaudio.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace pelmora {

// One connection to a PulseAudio server on a threaded loop of its own: the loop's thread, the
// context, and the main thread's waits for answers, each at most `answerTime`. Every field is
// read and written with the loop's lock held (the `Locked` functions expect it held).
struct PulseConnection {
    static constexpr Duration answerTime = std::chrono::seconds(2);

    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    std::string server;      // empty: the usual one
    std::string clientName;
    bool ready = false;      // reached READY and not lost since

    int pending = 0;         // answers still awaited
    bool timedOut = false;
    std::vector<pa_operation*> operations;

    // Called on the loop's thread, lock held, when a ready connection is lost.
    std::function<void()> onLost;
    // Called with the lock held once a new connection is ready, before connectLocked returns.
    std::function<void()> onReady;

    PulseConnection(std::string address, std::string name);
    virtual ~PulseConnection();
    PulseConnection(const PulseConnection&) = delete;
    PulseConnection& operator=(const PulseConnection&) = delete;

    void dropContext();
    bool good() const;
    // Keeps an operation until the wait ends; a request that was not even sent counts as answered.
    void track(pa_operation* operation);
    // One answer came: one fewer awaited, and the waiting thread wakes.
    void answered();

    // Waits until `done` holds, the server is lost or the answer time is up; cancels what is
    // still running and tells whether `done` holds.
    bool waitUntil(const std::function<bool()>& done);
    bool waitForAnswers() {
        return waitUntil([this] { return pending <= 0; });
    }
    // A ready connection, made now when there is none.
    bool connectLocked();
    // The server's last error, or "no connection".
    int error() const;

private:
    static void onDeadline(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata);
    static void onContextState(pa_context* context, void* userdata);
};

} // namespace pelmora
