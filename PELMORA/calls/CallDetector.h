// SPDX-License-Identifier: MIT
#pragma once

#include "calls/CallProcesses.h"
#include "calls/CallTracker.h"

#include "island/HomeFeeds.h"

#include "host/RunLoop.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace pelmora {

// Tells whether the person is in a voice or video call, in which application or browser, since
// when, whether a camera is in use and whether the call application's own microphone switch is
// off. It asks the sound server which programs record now (once a second while started), maps
// each to the application that answers for it and recognises call applications and browsers by
// their ids; CallTracker turns the hearings into starts and ends. Main thread only, apart from
// the microphone-switch read, which runs on a reader of its own.
class CallDetector final : public CallFeed {
public:
    using Call = CallMonitor::Call;

    struct Hosts {
        RunLoop& loop;
        // The processes that record now, in the sound server's order.
        std::function<std::vector<std::int32_t>()> inputPids;
        std::shared_ptr<CallProcesses> processes;
        // Reads the call application's microphone switch (true: muted), off the main thread;
        // none: never read.
        std::function<std::optional<bool>(std::int32_t pid, bool browser)> readMicrophone = nullptr;
        // Runs the read away from the main thread, one at a time; none: on a thread of its own.
        std::function<void(std::function<void()>)> reader = nullptr;
        // Whether the suite's own camera check runs, which keeps the camera flag as it was.
        std::function<bool()> mirrorRunning = nullptr;
        // This program's process.
        std::int32_t ownPid = 0;
    };

    explicit CallDetector(Hosts hosts);
    ~CallDetector() override;
    CallDetector(const CallDetector&) = delete;
    CallDetector& operator=(const CallDetector&) = delete;

    std::optional<Call> current() const override { return m_current; }
    std::function<void(const Call&)> onStart = nullptr;
    std::function<void(const Call&)> onEnd = nullptr;

    // Polls at once, then every second; nothing while running.
    void start();
    // Ends publication without onEnd.
    void stop();
    bool running() const { return m_timer.active(); }
    // Stops, then shows the given call (or none) without a callback: the panel pictures.
    void preview(std::optional<CallMonitor::Call> call) override;
    // The state the call application's microphone switch is expected to take after a press.
    void expectMicrophone(bool muted);
    // Applications that let no other program press their buttons: their switch is never read.
    static bool closed(const std::string& bundle);

    // Who holds the microphone now, by the rules above; none when no call app or browser does.
    std::optional<Call> caller() const;
    void poll();
    std::int64_t ticks() const { return m_ticks; }

private:
    void publish(std::optional<Call> call);
    void readMicrophone(const Call& call);

    Hosts m_hosts;
    std::optional<Call> m_current;
    CallTracker m_tracker;
    std::map<std::string, Call> m_callers;
    Timer m_timer;
    bool m_reading = false;
    std::int64_t m_ticks = 0;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace pelmora
