// SPDX-License-Identifier: MIT
#pragma once

#include <OstrelCore/AccessGuard.h>
#include <OstrelCore/Approval.h>
#include <OstrelCore/Confirmation.h>
#include <OstrelCore/Locked.h>
#include <OstrelCore/Origin.h>
#include <OstrelCore/Pulse.h>
#include <OstrelCore/Result.h>
#include <OstrelCore/Sleeper.h>
#include <OstrelCore/Tool.h>
#include <OstrelCore/ToolCall.h>
#include <OstrelCore/ToolOutput.h>
#include <OstrelCore/ToolPreview.h>
#include <OstrelCore/ToolRegistry.h>
#include <OstrelCore/ToolSpec.h>

#include <OstrelRuntime/Journal.h>
#include <OstrelRuntime/SecurityPolicy.h>
#include <OstrelRuntime/UndoLedger.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

namespace ostrel {

// The one gate through which the engine runs tools. Every call is admitted (known tool, policy,
// argument size and shape, the task's call count), asked of the person when its risk is above
// the policy's threshold for the asker, run under its declared time limit with only the access
// guard to reach files and hosts, checked against its output schema, and leaves exactly one
// journal entry and a "tool.finished" or "tool.failed" event. Undo records go to the ledger
// under the call's task ("adhoc" without one).
//
// Thread-safe. Calls run on their callers' threads and interleave: the runtime's own state is
// touched only in short locked steps, never across a wait (the tool's run, the person's answer,
// journal and ledger writes). A caller cancels through the stop token it passes; the call then
// ends with cancelled at once, whether or not the tool or broker notices. Tool bodies and the
// broker run on threads of their own under Deadline and own what they use, so a straggler never
// touches a runtime or a caller that is gone.
class SecureRuntime {
public:
    // Calls without a task keep their undo records under this task.
    static constexpr const char* adhocTask = "adhoc";

    // `sleeper` times the tool runs and questions and supplies the clock for the journal; it
    // must outlive every call.
    SecureRuntime(std::shared_ptr<ToolRegistry> registry, std::shared_ptr<AccessGuard> access,
                  std::shared_ptr<ConfirmationBroker> broker, SecurityPolicy policy, std::shared_ptr<Journal> journal,
                  std::shared_ptr<UndoLedger> ledger, std::shared_ptr<Pulse> pulse,
                  Sleeper& sleeper = SystemSleeper::shared());
    SecureRuntime(const SecureRuntime&) = delete;
    SecureRuntime& operator=(const SecureRuntime&) = delete;

    SecurityPolicy policy() const;
    // Calls under way read the new policy at their next step that needs it.
    void setPolicy(SecurityPolicy policy);
    // True when the policy lets a tool of this declaration run at all.
    bool allows(const ToolSpec& spec) const;

    // Runs one call. Every failure is an OstrelError, journaled and published as "tool.failed".
    Result<ToolOutput> execute(const ToolCall& call, const Origin& origin, std::stop_token stop = {});
    // Admits the call without counting it and returns the tool's preview; nothing runs, nothing
    // is journaled or published.
    Result<ToolPreview> preview(const ToolCall& call, const Origin& origin, std::stop_token stop = {});
    // Asks the person once for the plan `planID` names. The approval covers the plan's tools up
    // to its highest risk, capped at reversible so sensitive calls are still asked one by one.
    // A call whose preview fails, or whose id is in `filledLater` (its arguments are completed
    // while the plan runs, so it is not previewed), is shown as not known yet and listed in the
    // approval's `unpreviewed`: the approval does not stand for it.
    Result<Approval> approve(const std::string& planID, const std::vector<ToolCall>& plan, const std::string& title,
                             const Origin& origin, const std::set<std::string>& filledLater = {},
                             std::stop_token stop = {});
    // Undoes the task's recorded changes newest first and returns their summaries in that
    // order. Each undo runs under its tool's time limit and may write only where the call it
    // reverses wrote, also after a relaunch; a record kept without those places is refused.
    // A failed undo puts its record back and ends the walk with its error; the ones before it
    // stay undone.
    Result<std::vector<std::string>> undo(const std::string& taskID, std::stop_token stop = {});

    // The warning on a plan's call that is asked again before it runs.
    static constexpr const char* askedAgainWarning =
        "What this step will change isn't known yet, so you'll be asked before it runs.";

    // Forgets the task's call count and allowance and withdraws its file grants.
    void finish(const std::string& taskID);
    // Tasks with a call count, an allowance or both.
    std::size_t trackedTasks() const;
    // Lets the task make `calls` more calls than the policy's limit; a negative number counts
    // as 0. Sums stop at the largest count instead of wrapping.
    void allow(std::int64_t calls, const std::string& taskID);

    const std::shared_ptr<AccessGuard>& access() const { return m_access; }
    // The tools this runtime runs; plans are checked against it before they run.
    const std::shared_ptr<ToolRegistry>& registry() const { return m_registry; }
    // Where the calls are logged; the conversation engine reads a task's changes from it.
    const std::shared_ptr<Journal>& journal() const { return m_journal; }

private:
    struct Admitted {
        std::shared_ptr<Tool> tool;
        ToolSpec spec;
    };
    enum class Phase { admission, consent, run };
    struct State {
        SecurityPolicy policy;
        std::map<std::string, std::int64_t, std::less<>> callCounts;
        std::map<std::string, std::int64_t, std::less<>> allowances;
    };

    Result<Admitted> admit(const ToolCall& call, const Origin& origin, bool counting);
    Result<void> checkPolicy(const ToolSpec& spec) const;
    Result<Journal::Decision> consent(const ToolCall& call, const Admitted& admitted, const Origin& origin,
                                      std::stop_token stop);
    Result<bool> ask(const ConfirmationRequest& request, std::stop_token stop);
    ToolContext makeContext(const ToolCall& call, const Origin& origin, std::shared_ptr<AccessGuard> access,
                            std::stop_token stop) const;
    void log(const ToolCall& call, const Origin& origin, Risk risk, Journal::Decision decision,
             Journal::Status status, base::MonoTime started, std::optional<std::string> summary,
             std::optional<std::string> error);
    OstrelError fail(Phase phase, const OstrelError& error, const ToolCall& call, const Origin& origin, Risk risk,
                     Journal::Decision decision, base::MonoTime started);

    const std::shared_ptr<ToolRegistry> m_registry;
    const std::shared_ptr<AccessGuard> m_access;
    const std::shared_ptr<ConfirmationBroker> m_broker;
    const std::shared_ptr<Journal> m_journal;
    const std::shared_ptr<UndoLedger> m_ledger;
    const std::shared_ptr<Pulse> m_pulse;
    Sleeper& m_sleeper;
    Locked<State> m_state;
};

} // namespace ostrel
