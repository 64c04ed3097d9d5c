// SPDX-License-Identifier: MIT
#include <OstrelGraph/GraphExecutor.h>
#include <OstrelGraph/GraphValidator.h>
#include <OstrelGraph/TextOrder.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <thread>

namespace ostrel {

namespace {

using Outcomes = std::map<std::string, StepOutcome>;

// What one name finds in the inputs and the outcomes.
std::optional<JSONValue> find(const JSONValue& inputs, const Outcomes& outcomes, const std::string& name)
{
    auto parts = References::split(name);
    if (!parts)
        return std::nullopt;
    if (parts->first == "input") {
        const JSONValue* value = inputs.valueAt(parts->second);
        return value ? std::optional<JSONValue>(*value) : std::nullopt;
    }
    auto found = outcomes.find(parts->first);
    if (found == outcomes.end())
        return std::nullopt;
    const JSONValue* output = found->second.output();
    if (!output)
        return JSONValue(); // a step that did not succeed reads null
    const JSONValue* value = output->valueAt(parts->second);
    return value ? std::optional<JSONValue>(*value) : std::nullopt;
}

// A back-off wait in seconds as a duration: nothing for NaN or below zero, and held at about
// thirty years so the clock cannot overflow.
std::chrono::nanoseconds waitLength(double seconds)
{
    if (!(seconds > 0))
        return std::chrono::nanoseconds(0);
    return std::chrono::nanoseconds(std::llround(std::min(seconds, 1e9) * 1e9));
}

std::int64_t saturatingAdd(std::int64_t a, std::int64_t b)
{
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? INT64_MAX : INT64_MIN;
    return sum;
}

// Steps that come back, in the order they come back.
class Inbox {
public:
    void push(std::string id, StepOutcome outcome)
    {
        {
            std::lock_guard lock(m_mutex);
            m_items.emplace_back(std::move(id), std::move(outcome));
        }
        m_ready.notify_one();
    }

    std::pair<std::string, StepOutcome> take()
    {
        std::unique_lock lock(m_mutex);
        m_ready.wait(lock, [&] { return !m_items.empty(); });
        auto item = std::move(m_items.front());
        m_items.pop_front();
        return item;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<std::pair<std::string, StepOutcome>> m_items;
};

// The child jobs of one run. Unlike a task group, each child hands its outcome back the moment
// it ends, and a child whose thread cannot start is an outcome too; the run's stop never
// reaches the caller's own token.
class Children {
public:
    explicit Children(std::stop_token caller)
    {
        m_link.emplace(caller, std::function<void()>([this] { m_stop.request_stop(); }));
    }
    ~Children()
    {
        for (auto& thread : m_threads)
            thread.join();
    }
    Children(const Children&) = delete;
    Children& operator=(const Children&) = delete;

