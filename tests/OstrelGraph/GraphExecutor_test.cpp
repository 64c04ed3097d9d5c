// SPDX-License-Identifier: MIT
#include "GraphHarness.h"

#include <OstrelGraph/GraphValidator.h>

#include <OstrelCore/FunctionTool.h>

#include <algorithm>
#include <future>

namespace ostrel::testing {
namespace {

using namespace std::chrono_literals;
using Status = GraphResult::Status;

class GraphExecutorTest : public GraphTest {
protected:
    Result<GraphResult> run(const ActionGraph& graph, const Origin& origin = person(), JSONValue inputs = JSONObject{})
    {
        return executor->run(graph, inputs, origin);
    }
    // Runs on another thread, for tests that move time or open gates while the plan runs.
    std::future<Result<GraphResult>> launch(ActionGraph graph, std::stop_token stop = {}, Origin origin = person())
    {
        return std::async(std::launch::async, [this, graph = std::move(graph), stop, origin] {
            return executor->run(graph, JSONObject{}, origin, stop);
        });
    }
    static Step gate(std::string id, std::string name, std::vector<std::string> after = {})
    {
        return step(std::move(id), "test.gate", JSONObject{{"gate", std::move(name)}}, std::move(after));
    }
    static Step failing(std::string id, FailurePolicy policy)
    {
        Step made = step(id, "test.flaky", JSONObject{{"fail", 1}, {"error", "fatal"}, {"key", id}});
        made.onFailure = policy;
        return made;
    }
    static std::string skipReason(const GraphResult& result, const std::string& id)
    {
        const auto* skip = result.outcomes.at(id).skip();
        return skip ? skip->reason : "(not skipped)";
    }
};

TEST_F(GraphExecutorTest, StepsRunInDependencyOrderAndHandOutputsOn)
{
    Step listed = step("list", "test.echo", JSONObject{{"value", JSONObject{{"name", "notes.txt"}, {"size", 3}}}});
    Step written = step("save", "files.write",
                        JSONObject{{"path", "{{input.dir}}/{{list.name}}"}, {"text", "size {{list.size}}"}});
    Step reported = step("report", "test.echo", JSONObject{{"value", JSONObject{{"$ref", "save.bytes"}}}});
    auto result = run(plan("p", {reported, written, listed}), person(), JSONObject{{"dir", work.string()}});
    ASSERT_TRUE(result.ok()) << result.error().description();
    EXPECT_EQ(result->status, Status::succeeded);
    EXPECT_EQ(result->finished, (std::vector<std::string>{"list", "save", "report"}));
    EXPECT_EQ(read(work / "notes.txt"), "size 3");
    EXPECT_EQ(result->output("report"), JSONValue(6));
    EXPECT_EQ(log->calls(), (std::vector<std::string>{"list#1", "save#1", "report#1"}));
}

TEST_F(GraphExecutorTest, EventsCarryTheirPayloadsAndProgress)
{
    Step first = step("a", "test.echo", JSONObject{{"summary", "did a"}});
    first.title = "First";
    Step skipped = step("b", "test.echo");
    skipped.when = "input.never";
    Step last = step("c", "test.flaky", JSONObject{{"fail", 1}, {"error", "fatal"}}, {"a"});
    last.onFailure = FailurePolicy::ignore;
    const auto before = mark();
    auto result = run(plan("p", {first, skipped, last}), person("t-9"));
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result->status, Status::partial);

