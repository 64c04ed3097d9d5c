// SPDX-License-Identifier: MIT
#pragma once

#include <OstrelFlow/BootSleeper.h>
#include <OstrelFlow/Flow.h>

#include <OstrelGraph/GraphExecutor.h>
#include <OstrelGraph/GraphResult.h>

#include <OstrelCore/Pulse.h>
#include <OstrelCore/Result.h>
#include <OstrelCore/Sleeper.h>
#include <OstrelCore/ToolRegistry.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace ostrel {

// The engine's flows: kept in "flows.json" (0600, replaced whole), run through the plan
// executor when a matching bus event is published, when a flow's timer comes due, or on
// request. A flow's plan must validate; one flow never runs twice at once; a flow runs at
// most maxRunsPerHour times in any hour; each run is announced as "flow.started" and
// "flow.finished". Events whose topic begins with "flow." never start a flow.
//
// A new engine is stopped: events and timers fire only between start() and stop(). Thread-safe.
// Event runs go one after another on a listener thread; each repeating flow has a timer thread
// whose period counts from the end of its previous run. Stopping, removing or rescheduling
// cancels the plans those threads are running and waits for them to end.
class FlowEngine {
public:
    // The shortest period a timer waits; shorter ones, which only a hand-edited file can
    // hold, are raised to it.
    static constexpr std::int64_t minimumPeriod = 60;

    // Reads the flows file; one that does not decode is set aside and the engine starts empty.
    // Without a file the engine keeps its flows in memory only. `sleeper` times the timers and
    // gives the clock of the hourly limit and of lastRun; it must outlive the engine.
    FlowEngine(std::shared_ptr<GraphExecutor> executor, std::shared_ptr<ToolRegistry> registry,
               std::shared_ptr<Pulse> pulse, std::optional<std::filesystem::path> file,
               Sleeper& sleeper = BootSleeper::shared());
    ~FlowEngine();
    FlowEngine(const FlowEngine&) = delete;
    FlowEngine& operator=(const FlowEngine&) = delete;

    // Fails with invalidPlan when the plan does not validate, then with invalidValue("a flow
    // can run at most once a minute") for a period under 60 seconds; otherwise stores the flow
    // (replacing one of the same id), saves and, when started, schedules its timer.
    Result<void> add(Flow flow);
    // Drops the flow and its timer; the file is rewritten even for an unknown id.
    void remove(const std::string& id);
    // Sets the flag and saves; when started, the flow's timer starts over.
    void setEnabled(const std::string& id, bool enabled);
    // Sorted by name.
    std::vector<Flow> list() const;
    std::optional<Flow> flow(const std::string& id) const;

    void start();
    void stop();
    bool isStarted() const;

    // Runs the flow's plan once with the flow's inputs, `extra` members set over them. Fails
    // with invalidValue("no flow " + id), limitExceeded(name + " is already running"),
    // limitExceeded(name + " ran N times in the last hour"), or the executor's error.
    Result<GraphResult> run(const std::string& id, const JSONValue& extra = JSONObject{}, std::stop_token stop = {});

private:
    struct Core;
    std::shared_ptr<Core> m_core;
};

} // namespace ostrel