    bool start(std::function<void(std::stop_token)> job)
    {
        try {
            m_threads.emplace_back([job = std::move(job), token = m_stop.get_token()] { job(token); });
            return true;
        } catch (const std::system_error&) {
            return false;
        }
    }
    void cancel() { m_stop.request_stop(); }

private:
    std::stop_source m_stop;
    std::vector<std::thread> m_threads;
    // Last, so it goes first: its callback uses the source.
    std::optional<std::stop_callback<std::function<void()>>> m_link;
};

JSONValue optionalText(const std::optional<std::string>& text) { return text ? JSONValue(*text) : JSONValue(); }

// Whether the step reads, through a reference or its condition, an output that holds outside
// content.
bool takesOutsideContent(const Step& step, const Outcomes& outcomes)
{
    std::vector<std::string> names = References::collect(step.arguments);
    if (step.when)
        names.push_back(*step.when);
    return std::any_of(names.begin(), names.end(), [&](const std::string& name) {
        auto head = References::step(name);
        auto found = head ? outcomes.find(*head) : outcomes.end();
        return found != outcomes.end() && found->second.isUntrusted();
    });
}

} // namespace

GraphExecutor::GraphExecutor(std::shared_ptr<SecureRuntime> runtime, std::shared_ptr<Pulse> pulse,
                             std::shared_ptr<CheckpointStore> checkpoints, int maxParallel, Sleeper& sleeper)
    : m_runtime(std::move(runtime)), m_pulse(std::move(pulse)), m_checkpoints(std::move(checkpoints)),
      m_maxParallel(std::max(maxParallel, 1)), m_sleeper(sleeper)
{
}

void GraphExecutor::release(const std::string& taskID) { m_runtime->finish(taskID); }

std::vector<ToolCall> GraphExecutor::calls(const ActionGraph& graph)
{
    std::vector<ToolCall> out;
    out.reserve(graph.steps.size());
    for (const Step& step : graph.steps)
        out.push_back(ToolCall{step.id, step.tool, step.arguments});
    return out;
}

std::set<std::string> GraphExecutor::filledWhileRunning(const ActionGraph& graph)
{
    std::set<std::string> ids;
    for (const Step& step : graph.steps)
        if (!References::collect(step.arguments).empty())
            ids.insert(step.id);
    return ids;
}

References::Lookup GraphExecutor::lookup(const JSONValue& inputs, const Outcomes& outcomes)
{
    return [inputs, outcomes](const std::string& name) { return find(inputs, outcomes, name); };
}

Result<GraphResult> GraphExecutor::run(const ActionGraph& graph, const JSONValue& inputs, const Origin& origin,
                                       std::stop_token stop)
{
    if (auto valid = GraphValidator::validate(graph, m_runtime->registry().get()); !valid)
        return valid.error();
    if (m_checkpoints)
        m_checkpoints->save(GraphCheckpoint{graph, inputs, origin, {}, m_sleeper.clock().now()});
    return execute(graph, inputs, origin, {}, stop);
}

Result<GraphResult> GraphExecutor::resume(const std::string& graphID, std::stop_token stop)
{
    const auto noProgress = [&] { return OstrelError::unavailable("no saved progress for " + graphID); };
    if (!m_checkpoints)
        return noProgress();
    auto checkpoint = m_checkpoints->load(graphID);
    // Ids that differ only in unsafe characters share files: a checkpoint of another plan is
    // none of this one's progress, and its origin and approval are not this plan's either.
    if (!checkpoint || checkpoint->graph.id != graphID)
        return noProgress();
    if (auto valid = GraphValidator::validate(checkpoint->graph, m_runtime->registry().get()); !valid)
        return valid.error();
    // An approval found in the file stands only for the plan it was given to.
    if (checkpoint->origin.approval && checkpoint->origin.approval->planID != graphID)
        checkpoint->origin.approval.reset();
    return execute(checkpoint->graph, checkpoint->inputs, checkpoint->origin, std::move(checkpoint->done), stop);
}

StepOutcome GraphExecutor::perform(const Step& step, const JSONValue& arguments, const Origin& origin,
                                   SecureRuntime& runtime, std::stop_token stop, Sleeper& sleeper)
{
    using Code = OstrelError::Code;
    std::optional<ToolSpec> spec;
    if (auto tool = runtime.registry()->tool(step.tool))
        spec = tool->spec();
    if (stop.stop_requested())
        return StepOutcome::cancelled();
    for (std::int64_t attempt = 1;; ++attempt) {
        auto output = runtime.execute(ToolCall{step.id + "#" + std::to_string(attempt), step.tool, arguments}, origin, stop);
        if (output) {
            if (step.expect) {
                auto violations = step.expect->validate(output->value);
                if (!violations.empty()) {
                    std::string text = step.id + " returned something unexpected: ";
                    for (std::size_t i = 0; i < violations.size(); ++i)
                        text += (i > 0 ? "; " : "") + violations[i].description();
                    return StepOutcome::failed(std::move(text), false);
                }
            }
            return StepOutcome::succeeded(std::move(output->value), std::move(output->summary), output->untrusted);
        }
        const OstrelError& error = output.error();
        // A time-out may have left the work done: only a tool known to be idempotent runs again.
        const bool retryable = (error.code() == Code::timeout && spec && spec->idempotent)
                            || ((error.code() == Code::backend || error.code() == Code::failed) && error.retryableFlag());
        if (!retryable || attempt >= step.retry.maxAttempts) {
            if (error.code() == Code::cancelled)
                return StepOutcome::cancelled();
            return StepOutcome::failed(error.description(), error.isSecurity());
        }
        sleeper.sleepUntil(sleeper.clock().monotonic() + waitLength(step.retry.wait(attempt)), stop);
        if (stop.stop_requested())
            return StepOutcome::cancelled();
    }
}

Result<GraphResult> GraphExecutor::execute(const ActionGraph& graph, const JSONValue& inputs, const Origin& origin,
                                           Outcomes done, std::stop_token stop)
{
    const std::optional<std::string>& task = origin.taskID;
    if (task) {
        // Room in the task's call limit for every attempt the plan may still make.
        std::int64_t attempts = 0;
        for (const Step& step : graph.steps)
            if (!done.contains(step.id))
                attempts = saturatingAdd(attempts, std::max<std::int64_t>(step.retry.maxAttempts, 1));
        m_runtime->allow(attempts, *task);
    }

    std::map<std::string, const Step*> steps;
    std::map<std::string, std::set<std::string>> dependencies;
    for (const Step& step : graph.steps) {
        if (steps.emplace(step.id, &step).second)
            dependencies.emplace(step.id, step.dependencies());
    }

    m_pulse->publish(Topic::taskStarted, task,
                     JSONObject{{"graph", graph.id},
                                {"title", graph.title},
                                {"steps", static_cast<std::int64_t>(graph.steps.size())}});

    Outcomes outcomes = std::move(done);
    std::vector<std::string> finished;
    for (const auto& entry : outcomes)
        finished.push_back(entry.first);
    std::stable_sort(finished.begin(), finished.end(), [](const std::string& a, const std::string& b) { return textLess(a, b); });
    std::set<std::string> running;
    bool stopped = false;

    auto inbox = std::make_shared<Inbox>();
    Children children(stop);
    const double share = graph.steps.size() < 2 ? 1.0 : static_cast<double>(graph.steps.size());

    const auto halt = [&] {
        stopped = true;
        children.cancel();
    };

    const auto launchReady = [&] {
        for (const Step& step : graph.steps) {
            if (stopped)
                return;
            if (outcomes.contains(step.id) || running.contains(step.id))
                continue;
            if (running.size() >= static_cast<std::size_t>(m_maxParallel))
                continue;
            const auto& needed = dependencies.at(step.id);
            if (!std::all_of(needed.begin(), needed.end(), [&](const std::string& id) { return outcomes.contains(id); }))
                continue;

            std::vector<std::string> ordered(needed.begin(), needed.end());
            std::stable_sort(ordered.begin(), ordered.end(), [](const std::string& a, const std::string& b) { return textLess(a, b); });
            const std::string* blocking = nullptr;
            for (const std::string& id : ordered) {
                const StepOutcome& outcome = outcomes.at(id);
                if (outcome.isSucceeded())
                    continue;
                auto dependency = steps.find(id);
                if (outcome.failure() && dependency != steps.end() && dependency->second->onFailure == FailurePolicy::ignore)
                    continue;
                blocking = &id;
                break;
            }
            if (blocking) {
                outcomes.insert_or_assign(step.id, StepOutcome::skipped(*blocking + " didn't succeed"));
                finished.push_back(step.id);
                continue;
            }

            const auto names = [&](const std::string& name) { return find(inputs, outcomes, name); };
            if (step.when) {
                auto value = names(*step.when);
                if (!value || !value->isTruthy()) {
                    outcomes.insert_or_assign(step.id, StepOutcome::skipped(*step.when + " is false"));
                    finished.push_back(step.id);
                    continue;
                }
            }
            auto arguments = References::resolve(step.arguments, names);
            if (!arguments) {
                outcomes.insert_or_assign(step.id, StepOutcome::failed(arguments.error().description(), false));
                finished.push_back(step.id);
                if (step.onFailure == FailurePolicy::stop)
                    halt();
                continue;
            }

            // The approval stands for what the person was shown: arguments filled in since, or
            // taken from outside content, are asked about on their own.
            const bool outside = takesOutsideContent(step, outcomes);
            Origin asker = origin;
            asker.tainted = asker.tainted || outside;
            if (asker.approval
                && (outside || *arguments != step.arguments || asker.approval->unpreviewed.contains(step.id)))
                asker.approval.reset();

            running.insert(step.id);
            m_pulse->publish(Topic::stepStarted, task,
                             JSONObject{{"graph", graph.id},
                                        {"step", step.id},
                                        {"title", step.title.value_or(step.tool.rawValue())}});
            const bool started = children.start(
                [inbox, step, arguments = std::move(*arguments), asker, outside, runtime = m_runtime,
                 &sleeper = m_sleeper](std::stop_token token) {
                    StepOutcome outcome = StepOutcome::cancelled();
                    try {
                        outcome = perform(step, arguments, asker, *runtime, token, sleeper);
                    } catch (const std::exception& error) {
                        outcome = StepOutcome::failed(error.what(), false);
                    }
                    // What is made from outside content carries the mark on.
                    if (const auto* success = outcome.success(); success && outside && !success->untrusted)
                        outcome = StepOutcome::succeeded(success->output, success->summary, true);
                    inbox->push(step.id, std::move(outcome));
                });
            if (!started)
                inbox->push(step.id, StepOutcome::failed("Could not start the step.", false));
        }
    };

    const auto settle = [&] {
        std::size_t before = 0;
        do {
            before = outcomes.size() + running.size();
            launchReady();
        } while (outcomes.size() + running.size() != before);
    };

    settle();
    while (!running.empty()) {
        auto [id, outcome] = inbox->take();
        running.erase(id);
        const Step& step = *steps.at(id);
        const StepOutcome& entered = outcomes.insert_or_assign(id, std::move(outcome)).first->second;
        finished.push_back(id);

        if (const auto* success = entered.success()) {
            m_pulse->publish(Topic::stepFinished, task,
                             JSONObject{{"graph", graph.id}, {"step", id}, {"summary", optionalText(success->summary)}});
        } else if (const auto* failure = entered.failure()) {
            m_pulse->publish(Topic::stepFailed, task,
                             JSONObject{{"graph", graph.id}, {"step", id}, {"error", failure->error}});
            if (failure->security || step.onFailure == FailurePolicy::stop)
                halt();
        } else if (entered.kind() == StepOutcome::Kind::cancelled) {
            halt();
        }
        m_pulse->publish(Topic::taskProgress, task,
                         JSONObject{{"graph", graph.id},
                                    {"fraction", static_cast<double>(outcomes.size()) / share},
                                    {"detail", step.title.value_or(step.id)}});
        if (entered.isSucceeded() && m_checkpoints)
            m_checkpoints->record(graph.id, id, entered);
        if (!stopped)
            settle();
    }

    const bool cancelled = stop.stop_requested();
    for (const Step& step : graph.steps)
        if (!outcomes.contains(step.id))
            outcomes.insert_or_assign(step.id, cancelled ? StepOutcome::cancelled() : StepOutcome::skipped("the plan stopped"));

    bool all = true;
    bool any = false;
    for (const Step& step : graph.steps) {
        const bool succeeded = outcomes.at(step.id).isSucceeded();
        all = all && succeeded;
        any = any || succeeded;
    }
    using Status = GraphResult::Status;
    const Status status = all ? Status::succeeded : cancelled ? Status::cancelled : any ? Status::partial : Status::failed;
    if (status == Status::succeeded && m_checkpoints)
        m_checkpoints->remove(graph.id);
    const bool good = status == Status::succeeded || status == Status::partial;
    m_pulse->publish(good ? Topic::taskFinished : Topic::taskFailed, task,
                     JSONObject{{"graph", graph.id}, {"status", rawValue(status)}});
    return GraphResult{graph.id, status, std::move(outcomes), std::move(finished)};
}

} // namespace ostrel