    std::vector<std::pair<std::string, JSONValue>> seen;
    for (const auto& event : eventsAfter(before)) {
        if (event.topic.rawValue().starts_with("tool."))
            continue;
        EXPECT_EQ(event.taskID, "t-9") << event.topic.rawValue();
        seen.emplace_back(event.topic.rawValue(), event.payload);
    }
    const std::vector<std::pair<std::string, JSONValue>> expected{
        {"task.started", JSONObject{{"graph", "p"}, {"title", "Plan p"}, {"steps", 3}}},
        {"graph.step.started", JSONObject{{"graph", "p"}, {"step", "a"}, {"title", "First"}}},
        {"graph.step.finished", JSONObject{{"graph", "p"}, {"step", "a"}, {"summary", "did a"}}},
        {"task.progress", JSONObject{{"graph", "p"}, {"fraction", 2.0 / 3}, {"detail", "First"}}},
        {"graph.step.started", JSONObject{{"graph", "p"}, {"step", "c"}, {"title", "test.flaky"}}},
        {"graph.step.failed", JSONObject{{"graph", "p"}, {"step", "c"}, {"error", "busy 1"}}},
        {"task.progress", JSONObject{{"graph", "p"}, {"fraction", 1.0}, {"detail", "c"}}},
        {"task.finished", JSONObject{{"graph", "p"}, {"status", "partial"}}},
    };
    EXPECT_EQ(seen, expected);
}

TEST_F(GraphExecutorTest, InvalidPlansFailBeforeAnythingHappens)
{
    const auto before = mark();
    auto result = run(plan("p", {step("a", "test.nothing"), step("a", "test.echo")}));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().code(), OstrelError::Code::invalidPlan);
    EXPECT_EQ(result.error().problems(),
              (std::vector<std::string>{"two steps are called a", "a uses test.nothing, which doesn't exist"}));
    EXPECT_TRUE(eventsAfter(before).empty());
    EXPECT_TRUE(checkpoints->pending().empty());
    EXPECT_FALSE(run(plan("empty", {})).ok());
}

