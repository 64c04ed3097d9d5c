// SPDX-License-Identifier: MIT
#pragma once

#include <OstrelGraph/ActionGraph.h>
#include <OstrelGraph/CheckpointStore.h>
#include <OstrelGraph/GraphResult.h>
#include <OstrelGraph/References.h>

#include <OstrelRuntime/SecureRuntime.h>

#include <OstrelCore/Origin.h>
#include <OstrelCore/Pulse.h>
#include <OstrelCore/Result.h>
#include <OstrelCore/Sleeper.h>
#include <OstrelCore/ToolCall.h>

#include <map>
#include <memory>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

namespace ostrel {

// Runs a plan to its end: validates it, starts every step whose dependencies have settled (at
// most maxParallel calls at once, earlier steps first), checks conditions, resolves
// references, calls the tool through the secure runtime with retries and back-off, checks the
// output against the step's schema, applies the failure policies, publishes the run's events
// and keeps a checkpoint so that a run that did not succeed can be resumed.
//
// A plan approval in the origin stands only for a step that runs as the person was shown it:
// a step listed as unpreviewed in the approval, one whose resolved arguments differ from those
// written in the plan, and one that takes in a step's outside content (through a reference or
// its condition) is asked on its own; the last also runs tainted, and its output is marked as
// outside content in turn.
//
// Thread-safe and without state between runs: several runs may go on at once. A run's
// bookkeeping stays on the calling thread; only the tool calls run on child threads. A run is
// cancelled through the stop token its caller passes; the children are cancelled with it.
class GraphExecutor {
public:
    // maxParallel below 1 is taken as 1. Without a store nothing is saved and nothing resumes.
    // `sleeper` times the back-off waits and gives the checkpoints' clock; it must outlive the
    // executor.
    GraphExecutor(std::shared_ptr<SecureRuntime> runtime, std::shared_ptr<Pulse> pulse,
                  std::shared_ptr<CheckpointStore> checkpoints, int maxParallel,
                  Sleeper& sleeper = SystemSleeper::shared());
    GraphExecutor(const GraphExecutor&) = delete;
    GraphExecutor& operator=(const GraphExecutor&) = delete;

    int maxParallel() const { return m_maxParallel; }
    const std::shared_ptr<CheckpointStore>& checkpoints() const { return m_checkpoints; }

    // The task is over: the runtime forgets its call count and allowance and its file grants.
    void release(const std::string& taskID);
    // Fails only with invalidPlan, before anything is saved or published.
    Result<GraphResult> run(const ActionGraph& graph, const JSONValue& inputs, const Origin& origin,
                            std::stop_token stop = {});
    // Runs what is left of the plan from its checkpoint and gives the result of the whole plan.
    // An approval in the checkpoint is kept only when it was given to this plan. Fails with
    // unavailable("no saved progress for " + id) without a store, without a readable
    // checkpoint, or when the checkpoint found holds another plan; with invalidPlan as run does.
    Result<GraphResult> resume(const std::string& graphID, std::stop_token stop = {});

    // One call per step in plan order: the step's id, tool and arguments as written.
    static std::vector<ToolCall> calls(const ActionGraph& graph);
    // The ids of the steps whose arguments hold references, so are only complete while the plan
    // runs.
    static std::set<std::string> filledWhileRunning(const ActionGraph& graph);
    // The lookup of reference names over the inputs and the outcomes as they are now: "input"
    // paths in the inputs, step ids in the outcomes (a step that did not succeed reads null).
    static References::Lookup lookup(const JSONValue& inputs, const std::map<std::string, StepOutcome>& outcomes);
    // One step's tool call with its retries; never fails, the outcome says how it ended.
    static StepOutcome perform(const Step& step, const JSONValue& arguments, const Origin& origin,
                               SecureRuntime& runtime, std::stop_token stop, Sleeper& sleeper);

private:
    Result<GraphResult> execute(const ActionGraph& graph, const JSONValue& inputs, const Origin& origin,
                                std::map<std::string, StepOutcome> done, std::stop_token stop);

    const std::shared_ptr<SecureRuntime> m_runtime;
    const std::shared_ptr<Pulse> m_pulse;
    const std::shared_ptr<CheckpointStore> m_checkpoints;
    const int m_maxParallel;
    Sleeper& m_sleeper;
};

} // namespace ostrel
