// SPDX-License-Identifier: MIT
#include <OstrelFlow/BootSleeper.h>
#include <OstrelFlow/Flow.h>

#include <gtest/gtest.h>

#include <thread>

namespace ostrel {
namespace {

JSONValue parsed(std::string_view text)
{
    auto json = JSONValue::parse(text);
    EXPECT_TRUE(json.ok()) << text;
    return json.ok() ? *json : JSONValue();
}

Flow sample()
{
    Step step;
    step.id = "a";
    step.tool = ToolName("files.list");
    return Flow("f1", "Tidy", true, Flow::Trigger::event("files.changed", JSONObject{{"status", "done"}}),
                ActionGraph{"g", "Tidy up", {step}}, JSONObject{{"dir", "/tmp"}}, 4, std::nullopt);
}

TEST(Flow, AFreshFlowWritesNeitherApprovalNorLastRun)
{
    const Flow flow = sample();
    EXPECT_EQ(flow.runs, 0);
    EXPECT_FALSE(flow.lastRun);
    const JSONValue json = flow.toJSON();
    EXPECT_FALSE(json.find("approval"));
    EXPECT_FALSE(json.find("lastRun"));
    EXPECT_EQ(json["runs"], JSONValue(0));
    EXPECT_EQ(json["trigger"], parsed(R"({"event": {"topic": "files.changed", "matching": {"status": "done"}}})"));
    EXPECT_EQ(Flow::fromJSON(json).value(), flow);
}

TEST(Flow, RoundTripsWithApprovalAndLastRun)
{
    Flow flow = sample();
    flow.approval = Approval{"request-1", {ToolName("files.list")}, Risk::low};
    flow.lastRun = base::WallTime{std::chrono::seconds(978'307'260)};
    flow.runs = 3;
    const JSONValue json = flow.toJSON();
    EXPECT_EQ(json["lastRun"], JSONValue(60));
    auto again = Flow::fromJSON(json);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(*again, flow);
    EXPECT_EQ(again->hash(), flow.hash());
    Flow more = flow;
    more.runs = 4;
    EXPECT_NE(more, flow);
}

TEST(Flow, OptionalMembersMayBeNullButRequiredOnesMayNotBeMissing)
{
    JSONValue json = sample().toJSON();
    json.asObject()->set("lastRun", JSONValue());
    json.asObject()->set("approval", JSONValue());
    auto read = Flow::fromJSON(json);
    ASSERT_TRUE(read.ok());
    EXPECT_FALSE(read->lastRun);
    EXPECT_FALSE(read->approval);
    for (const char* key : {"runs", "id", "name", "enabled", "trigger", "graph", "inputs", "maxRunsPerHour"}) {
        JSONValue without = sample().toJSON();
        without.asObject()->erase(key);
        EXPECT_FALSE(Flow::fromJSON(without).ok()) << key;
    }
    JSONValue mistyped = sample().toJSON();
    mistyped.asObject()->set("maxRunsPerHour", 2.5);
    EXPECT_FALSE(Flow::fromJSON(mistyped).ok());
}

TEST(Flow, TriggerForms)
{
    EXPECT_EQ(Flow::Trigger::fromJSON(parsed(R"({"every": {"seconds": 30}})")).value(), Flow::Trigger::every(30));
    EXPECT_EQ(Flow::Trigger::fromJSON(parsed(R"({"every": {"seconds": 60}, "note": 1})")).value(), Flow::Trigger::every(60));
    EXPECT_EQ(Flow::Trigger::fromJSON(parsed(R"({"manual": {"x": 1}})")).value(), Flow::Trigger::manual());
    for (const char* text : {R"({})", R"({"manual": {}, "every": {"seconds": 60}})"}) {
        auto trigger = Flow::Trigger::fromJSON(parsed(text));
        ASSERT_FALSE(trigger.ok()) << text;
        EXPECT_EQ(trigger.error().text(), "Invalid number of keys found, expected one.");
    }
    for (const char* text : {R"({"manual": true})", R"({"every": {"seconds": 1.5}})", R"({"event": {"topic": "x"}})",
                             R"({"event": {"topic": 1, "matching": {}}})"})
        EXPECT_FALSE(Flow::Trigger::fromJSON(parsed(text)).ok()) << text;
    EXPECT_NE(Flow::Trigger::event("a", JSONObject{{"k", 1}}), Flow::Trigger::event("a", JSONObject{{"k", "1"}}));
    EXPECT_EQ(Flow::Trigger::event("a", JSONObject{{"k", 1}}).hash(), Flow::Trigger::event("a", JSONObject{{"k", 1.0}}).hash());
}

} // namespace
} // namespace ostrel

namespace ostrel {
namespace {

TEST(BootSleeper, ComesDueAndStopsOnRequest)
{
    BootSleeper& sleeper = BootSleeper::shared();
    const base::MonoTime now = sleeper.clock().monotonic();
    EXPECT_TRUE(sleeper.sleepUntil(now, {}));
    EXPECT_TRUE(sleeper.sleepUntil(sleeper.clock().monotonic() + std::chrono::milliseconds(1), {}));
    EXPECT_GE(sleeper.clock().monotonic(), now + std::chrono::milliseconds(1));

    // An hour's wait ends as soon as it is stopped, also when the stop comes before the wait.
    std::stop_source stop;
    std::thread stopper([&] { stop.request_stop(); });
    EXPECT_FALSE(sleeper.sleepUntil(sleeper.clock().monotonic() + std::chrono::hours(1), stop.get_token()));
    stopper.join();
    EXPECT_FALSE(sleeper.sleepUntil(sleeper.clock().monotonic() + std::chrono::hours(1), stop.get_token()));
}

} // namespace
} // namespace ostrel