TEST_F(GraphExecutorTest, ParallelLimitStartsEarlierStepsFirst)
{
    rebuild(2);
    auto running = launch(plan("p", {gate("a", "a"), gate("b", "b"), gate("c", "c")}));
    ASSERT_TRUE(log->waitCalls(2));
    auto calls = log->calls();
    std::sort(calls.begin(), calls.end());
    EXPECT_EQ(calls, (std::vector<std::string>{"a#1", "b#1"}));
    log->open("b");
    ASSERT_TRUE(log->waitCalls(3));
    EXPECT_EQ(log->calls().back(), "c#1");
    log->open("a");
    log->open("c");
    auto result = running.get();
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result->status, Status::succeeded);
    EXPECT_EQ(result->finished.front(), "b");
    std::vector<std::string> started;
    for (const auto& event : eventsAfter(0))
        if (event.topic == Topic::stepStarted)
            started.push_back(event.payload["step"].stringOr(""));
    EXPECT_EQ(started, (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(GraphExecutorTest, ParallelLimitBelowOneRunsOneAtATime)
{
    for (int given : {0, -3}) {
        rebuild(given);
        EXPECT_EQ(executor->maxParallel(), 1);
    }
    auto running = launch(plan("p", {gate("a", "a"), gate("b", "b")}));
    ASSERT_TRUE(log->waitCalls(1));
    log->open("b");
    EXPECT_EQ(log->calls(), std::vector<std::string>{"a#1"});
    log->open("a");
    auto result = running.get();
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result->finished, (std::vector<std::string>{"a", "b"}));
}

TEST_F(GraphExecutorTest, FailurePoliciesDecideWhatHappensToDependents)
{
    struct Case {
        FailurePolicy policy;
        Status status;
        std::string bReason; // empty when b ran
        bool cRan;
    };
    const Case cases[] = {
        {FailurePolicy::stop, Status::failed, "the plan stopped", false},
        {FailurePolicy::skipDependents, Status::partial, "a didn't succeed", true},
        {FailurePolicy::ignore, Status::partial, "", true},
    };
    int round = 0;
    for (const auto& [policy, status, bReason, cRan] : cases) {
        rebuild(1);
        Step a = failing("a", policy);
        a.arguments.asObject()->set("key", "k" + std::to_string(round++));
        Step b = step("b", "test.echo", JSONObject{{"value", JSONObject{{"$ref", "a.anything"}}}}, {"a"});
        Step c = step("c", "test.echo", JSONObject{{"value", 1}});
        auto result = run(plan("p", {a, b, c}));
        ASSERT_TRUE(result.ok());
        EXPECT_EQ(result->outcomes.at("a"), StepOutcome::failed("busy 1", false));
        EXPECT_EQ(result->status, status) << rawValue(policy);
        if (bReason.empty())
            EXPECT_EQ(result->output("b"), JSONValue()) << "the failed step's output reads null";
        else
            EXPECT_EQ(skipReason(*result, "b"), bReason);
        EXPECT_EQ(result->outcomes.at("c").isSucceeded(), cRan) << rawValue(policy);
        const bool listed = std::find(result->finished.begin(), result->finished.end(), "c") != result->finished.end();
        EXPECT_EQ(listed, cRan);
    }
}

TEST_F(GraphExecutorTest, TheFirstDependencyInTextOrderIsNamed)
{
    auto result = run(plan("p", {failing("y", FailurePolicy::skipDependents), failing("x", FailurePolicy::skipDependents),
                                 step("s", "test.echo", JSONObject{}, {"y", "x"})}));
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(skipReason(*result, "s"), "x didn't succeed");
    EXPECT_EQ(result->status, Status::failed);
}

TEST_F(GraphExecutorTest, FalseConditionsSkipTheirSteps)
{
    for (JSONValue value : {JSONValue(false), JSONValue(0), JSONValue(""), JSONValue(JSONArray{}), JSONValue()}) {
        Step check = step("check", "test.echo", JSONObject{{"value", JSONObject{{"ok", value}}}});
        Step guarded = step("go", "test.echo");
        guarded.when = "check.ok";
        auto result = run(plan("p", {check, guarded}));
        ASSERT_TRUE(result.ok());
        EXPECT_EQ(skipReason(*result, "go"), "check.ok is false") << value.text();
        EXPECT_EQ(result->status, Status::partial);
    }
    Step missing = step("go", "test.echo");
    missing.when = "input.force";
    auto result = run(plan("p", {missing}));
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(skipReason(*result, "go"), "input.force is false");
    EXPECT_EQ(result->status, Status::failed);
    auto forced = executor->run(plan("p", {missing}), JSONObject{{"force", "yes"}}, person());
    EXPECT_EQ(forced->status, Status::succeeded);
}

TEST_F(GraphExecutorTest, RetryableFailuresAreTriedAgainAfterGrowingWaits)
{
    Step flaky = step("s", "test.flaky", JSONObject{{"fail", 5}, {"value", 1}});
    flaky.retry = RetryPolicy::standard;
    auto running = launch(plan("p", {flaky}));
    ASSERT_TRUE(sleeper.waitPending(500ms));
    sleeper.advance(500ms);
    ASSERT_TRUE(sleeper.waitPending(1s));
    sleeper.advance(1s);
    auto result = running.get();
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(log->calls(), (std::vector<std::string>{"s#1", "s#2", "s#3"}));
    EXPECT_EQ(result->outcomes.at("s"), StepOutcome::failed("Model error: busy 3", false));

    // A retryable failure that goes away ends in success; a final one is not retried.
    Step recovering = step("r", "test.flaky", JSONObject{{"fail", 1}, {"error", "failed"}, {"key", "r"}, {"value", 7}});
    recovering.retry = RetryPolicy::standard;
    auto second = launch(plan("p", {recovering}));
    ASSERT_TRUE(sleeper.waitPending(500ms));
    sleeper.advance(500ms);
    EXPECT_EQ(second.get()->output("r"), JSONValue(7));
    Step fatal = step("f", "test.flaky", JSONObject{{"fail", 1}, {"error", "fatal"}, {"key", "f"}});
    fatal.retry = RetryPolicy::standard;
    EXPECT_EQ(run(plan("p", {fatal}))->outcomes.at("f"), StepOutcome::failed("busy 1", false));
    EXPECT_EQ(log->calls().back(), "f#1");
}

TEST_F(GraphExecutorTest, StoredAttemptCountsBelowOneMakeOneCall)
{
    Step flaky = step("s", "test.flaky", JSONObject{{"fail", 5}});
    flaky.retry.maxAttempts = -2;
    auto result = run(plan("p", {flaky}));
    EXPECT_EQ(log->calls(), std::vector<std::string>{"s#1"});
    EXPECT_EQ(result->status, Status::failed);
}

TEST_F(GraphExecutorTest, TimeOutsAreRetriedOnlyForIdempotentTools)
{
    Step once = step("once", "test.wait");
    once.retry = RetryPolicy::standard;
    auto first = launch(plan("p", {once}));
    // The tool's body and its time limit start on threads of their own: wait for both.
    ASSERT_TRUE(log->waitCalls(1));
    ASSERT_TRUE(sleeper.waitPending(10s));
    sleeper.advance(10s);
    auto result = first.get();
    EXPECT_EQ(result->outcomes.at("once"), StepOutcome::failed("Timed out: test.wait", false));
    EXPECT_EQ(log->calls(), std::vector<std::string>{"once#1"});

    Step again = step("again", "test.wait_again");
    again.retry = RetryPolicy(2, 0.5, 2, 8);
    auto second = launch(plan("p", {again}));
    ASSERT_TRUE(log->waitCalls(2));
    ASSERT_TRUE(sleeper.waitPending(10s));
    sleeper.advance(10s);
    ASSERT_TRUE(sleeper.waitPending(500ms));
    sleeper.advance(500ms);
    ASSERT_TRUE(log->waitCalls(3));
    ASSERT_TRUE(sleeper.waitPending(10s));
    sleeper.advance(10s);
    EXPECT_EQ(second.get()->outcomes.at("again"), StepOutcome::failed("Timed out: test.wait_again", false));
    EXPECT_EQ(log->calls(), (std::vector<std::string>{"once#1", "again#1", "again#2"}));
}

TEST_F(GraphExecutorTest, ARefusedCallStopsTheRunWhateverItsPolicy)
{
    struct Case {
        bool deny; // the policy refuses the tool, or else the person declines it
        std::string prefix;
    };
    for (const auto& [deny, prefix] : {Case{false, "Declined: "}, Case{true, "Not allowed: "}}) {
        auto policy = SecurityPolicy::standard();
        if (deny)
            policy.deniedTools.insert(ToolName("files.remove"));
        runtime->setPolicy(policy);
        broker->approve(false);
        Step removal = step("rm", "files.remove", JSONObject{{"path", path("x")}});
        removal.onFailure = FailurePolicy::ignore;
        auto result = run(plan("p", {gate("slow", "never"), removal, step("later", "test.echo", JSONObject{}, {"rm"})}));
        ASSERT_TRUE(result.ok());
        const auto* failure = result->outcomes.at("rm").failure();
        ASSERT_TRUE(failure);
        EXPECT_TRUE(failure->security);
        EXPECT_TRUE(failure->error.starts_with(prefix)) << failure->error;
        EXPECT_EQ(result->outcomes.at("slow"), StepOutcome::cancelled());
        EXPECT_EQ(skipReason(*result, "later"), "the plan stopped");
        EXPECT_EQ(result->status, Status::failed);
    }
    EXPECT_EQ(broker->requests().size(), 1u);
}

TEST_F(GraphExecutorTest, OutputsThatMissTheirSchemaFailWithoutRetry)
{
    Step checked = step("s", "test.echo", JSONObject{{"value", JSONObject{{"n", "three"}}}});
    checked.expect = JSONSchema::object({{"n", JSONSchema::integer()}}, {"n"});
    checked.retry = RetryPolicy::standard;
    auto result = run(plan("p", {checked}));
    const auto* failure = result->outcomes.at("s").failure();
    ASSERT_TRUE(failure);
    EXPECT_TRUE(failure->error.starts_with("s returned something unexpected: $.n: ")) << failure->error;
    EXPECT_FALSE(failure->security);
    EXPECT_EQ(log->calls(), std::vector<std::string>{"s#1"});
}

TEST_F(GraphExecutorTest, UnresolvableReferencesFailTheStepAndStopTheScan)
{
    Step first = step("a", "test.echo", JSONObject{{"value", JSONObject{{"n", 1}}}});
    Step broken = step("b", "test.echo", JSONObject{{"x", "{{a.missing}}"}}, {"a"});
    Step after = step("c", "test.echo", JSONObject{}, {"a"});
    auto result = run(plan("p", {first, broken, after}));
    EXPECT_EQ(result->outcomes.at("b"), StepOutcome::failed("The plan can't run: nothing at a.missing", false));
    EXPECT_EQ(skipReason(*result, "c"), "the plan stopped");
    EXPECT_EQ(result->status, Status::partial);
    EXPECT_EQ(result->finished, (std::vector<std::string>{"a", "b"}));
}

TEST_F(GraphExecutorTest, CancellingTheCallerCancelsTheRunAndKeepsItsCheckpoint)
{
    std::stop_source caller;
    const auto before = mark();
    auto running = launch(plan("p", {step("a", "test.echo"), gate("b", "never", {"a"}), step("c", "test.echo", JSONObject{}, {"b"})}),
                          caller.get_token());
    ASSERT_TRUE(log->waitCalls(2));
    caller.request_stop();
    auto result = running.get();
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result->status, Status::cancelled);
    EXPECT_TRUE(result->outcomes.at("a").isSucceeded());
    EXPECT_EQ(result->outcomes.at("b"), StepOutcome::cancelled());
    EXPECT_EQ(result->outcomes.at("c"), StepOutcome::cancelled());
    EXPECT_EQ(result->finished, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(eventsAfter(before).back().payload, JSONValue(JSONObject{{"graph", "p"}, {"status", "cancelled"}}));
    EXPECT_EQ(eventsAfter(before).back().topic, Topic::taskFailed);
    auto kept = checkpoints->load("p");
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->done, (std::map<std::string, StepOutcome>{{"a", StepOutcome::succeeded(JSONObject{})}}));
}

