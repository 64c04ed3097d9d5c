// SPDX-License-Identifier: MIT
#include "agents/AgentScanner.h"

#include "agents/ClaudeReader.h"
#include "agents/CodexReader.h"
#include "agents/CopilotReader.h"
#include "agents/CursorReader.h"
#include "agents/OpenCodeReader.h"
#include "agents/OstrelReader.h"

#include <algorithm>

namespace pelmora {

namespace {

std::size_t order(AgentKind kind) {
    return std::size_t(std::find(kAllAgentKinds.begin(), kAllAgentKinds.end(), kind) - kAllAgentKinds.begin());
}

} // namespace

AgentScanner::Parts AgentScanner::defaultParts() {
    Parts parts;
    parts.readers.push_back(std::make_unique<ClaudeReader>());
    parts.readers.push_back(std::make_unique<CodexReader>());
    parts.readers.push_back(std::make_unique<CursorReader>());
    parts.readers.push_back(std::make_unique<OpenCodeReader>());
    parts.readers.push_back(std::make_unique<CopilotReader>());
    parts.studio = std::make_unique<OstrelReader>();
    parts.sessions = liveClaudeSessions;
    return parts;
}

std::vector<ClaudeSessions::Live> AgentScanner::liveClaudeSessions() {
    std::vector<ClaudeSessions::Live> live;
    const auto roots = ClaudeReader::defaultRoots(agentHome(), ClaudeReader::environmentConfigDir());
    for (const auto& folder : ClaudeSessions::folders(roots)) {
        auto found = ClaudeSessions::read(folder, ClaudeSessions::alive, ClaudeSessions::ownPidDomain());
        live.insert(live.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
    }
    return live;
}

AgentScanner::AgentScanner(RunLoop& loop, Parts parts)
    : m_loop(loop), m_parts(std::move(parts)), m_sessionsQueue(std::make_unique<ostrel::SerialExecutor>("agent-sessions")),
      m_studioQueue(std::make_unique<ostrel::SerialExecutor>("agent-studio")),
      m_queue(std::make_unique<ostrel::SerialExecutor>("agent-scan")) {}

AgentScanner::~AgentScanner() {
    m_queue.reset();
    m_studioQueue.reset();
    m_sessionsQueue.reset();
}

void AgentScanner::scan(bool initial, ScanDone done) {
    m_queue->post([this, initial, done = std::move(done)]() mutable {
        const AgentDate now = agentDate(m_parts.clock->now());
        std::vector<AgentStatus> statuses;
        std::vector<AgentFinish> finishes;
        for (auto& reader : m_parts.readers) {
            auto [status, found] = reader->scan(now, initial);
            statuses.push_back(std::move(status));
            finishes.insert(finishes.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
        }
        if (m_parts.studio) {
            auto studio = m_studioQueue->submit(
                [this, initial] { return m_parts.studio->scan(agentDate(m_parts.clock->now()), initial); });
            if (studio.valid()) {
                auto [status, found] = studio.get();
                statuses.push_back(std::move(status));
                finishes.insert(finishes.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
            }
        }
        std::stable_sort(statuses.begin(), statuses.end(),
                         [](const AgentStatus& a, const AgentStatus& b) { return order(a.kind) < order(b.kind); });
        m_loop.post([done = std::move(done), statuses = std::move(statuses), finishes = std::move(finishes)]() mutable {
            done(std::move(statuses), std::move(finishes));
        });
    });
}

void AgentScanner::scanStudio(StudioDone done) {
    m_studioQueue->post([this, done = std::move(done)]() mutable {
        AgentReader::ScanResult result;
        if (m_parts.studio)
            result = m_parts.studio->scan(agentDate(m_parts.clock->now()), false);
        else
            result.first = AgentStatus(AgentKind::ostrel);
        m_loop.post([done = std::move(done), result = std::move(result)]() mutable {
            done(std::move(result.first), std::move(result.second));
        });
    });
}

void AgentScanner::readClaudeSessions(SessionsDone done) {
    m_sessionsQueue->post([this, done = std::move(done)]() mutable {
        auto live = m_parts.sessions ? m_parts.sessions() : std::vector<ClaudeSessions::Live>{};
        m_loop.post([done = std::move(done), live = std::move(live)]() mutable { done(std::move(live)); });
    });
}

void AgentScanner::drain() {
    for (auto* queue : {m_queue.get(), m_studioQueue.get(), m_sessionsQueue.get()}) {
        auto done = queue->submit([] {});
        if (done.valid())
            done.wait();
    }
}

} // namespace pelmora
