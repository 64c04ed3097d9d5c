// SPDX-License-Identifier: MIT
#include "../OstrelGraph/GraphHarness.h"

#include <OstrelFlow/FlowEngine.h>

#include <OstrelCore/SavedFile.h>

#include <algorithm>
#include <fstream>
#include <future>
#include <sys/stat.h>

namespace ostrel::testing {
namespace {

using namespace std::chrono_literals;
using Status = GraphResult::Status;

class FlowEngineTest : public GraphTest {
protected:
    FlowEngineTest() { rebuildEngine(); }
    ~FlowEngineTest() override { engine.reset(); }

    void rebuildEngine(std::optional<fs::path> at = std::nullopt, bool withFile = true)
    {
        engine.reset();
        engine = std::make_unique<FlowEngine>(executor, registry, pulse, withFile ? at.value_or(file) : std::optional<fs::path>(),
                                              sleeper);
    }

    // A flow whose one step echoes the plan's inputs back.
    static Flow echoing(std::string id, std::string name, Flow::Trigger trigger = Flow::Trigger::manual(),
                        std::int64_t perHour = 100)
    {
        return Flow(id, std::move(name), true, std::move(trigger),
                    plan("g-" + id, {step("echo", "test.echo", JSONObject{{"value", JSONObject{{"$ref", "input"}}}})}),
                    JSONObject{}, perHour, std::nullopt);
    }
    // A flow whose step waits at the gate of its own id.
    static Flow gated(std::string id, Flow::Trigger trigger = Flow::Trigger::manual())
    {
        return Flow(id, "Gated " + id, true, std::move(trigger), plan("g-" + id, {step("wait", "test.gate", JSONObject{{"gate", id}})}),
                    JSONObject{}, 100, std::nullopt);
    }
    void add(Flow flow)
    {
        auto added = engine->add(std::move(flow));
        ASSERT_TRUE(added.ok()) << added.error().description();
    }
    static int mode(const fs::path& at)
    {
        struct stat info {};
        return ::stat(at.c_str(), &info) == 0 ? static_cast<int>(info.st_mode & 07777) : -1;
    }
    std::int64_t runsOf(const std::string& id) const { return engine->flow(id)->runs; }

    fs::path file = storage / "flows.json";
    std::unique_ptr<FlowEngine> engine;
};

TEST_F(FlowEngineTest, AddChecksThePlanFirstAndThenThePeriod)
{
    Flow fast = echoing("fast", "Fast", Flow::Trigger::every(59));
    auto refused = engine->add(fast);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), OstrelError::invalidValue("a flow can run at most once a minute"));
    Flow broken = echoing("broken", "Broken", Flow::Trigger::every(30));
    broken.graph.steps.clear();
    auto invalid = engine->add(broken);
    ASSERT_FALSE(invalid.ok());
    EXPECT_EQ(invalid.error(), OstrelError::invalidPlan({"the plan has no steps"}));
    EXPECT_TRUE(engine->list().empty());
    EXPECT_FALSE(fs::exists(file));

    fast.trigger = Flow::Trigger::every(60);
    add(fast);
    EXPECT_EQ(mode(file), 0600);
    rebuildEngine();
    EXPECT_EQ(engine->flow("fast"), fast);
}

TEST_F(FlowEngineTest, ListSortsByNameAndRemoveRewritesTheFile)
{
    add(echoing("1", "zebra"));
    add(echoing("2", "Apple"));
    add(echoing("3", "apple"));
    std::vector<std::string> names;
    for (const auto& flow : engine->list())
        names.push_back(flow.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Apple", "apple", "zebra"}));
    engine->remove("2");
    engine->remove("unknown");
    EXPECT_FALSE(engine->flow("2"));
    auto stored = JSONValue::parse(read(file));
    ASSERT_TRUE(stored.ok());
    EXPECT_EQ(stored->size(), 2u);
}

TEST_F(FlowEngineTest, RunMergesInputsAndAnnouncesItself)
{
    Flow flow = echoing("f", "Merge");
    flow.inputs = JSONObject{{"a", 1}};
    add(flow);
    const auto before = mark();
    auto result = engine->run("f", JSONObject{{"a", 2}, {"b", 3}});
    ASSERT_TRUE(result.ok()) << result.error().description();
    EXPECT_EQ(result->output("echo"), JSONValue(JSONObject{{"a", 2}, {"b", 3}}));
    EXPECT_EQ(engine->run("f", JSONValue("not an object"))->output("echo"), JSONValue(JSONObject{{"a", 1}}));

    const auto events = eventsAfter(before);
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events.front().topic.rawValue(), "flow.started");
    EXPECT_EQ(events.front().payload, JSONValue(JSONObject{{"flow", "f"}, {"name", "Merge"}}));
    const std::string task = events.front().taskID.value_or("");
    ASSERT_EQ(task.size(), 2u + 8u) << task;
    EXPECT_TRUE(task.starts_with("f-"));
    EXPECT_EQ(task.find_first_not_of("0123456789ABCDEF", 2), std::string::npos) << task;
    const auto finished = std::find_if(events.begin(), events.end(), [](const auto& e) { return e.topic.rawValue() == "flow.finished"; });
    ASSERT_NE(finished, events.end());
    EXPECT_EQ(finished->taskID, task);
    EXPECT_EQ(finished->payload, JSONValue(JSONObject{{"flow", "f"}, {"status", "succeeded"}}));
    // The task is released after the run.
    EXPECT_EQ(runtime->trackedTasks(), 0u);
    EXPECT_EQ(runsOf("f"), 2);
}