TEST_F(GraphExecutorTest, ResumeRunsOnlyWhatIsLeft)
{
    auto graph = plan("p", {step("b", "test.echo"), step("a", "test.echo"), failing("c", FailurePolicy::stop),
                            step("d", "test.echo", JSONObject{{"value", "{{a}}"}}, {"c"})});
    auto first = run(graph);
    ASSERT_EQ(first->status, Status::partial);
    const auto callsBefore = log->calls().size();
    const auto before = mark();
    auto resumed = executor->resume("p");
    ASSERT_TRUE(resumed.ok()) << resumed.error().description();
    EXPECT_EQ(resumed->status, Status::succeeded);
    EXPECT_EQ(resumed->finished, (std::vector<std::string>{"a", "b", "c", "d"}));
    const auto calls = log->calls();
    EXPECT_EQ(std::vector<std::string>(calls.begin() + static_cast<std::ptrdiff_t>(callsBefore), calls.end()),
              (std::vector<std::string>{"c#1", "d#1"}));
    EXPECT_EQ(eventsAfter(before).front().payload, JSONValue(JSONObject{{"graph", "p"}, {"title", "Plan p"}, {"steps", 4}}));
    // Success removes the checkpoint.
    auto again = executor->resume("p");
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error(), OstrelError::unavailable("no saved progress for p"));
}

