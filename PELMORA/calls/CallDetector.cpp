// SPDX-License-Identifier: MIT
#include "calls/CallDetector.h"

#include "calls/CallApps.h"
#include "calls/CallControls.h"

#include <chrono>
#include <thread>

namespace pelmora {

CallDetector::CallDetector(Hosts hosts) : m_hosts(std::move(hosts)) {}

CallDetector::~CallDetector() = default;

bool CallDetector::closed(const std::string& bundle) { return CallControls::closed(bundle); }

void CallDetector::start() {
    if (m_timer.active())
        return;
    poll();
    std::weak_ptr<int> alive = m_alive;
    m_timer = Timer(m_hosts.loop, m_hosts.loop.every(std::chrono::seconds(1), [alive, this] {
        if (!alive.expired())
            poll();
    }));
}

void CallDetector::stop() {
    m_timer.cancel();
    m_tracker = CallTracker();
    publish(std::nullopt);
}

void CallDetector::preview(std::optional<Call> call) {
    stop();
    publish(std::move(call));
}

void CallDetector::expectMicrophone(bool muted) {
    if (!m_current)
        return;
    m_current->micMuted = muted;
    changed();
}

void CallDetector::publish(std::optional<Call> call) {
    const bool same = call == m_current;
    m_current = std::move(call);
    if (!same)
        changed();
}

std::optional<CallDetector::Call> CallDetector::caller() const {
    if (!m_hosts.inputPids || !m_hosts.processes)
        return std::nullopt;
    CallProcesses& processes = *m_hosts.processes;
    const base::WallTime now = m_hosts.loop.now();
    std::optional<Call> browser;
    for (const std::int32_t pid : m_hosts.inputPids()) {
        if (pid <= 0)
            continue;
        const std::int32_t responsible = processes.responsible(pid).value_or(pid);
        // The program's own listening (the assistant's voice) is no call.
        if (responsible == m_hosts.ownPid || pid == m_hosts.ownPid)
            continue;
        std::optional<CallProcessApp> app = processes.app(responsible);
        if (!app)
            app = processes.app(pid);
        if (!app || app->id.empty())
            continue;
        if (auto name = CallApps::app(app->id)) {
            Call call;
            call.bundle = app->id;
            call.name = *name;
            call.appPath = app->appPath;
            call.since = now;
            call.pid = app->pid;
            return call;
        }
        if ((CallApps::browser(app->id) || CallApps::browserApp(app->id)) && !browser) {
            Call call;
            call.bundle = app->id;
            call.name = app->name.value_or(app->id);
            call.appPath = app->appPath;
            call.browser = true;
            call.since = now;
            call.pid = app->pid;
            browser = std::move(call);
        }
    }
    return browser;
}

void CallDetector::poll() {
    const std::optional<Call> heard = caller();
    if (heard)
        m_callers[heard->bundle] = *heard;
    const base::WallTime now = m_hosts.loop.now();
    const auto events = m_tracker.update(heard ? std::optional(heard->bundle) : std::nullopt, now);
    for (const CallTracker::Event& event : events) {
        if (event.kind == CallTracker::Event::Kind::started) {
            const auto found = m_callers.find(event.bundle);
            if (found == m_callers.end())
                continue;
            Call call = found->second;
            call.since = event.since;
            call.camera = m_hosts.processes && m_hosts.processes->cameraRunning();
            publish(call);
            if (onStart)
                onStart(call);
        } else {
            if (m_current && onEnd) {
                const Call ended = *m_current;
                onEnd(ended);
            }
            publish(std::nullopt);
        }
    }
    if (m_current && m_hosts.processes && !(m_hosts.mirrorRunning && m_hosts.mirrorRunning())) {
        Call refreshed = *m_current;
        refreshed.camera = m_hosts.processes->cameraRunning();
        publish(refreshed);
    }
    ++m_ticks;
    if (m_current && m_ticks % 2 == 0 && !m_reading && !closed(m_current->bundle) && m_hosts.readMicrophone)
        readMicrophone(*m_current);
}

void CallDetector::readMicrophone(const Call& call) {
    m_reading = true;
    const std::int32_t pid = call.pid;
    const bool browser = call.browser;
    std::weak_ptr<int> alive = m_alive;
    RunLoop* loop = &m_hosts.loop;
    auto read = m_hosts.readMicrophone;
    auto work = [read, pid, browser, alive, loop, this] {
        const std::optional<bool> muted = read(pid, browser);
        loop->post([alive, pid, muted, this] {
            if (alive.expired())
                return;
            m_reading = false;
            if (m_current && m_current->pid == pid && m_current->micMuted != muted) {
                m_current->micMuted = muted;
                changed();
            }
        });
    };
    if (m_hosts.reader)
        m_hosts.reader(std::move(work));
    else
        std::thread(std::move(work)).detach();
}

} // namespace pelmora
