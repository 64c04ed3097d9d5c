// SPDX-License-Identifier: MIT
#pragma once

#include "agents/AgentScanner.h"
#include "agents/AgentStatus.h"

#include "host/AppBus.h"
#include "host/RunLoop.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pelmora {

// The current state of the six coding agents for the whole application: one status per kind,
// the last finished runs, and four events (a run starts, a run finishes, a chat begins to wait
// for the person, a waiting chat is answered). A full scan every 3 s, the live Claude Code
// sessions every second and a studio scan per studio notice feed it; the scanner reads off
// the main thread. Main thread only.
class AgentMonitor {
public:
    static constexpr auto kScanInterval = std::chrono::seconds(3);
    static constexpr auto kSessionsInterval = std::chrono::seconds(1);
    // A gap longer than this between two sightings of an agent at work starts a new run.
    static constexpr double kSameRun = 120;
    static constexpr std::size_t kRecent = 8;
    static constexpr const char* kStudioNotice = "com.ostrelworks.studio.activity";

    // bus: where the studio's notice arrives; none hears no studio notices.
    AgentMonitor(RunLoop& loop, AppBus* bus, AgentScanner::Parts parts);
    ~AgentMonitor();
    AgentMonitor(const AgentMonitor&) = delete;
    AgentMonitor& operator=(const AgentMonitor&) = delete;

    void start();
    void stop();
    bool started() const { return m_timer.active(); }

    const std::vector<AgentStatus>& agents() const { return m_agents; }
    const std::vector<AgentFinish>& recent() const { return m_recent; }
    bool ready() const { return m_ready; }
    // Called after agents, recent or ready changed.
    int observe(std::function<void()> observer);
    void unobserve(int id);

    std::vector<AgentStatus> installed() const;
    std::vector<AgentStatus> working() const;
    AgentStatus status(AgentKind kind) const;
    std::int64_t tokensToday() const;
    std::int64_t busyChats() const;
    std::int64_t tokens(bool week) const;
    CodeTally code(bool week) const;
    SurfaceUsage usage(AgentSurface surface, bool week) const;
    // Sample agents for pictures: sets agents and ready, raises nothing.
    void preview(std::vector<AgentStatus> statuses);

    std::function<void(const AgentFinish&)> onFinish;
    std::function<void(const AgentStatus&)> onStart;
    std::function<void(AgentKind, const AgentChat&)> onChatWaiting;
    std::function<void(AgentKind, const AgentChat&)> onChatAnswered;

    // Claude Code's status with the live sessions merged in.
    static AgentStatus merge(const std::vector<ClaudeSessions::Live>& live, const AgentStatus& status, AgentDate now);

    AgentScanner& scanner() { return *m_scanner; }

private:
    void scan(bool initial);
    void applyScan(std::vector<AgentStatus> statuses, std::vector<AgentFinish> finishes, bool initial);
    void refreshClaude();
    void refreshStudio();
    void publish(std::vector<AgentStatus> statuses);
    void record(const std::vector<AgentFinish>& finishes);
    void changed();
    AgentDate now() const { return agentDate(m_loop.now()); }

    RunLoop& m_loop;
    AppBus* m_bus;
    std::vector<AgentStatus> m_agents;
    std::vector<AgentFinish> m_recent;
    bool m_ready = false;
    std::map<AgentKind, AgentDate> m_lastWorking;
    Timer m_timer;
    Timer m_sessionsTimer;
    int m_studioObserver = 0;
    bool m_busy = false;
    bool m_readingSessions = false;
    std::map<int, std::function<void()>> m_observers;
    int m_nextObserver = 1;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    std::unique_ptr<AgentScanner> m_scanner;
};

} // namespace pelmora