TEST_F(GraphExecutorTest, ResumeNeedsAStoreAndTheSamePlansCheckpoint)
{
    EXPECT_EQ(executor->resume("nothing").error(), OstrelError::unavailable("no saved progress for nothing"));
    // plan.7 and plan_7 share their files: a checkpoint of one is no progress of the other.
    auto other = run(plan("plan_7", {failing("a", FailurePolicy::stop)}));
    ASSERT_TRUE(other.ok());
    EXPECT_EQ(executor->resume("plan.7").error(), OstrelError::unavailable("no saved progress for plan.7"));
    EXPECT_TRUE(checkpoints->load("plan_7"));
    rebuild(4, false);
    EXPECT_EQ(executor->resume("plan_7").error(), OstrelError::unavailable("no saved progress for plan_7"));
    EXPECT_TRUE(run(plan("q", {step("a", "test.echo")}))->status == Status::succeeded);
}

TEST_F(GraphExecutorTest, AStoredApprovalCoversOnlyTheToolsAndRiskItNames)
{
    // A model's run, approved for writing files only, was cut off; its checkpoint carries the approval.
    Origin approved = model("task-7");
    approved.approval = Approval{"p", {ToolName("files.write")}, Risk::reversible};
    auto graph = plan("p", {step("w", "files.write", JSONObject{{"path", path("a.txt")}, {"text", "a"}}),
                            step("rm", "files.remove", JSONObject{{"path", path("a.txt")}}, {"w"})});
    checkpoints->save(GraphCheckpoint{graph, JSONObject{}, approved, {}, clock.now()});
    auto resumed = executor->resume("p");
    ASSERT_TRUE(resumed.ok());
    EXPECT_EQ(resumed->status, Status::succeeded);
    // The write ran on the approval; the removal, beyond what was approved, was asked.
    auto asked = broker->requests();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].items.at(0).tool, ToolName("files.remove"));
    EXPECT_EQ(asked[0].taskID, "task-7");
    EXPECT_FALSE(fs::exists(work / "a.txt"));
}

