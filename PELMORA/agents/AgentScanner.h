// SPDX-License-Identifier: MIT
#pragma once

#include "agents/AgentReader.h"
#include "agents/ClaudeSessions.h"

#include "host/RunLoop.h"

#include <OstrelCore/SerialExecutor.h>

#include <functional>
#include <memory>
#include <vector>

namespace pelmora {

// Runs the coding agents' readers away from the main thread and hands each answer back
// through the loop, exactly once. Three serial workers: full scans (the five readers in turn),
// every use of the studio reader, and the live Claude Code sessions. Each reader is used from
// one worker only, so readers need no locks; a full scan waits for the studio worker.
class AgentScanner {
public:
    struct Parts {
        // The five readers of a full scan, in turn.
        std::vector<std::unique_ptr<AgentReader>> readers;
        // The engine studio's reader, run on its own worker.
        std::unique_ptr<AgentReader> studio;
        // Reads the live Claude Code sessions (any thread).
        std::function<std::vector<ClaudeSessions::Live>()> sessions;
        const base::Clock* clock = &base::SystemClock::shared();
    };
    using ScanDone = std::function<void(std::vector<AgentStatus>, std::vector<AgentFinish>)>;
    using StudioDone = std::function<void(AgentStatus, std::vector<AgentFinish>)>;
    using SessionsDone = std::function<void(std::vector<ClaudeSessions::Live>)>;

    // The real readers over the person's files.
    static Parts defaultParts();
    // The live sessions of every Claude Code session folder, in folder order.
    static std::vector<ClaudeSessions::Live> liveClaudeSessions();

    AgentScanner(RunLoop& loop, Parts parts);
    ~AgentScanner();
    AgentScanner(const AgentScanner&) = delete;
    AgentScanner& operator=(const AgentScanner&) = delete;

    // Six statuses in kind order and every finish, in reader order (the studio's last).
    void scan(bool initial, ScanDone done);
    void scanStudio(StudioDone done);
    void readClaudeSessions(SessionsDone done);

    // Waits until the work asked for so far has run (its answers are then posted). Tests.
    void drain();

private:
    RunLoop& m_loop;
    Parts m_parts;
    // Declared so that the full-scan worker, which waits on the studio worker, goes first.
    std::unique_ptr<ostrel::SerialExecutor> m_sessionsQueue;
    std::unique_ptr<ostrel::SerialExecutor> m_studioQueue;
    std::unique_ptr<ostrel::SerialExecutor> m_queue;
};

} // namespace pelmora