TEST_F(FlowEngineTest, ARunThatFailsStillCountsAndIsSaved)
{
    Flow flow = Flow("bad", "Bad", true, Flow::Trigger::manual(),
                     plan("g", {step("s", "test.flaky", JSONObject{{"fail", 9}, {"error", "fatal"}})}), JSONObject{}, 5,
                     std::nullopt);
    add(flow);
    auto result = engine->run("bad");
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result->status, Status::failed);
    EXPECT_EQ(runsOf("bad"), 1);
    EXPECT_EQ(engine->flow("bad")->lastRun, clock.now());
    rebuildEngine();
    EXPECT_EQ(runsOf("bad"), 1);
}

TEST_F(FlowEngineTest, TheHourlyLimit)
{
    add(echoing("zero", "Zero", Flow::Trigger::manual(), 0));
    EXPECT_EQ(engine->run("zero").error(), OstrelError::limitExceeded("Zero ran 0 times in the last hour"));
    add(echoing("two", "Two", Flow::Trigger::manual(), 2));
    EXPECT_TRUE(engine->run("two").ok());
    sleeper.advance(10min);
    EXPECT_TRUE(engine->run("two").ok());
    EXPECT_EQ(engine->run("two").error(), OstrelError::limitExceeded("Two ran 2 times in the last hour"));
    // Refused runs do not count: an hour after the first run one place is free again.
    sleeper.advance(50min);
    EXPECT_TRUE(engine->run("two").ok());
    EXPECT_EQ(engine->run("two").error(), OstrelError::limitExceeded("Two ran 2 times in the last hour"));
    EXPECT_EQ(engine->run("nobody").error(), OstrelError::invalidValue("no flow nobody"));
}

TEST_F(FlowEngineTest, APlanThatDoesNotValidateCountsAgainstTheLimit)
{
    // Only a hand-edited file can hold such a flow.
    Flow edited = echoing("edited", "Edited", Flow::Trigger::manual(), 1);
    edited.graph.steps.front().tool = ToolName("test.gone");
    ASSERT_TRUE(SavedFile::save(file, JSONArray{edited.toJSON()}).ok());
    rebuildEngine();
    auto first = engine->run("edited");
    ASSERT_FALSE(first.ok());
    EXPECT_EQ(first.error().code(), OstrelError::Code::invalidPlan);
    EXPECT_EQ(runsOf("edited"), 0);
    EXPECT_EQ(engine->run("edited").error(), OstrelError::limitExceeded("Edited ran 1 times in the last hour"));
}

TEST_F(FlowEngineTest, AFlowNeverRunsTwiceAtOnce)
{
    add(gated("g"));
    add(echoing("other", "Other"));
    auto first = std::async(std::launch::async, [&] { return engine->run("g"); });
    ASSERT_TRUE(log->waitCalls(1));
    EXPECT_EQ(engine->run("g").error(), OstrelError::limitExceeded("Gated g is already running"));
    EXPECT_TRUE(engine->run("other").ok());
    log->open("g");
    EXPECT_EQ(first.get()->status, Status::succeeded);
    EXPECT_TRUE(engine->run("g").ok());
}

TEST_F(FlowEngineTest, EventsStartMatchingFlowsOnly)
{
    add(echoing("match", "Match", Flow::Trigger::event("files.changed", JSONObject{{"status", "done"}})));
    add(echoing("any", "Any", Flow::Trigger::event("files.changed")));
    add(echoing("loop", "Loop", Flow::Trigger::event("flow.finished")));
    Flow off = echoing("off", "Off", Flow::Trigger::event("files.changed"));
    off.enabled = false;
    add(off);
    add(echoing("sentinel", "Sentinel", Flow::Trigger::event("test.sentinel")));
    engine->start();
    engine->start();
    auto events = pulse->events();

    pulse->publish(Topic("files.changed"), JSONObject{{"status", "Done"}});
    pulse->publish(Topic("files.changed"), JSONObject{{"status", 1}});
    pulse->publish(Topic("files.changed"), JSONValue("done"));
    pulse->publish(Topic("files.changed"), JSONObject{{"status", "done"}, {"path", "/tmp/x"}});
    pulse->publish(Topic("test.sentinel"), JSONObject{});
    // Events are handled in order: once the sentinel's flow is done, so are the others.
    std::optional<Pulse::Event> finished;
    do {
        finished = nextEvent(events, "flow.finished");
        ASSERT_TRUE(finished);
    } while (finished->payload["flow"] != JSONValue("sentinel"));

    EXPECT_EQ(runsOf("match"), 1);
    EXPECT_EQ(runsOf("any"), 4);
    EXPECT_EQ(runsOf("loop"), 0);
    EXPECT_EQ(runsOf("off"), 0);
    // The plan finds the payload under "event"; a disabled flow still runs on request.
    auto result = engine->run("off", JSONObject{{"event", 7}});
    EXPECT_EQ(result->output("echo"), JSONValue(JSONObject{{"event", 7}}));
}