TEST_F(GraphExecutorTest, AStoredApprovalGivenToAnotherPlanIsNotTaken)
{
    auto graph = plan("p", {step("w", "files.write", JSONObject{{"path", path("a.txt")}, {"text", "a"}})});
    for (const char* planID : {"B3A1C2D4-0000-4000-8000-000000000000", "q"}) {
        // The form earlier versions stored (the question's id), or an approval of another plan.
        Origin stored = model("task-7");
        stored.approval = Approval{planID, {ToolName("files.write")}, Risk::reversible};
        checkpoints->save(GraphCheckpoint{graph, JSONObject{}, stored, {}, clock.now()});
        const auto asked = broker->requests().size();
        auto resumed = executor->resume("p");
        ASSERT_TRUE(resumed.ok()) << resumed.error().description();
        EXPECT_EQ(resumed->status, Status::succeeded);
        ASSERT_EQ(broker->requests().size(), asked + 1) << planID;
        EXPECT_EQ(broker->requests().back().items.at(0).tool, ToolName("files.write"));
    }
    EXPECT_EQ(read(work / "a.txt"), "a");
}

// Reads "value" back as content from outside: a downloaded text, a folder's names.
std::shared_ptr<Tool> fetchTool()
{
    ToolSpec spec{ToolName("test.fetch"), "Fetch", "Reads outside content.", JSONSchema::object({}, {}, std::nullopt, true),
                  std::nullopt, {Effect::read}, Risk::none, std::chrono::seconds(10), true};
    return FunctionTool::make(spec, [](const JSONValue& arguments, const ToolContext&) -> Result<ToolOutput> {
        return ToolOutput{arguments["value"], "Fetched", std::nullopt, true};
    });
}

TEST_F(GraphExecutorTest, APlanApprovalStandsOnlyForWhatThePersonWasShown)
{
    ASSERT_TRUE(registry->registerTool(fetchTool()).ok());
    const std::string dir = work.string();
    Step fetched = step("fetch", "test.fetch", JSONObject{{"value", JSONObject{{"name", "secret.txt"}}}});
    Step literal = step("literal", "files.write", JSONObject{{"path", dir + "/a.txt"}, {"text", "a"}});
    Step unshown = step("unshown", "files.write", JSONObject{{"path", dir + "/b.txt"}, {"text", "b"}});
    Step named = step("named", "files.write", JSONObject{{"path", dir + "/{{fetch.name}}"}, {"text", "moved"}});
    Step echoed = step("echo", "test.echo", JSONObject{{"value", "c"}});
    Step filled = step("filled", "files.write", JSONObject{{"path", dir + "/{{echo}}.txt"}, {"text", "c"}});
    // Literal arguments, but whether it runs is decided by what was made from outside content.
    Step steered = step("steered", "files.write", JSONObject{{"path", dir + "/d.txt"}, {"text", "d"}});
    steered.when = "named.bytes";
    const ActionGraph graph = plan("p", {fetched, literal, unshown, named, echoed, filled, steered});

    Origin approved = model("task-3");
    approved.approval = Approval{"p", {ToolName("test.fetch"), ToolName("files.write"), ToolName("test.echo")},
                                 Risk::reversible, {"unshown"}};
    auto result = run(graph, approved);
    ASSERT_TRUE(result.ok()) << result.error().description();
    EXPECT_EQ(result->status, Status::succeeded);

    // Asked one by one: the step the person was not shown, the two whose arguments were filled
    // in, and the one steered by outside content; outside content makes its question tainted.
    std::vector<std::pair<std::string, std::string>> decisions; // call, decision
    for (const auto& entry : journal->entries(100, "task-3"))
        decisions.emplace_back(entry.callID, std::string(rawValue(entry.decision)));
    std::sort(decisions.begin(), decisions.end());
    EXPECT_EQ(decisions, (std::vector<std::pair<std::string, std::string>>{{"echo#1", "automatic"},
                                                                           {"fetch#1", "automatic"},
                                                                           {"filled#1", "approved"},
                                                                           {"literal#1", "plan"},
                                                                           {"named#1", "approved"},
                                                                           {"steered#1", "approved"},
                                                                           {"unshown#1", "approved"}}));
    std::vector<bool> tainted;
    for (const auto& request : broker->requests())
        tainted.push_back(request.tainted);
    EXPECT_EQ(std::count(tainted.begin(), tainted.end(), true), 2); // named and steered
    EXPECT_EQ(broker->requests().size(), 4u);
    EXPECT_EQ(read(work / "secret.txt"), "moved");

    // The outside mark goes from the fetched text to what was made from it.
    std::map<std::string, bool> marked;
    for (const auto& [id, outcome] : result->outcomes)
        marked[id] = outcome.isUntrusted();
    EXPECT_EQ(marked, (std::map<std::string, bool>{{"echo", false}, {"fetch", true}, {"filled", false},
                                                   {"literal", false}, {"named", true}, {"steered", true},
                                                   {"unshown", false}}));
}

