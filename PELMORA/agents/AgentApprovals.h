// SPDX-License-Identifier: MIT
#pragma once

#include "host/AppBus.h"
#include "host/RunLoop.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace pelmora {

// The application's side of the Claude Code hook: takes the permission requests that hook
// processes hand to the running copy, allows them at once under the person's auto-allow
// rules, keeps them for the person, or hands them straight back to Claude Code's own prompt,
// and answers each exactly once. The other hook events are passed on. Main thread only.
class AgentApprovals {
public:
    // One request that waits for the person.
    struct Pending {
        std::string id;
        std::string tool = "Claude";
        std::string summary;
        std::string project;
        std::string session;
        std::string cwd;
        std::optional<std::string> command;
        std::optional<std::string> file;
        std::optional<std::string> change;
        std::optional<std::string> detail;
        base::WallTime date{};
        bool operator==(const Pending&) const = default;
    };

    // The switches the desk reads afresh for every request.
    struct Rules {
        bool autoAllow = false;
        bool autoAllowRisky = false;
        bool approvals = true;
    };

    // Who hears of what: the hub presents and announces, the run recorder takes prompts and
    // stops. Any may be empty.
    struct Callbacks {
        std::function<Rules()> rules;
        std::function<void(const Pending&)> asks;
        std::function<void(const Pending&)> allowedItself;
        std::function<void(const Pending&, bool allowed)> answeredFromPhone;
        std::function<void(const std::string& message, const std::string& project)> needsYou;
        std::function<void(const std::string& session, const std::string& folder, const std::string& prompt)> prompted;
        std::function<void(const std::string& session, const std::string& folder, const std::string& message)> stopped;
        // The hook of a pending request went away before an answer: Claude Code was answered
        // in its own terminal, or the hook process ended.
        std::function<void(const Pending&)> answeredElsewhere;
        // A request entered or left the pending list (the id).
        std::function<void(const std::string& id)> changed;
    };

    // How long a request whose notice went unanswered stays open for the phone.
    static constexpr std::chrono::seconds kPhoneWindow{450};
    // How long after its arrival the phone may still answer (less than the hook's wait).
    static constexpr std::chrono::seconds kPhoneLimit{570};

    AgentApprovals(RunLoop& loop, AppBus* bus, Callbacks callbacks);
    ~AgentApprovals();
    AgentApprovals(const AgentApprovals&) = delete;
    AgentApprovals& operator=(const AgentApprovals&) = delete;

    // Begins taking the hook's notes; only the first call does anything. There is no stop:
    // switching the feature off removes the hook entries, so no new requests arrive.
    void start();
    bool started() const { return !m_handlers.empty(); }

    // Answers a request once ("allow", "deny" or "ask"); later answers are dropped.
    void reply(const std::string& id, const std::string& decision, const std::optional<std::string>& message = {});
    bool wasAnswered(const std::string& id) const { return m_answered.contains(id); }
    // An answer from the phone; true when it was sent to the hook.
    bool answerFromPhone(const std::string& id, const std::string& choice, const std::optional<std::string>& words);
    const std::map<std::string, Pending>& pending() const { return m_pending; }

    // Absent while the phone may not answer; "all" lets it allow and deny, anything else deny only.
    std::optional<std::string> phoneAnswers;

    // A request as the hook sent it (lengths bounded); made public for the hub's tests.
    void opened(Pending request, AppBus::Reply answer);
    static Pending requestFrom(const AppBus::Fields& fields, std::string id, base::WallTime now);

private:
    void permission(const AppBus::Fields& fields, AppBus::Reply answer);
    void hookGone(const std::string& id);

    RunLoop& m_loop;
    AppBus* m_bus;
    Callbacks m_callbacks;
    std::vector<int> m_handlers;
    std::set<std::string> m_answered;
    std::map<std::string, Pending> m_pending;
    // The waiting hook of each request not answered yet.
    std::map<std::string, AppBus::Reply> m_waiting;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace pelmora
