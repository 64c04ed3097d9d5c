// SPDX-License-Identifier: MIT
#pragma once

#include "island/IslandNotice.h"

#include "agents/AgentApprovals.h"
#include "agents/AgentKind.h"
#include "agents/AgentLimit.h"
#include "agents/AgentStatus.h"

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pelmora {

class FeatureHub;

// The coding agents' notices: the approvals desk's requests with Allow and Deny, the answers
// given elsewhere, the runs that start and finish, the chats that wait for the person, with the
// chime that goes with them. The hub routes the desk's and the monitor's events here and shows
// what comes back through its notices. Main thread only.
class AgentNotices {
public:
    AgentNotices(FeatureHub& hub, AgentApprovals& approvals) : m_hub(hub), m_approvals(approvals) {}
    AgentNotices(const AgentNotices&) = delete;
    AgentNotices& operator=(const AgentNotices&) = delete;

    // A chat began to wait for the person (quiet: the hub brings a notice back, no chime).
    void chatWaits(AgentKind kind, const AgentChat& chat, bool quiet);
    // A waiting chat was answered in the agent itself.
    void chatAnswered(AgentKind kind, const AgentChat& chat);
    // A permission request the desk keeps for the person: an urgent notice with Allow and Deny,
    // a command shown whole; one that may have been cut on its way here gets no Allow.
    void agentAsks(const AgentApprovals::Pending& request);
    void answeredFromPhone(const AgentApprovals::Pending& request, bool allowed);
    void answeredElsewhere(const AgentApprovals::Pending& request);
    void agentAllowedItself(const AgentApprovals::Pending& request);
    // Claude Code's own message that it needs the person.
    void agentNeedsYou(const std::string& message, const std::string& project);
    // A run that finished long enough (or hit its limit) is told of, then goes on to the hub's
    // listener.
    void agentFinished(const AgentFinish& finish);
    void agentStarted(const AgentStatus& status);
    // Per Claude Code session, the ids of its requests whose notice is still open, in arrival order.
    const std::map<std::string, std::vector<std::string>>& pendingAsks() const { return m_pendingAsks; }

private:
    std::weak_ptr<int> alive() const { return m_alive; }
    void askClosed(const std::string& id, const std::string& session);
    void forgetAsk(const std::string& id, const std::string& session);
    // A system sound by its name, unless the mascot will speak instead.
    void chime(std::string_view sound, bool mascotSpeaks);
    bool mascotWillSpeak(const IslandNotice& notice) const;

    FeatureHub& m_hub;
    AgentApprovals& m_approvals;
    // The agents' requests waiting for an answer, by session.
    std::map<std::string, std::vector<std::string>> m_pendingAsks;
    // Callbacks hold this weakly; it goes with the object.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace pelmora