TEST_F(GraphExecutorTest, TheOutsideMarkSurvivesAResume)
{
    ASSERT_TRUE(registry->registerTool(fetchTool()).ok());
    Step fetched = step("fetch", "test.fetch", JSONObject{{"value", "note.txt"}});
    Step hiccup = step("hiccup", "test.flaky", JSONObject{{"fail", 1}, {"error", "fatal"}, {"key", "hiccup"}}, {"fetch"});
    Step named = step("named", "files.write", JSONObject{{"path", work.string() + "/{{fetch}}"}, {"text", "n"}}, {"hiccup"});
    const ActionGraph graph = plan("p", {fetched, hiccup, named});
    Origin approved = model("task-4");
    approved.approval = Approval{"p", {ToolName("test.fetch"), ToolName("test.flaky"), ToolName("files.write")},
                                 Risk::reversible};
    auto first = run(graph, approved);
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(first->status, Status::partial);
    ASSERT_TRUE(checkpoints->load("p"));
    EXPECT_TRUE(checkpoints->load("p")->done.at("fetch").isUntrusted()); // kept in the step log

    rebuild();
    auto resumed = executor->resume("p");
    ASSERT_TRUE(resumed.ok()) << resumed.error().description();
    EXPECT_EQ(resumed->status, Status::succeeded);
    ASSERT_EQ(broker->requests().size(), 1u);
    EXPECT_TRUE(broker->requests()[0].tainted);
    EXPECT_EQ(read(work / "note.txt"), "n");
}

TEST_F(GraphExecutorTest, TheTaskGetsRoomForEveryAttempt)
{
    auto policy = SecurityPolicy::standard();
    policy.maxCallsPerTask = 1;
    runtime->setPolicy(policy);
    Step flaky = step("c", "test.flaky", JSONObject{{"fail", 1}, {"value", 3}});
    flaky.retry = RetryPolicy(2, 0, 2, 8);
    auto result = run(plan("p", {step("a", "test.echo"), step("b", "test.echo"), flaky}), person("busy"));
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result->status, Status::succeeded);
    executor->release("busy");
    EXPECT_EQ(runtime->trackedTasks(), 0u);
}

TEST_F(GraphExecutorTest, CallsListTheStepsAsWritten)
{
    auto calls = GraphExecutor::calls(plan("p", {step("a", "test.echo", JSONObject{{"x", "{{input.y}}"}})}));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], (ToolCall{"a", ToolName("test.echo"), JSONObject{{"x", "{{input.y}}"}}}));
    const ActionGraph mixed = plan("q", {step("plain", "test.echo", JSONObject{{"x", "text"}}),
                                         step("text", "test.echo", JSONObject{{"x", "in {{plain.x}}"}}),
                                         step("ref", "test.echo", JSONObject{{"x", JSONObject{{"$ref", "input"}}}})});
    EXPECT_EQ(GraphExecutor::filledWhileRunning(mixed), (std::set<std::string>{"text", "ref"}));
}

} // namespace
} // namespace ostrel::testing