TEST_F(FlowEngineTest, TimersFireAFullPeriodAfterSchedulingAndAfterEachRun)
{
    add(echoing("tick", "Tick", Flow::Trigger::every(60)));
    auto events = pulse->events();
    engine->start();
    for (int round = 1; round <= 2; ++round) {
        ASSERT_TRUE(sleeper.waitPending(60s));
        sleeper.advance(60s);
        ASSERT_TRUE(nextEvent(events, "flow.finished"));
    }
    ASSERT_TRUE(sleeper.waitPending(60s));
    EXPECT_EQ(runsOf("tick"), 2);
    engine->stop();
    engine->stop();
    EXPECT_FALSE(engine->isStarted());
}

TEST_F(FlowEngineTest, HandEditedPeriodsBelowAMinuteWaitAMinute)
{
    Flow edited = echoing("edited", "Edited", Flow::Trigger::every(5));
    ASSERT_TRUE(SavedFile::save(file, JSONArray{edited.toJSON()}).ok());
    rebuildEngine();
    auto events = pulse->events();
    engine->start();
    ASSERT_TRUE(sleeper.waitPending(60s));
    sleeper.advance(5s);
    sleeper.advance(54s);
    EXPECT_EQ(runsOf("edited"), 0);
    sleeper.advance(1s);
    ASSERT_TRUE(nextEvent(events, "flow.finished"));
    for (auto length : sleeper.lengths())
        EXPECT_NE(length, std::chrono::nanoseconds(5s));
}

TEST_F(FlowEngineTest, EnablingAgainRestartsTheTimer)
{
    add(echoing("tick", "Tick", Flow::Trigger::every(60)));
    engine->start();
    ASSERT_TRUE(sleeper.waitPending(60s));
    sleeper.advance(30s);
    engine->setEnabled("tick", true);
    ASSERT_TRUE(sleeper.waitPending(60s));
    const auto lengths = sleeper.lengths();
    EXPECT_EQ(std::count(lengths.begin(), lengths.end(), std::chrono::nanoseconds(60s)), 2);
    auto events = pulse->events();
    sleeper.advance(30s);
    EXPECT_EQ(runsOf("tick"), 0);
    sleeper.advance(30s);
    ASSERT_TRUE(nextEvent(events, "flow.finished"));
    // Disabled, it has no timer at all.
    engine->setEnabled("tick", false);
    engine->setEnabled("nobody", true);
    sleeper.advance(10min);
    EXPECT_EQ(runsOf("tick"), 1);
    EXPECT_FALSE(engine->flow("tick")->enabled);
}

TEST_F(FlowEngineTest, StopCancelsTheTimersPlanButNotACallersRun)
{
    add(gated("timed", Flow::Trigger::every(60)));
    add(gated("asked"));
    auto events = pulse->events();
    engine->start();
    ASSERT_TRUE(sleeper.waitPending(60s));
    sleeper.advance(60s);
    ASSERT_TRUE(log->waitCalls(1));
    auto asked = std::async(std::launch::async, [&] { return engine->run("asked"); });
    ASSERT_TRUE(log->waitCalls(2));
    engine->stop();
    auto finished = nextEvent(events, "flow.finished");
    ASSERT_TRUE(finished);
    EXPECT_EQ(finished->payload, JSONValue(JSONObject{{"flow", "timed"}, {"status", "cancelled"}}));
    EXPECT_EQ(runsOf("timed"), 1);
    log->open("asked");
    EXPECT_EQ(asked.get()->status, Status::succeeded);
}

TEST_F(FlowEngineTest, ADamagedFileIsSetAsideAndNoFileMeansMemoryOnly)
{
    std::ofstream(file) << R"([{"id": "x"}])";
    rebuildEngine();
    EXPECT_TRUE(engine->list().empty());
    EXPECT_FALSE(fs::exists(file));
    bool setAside = false;
    for (const auto& entry : fs::directory_iterator(storage))
        setAside = setAside || entry.path().filename().string().starts_with("flows.json.damaged-");
    EXPECT_TRUE(setAside);

    rebuildEngine(std::nullopt, false);
    add(echoing("m", "Memory"));
    EXPECT_TRUE(engine->run("m").ok());
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(runsOf("m"), 1);
}

} // namespace
} // namespace ostrel::testing
