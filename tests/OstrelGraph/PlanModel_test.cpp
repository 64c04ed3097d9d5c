// SPDX-License-Identifier: MIT
#include <OstrelGraph/ActionGraph.h>
#include <OstrelGraph/GraphResult.h>

#include <gtest/gtest.h>

namespace ostrel {
namespace {

JSONValue parsed(std::string_view text)
{
    auto json = JSONValue::parse(text);
    EXPECT_TRUE(json.ok()) << text;
    return json.ok() ? *json : JSONValue();
}

TEST(PlanModel, MinimalStepReadsWithDefaultsAndWritesThemBack)
{
    auto step = Step::fromJSON(parsed(R"({"id": "a", "tool": "files.list"})"));
    ASSERT_TRUE(step.ok());
    EXPECT_EQ(step->id, "a");
    EXPECT_EQ(step->tool.rawValue(), "files.list");
    EXPECT_FALSE(step->title);
    EXPECT_EQ(step->arguments, JSONValue(JSONObject{}));
    EXPECT_TRUE(step->after.empty());
    EXPECT_EQ(step->retry, RetryPolicy::none);
    EXPECT_EQ(step->onFailure, FailurePolicy::stop);
    EXPECT_FALSE(step->when);
    EXPECT_FALSE(step->expect);
    EXPECT_EQ(step->toJSON().text(),
              R"({"after":[],"arguments":{},"id":"a","onFailure":"stop","retry":{"delay":0.5,"maxAttempts":1,"maxDelay":8,"multiplier":2},"tool":"files.list"})");
}

TEST(PlanModel, NullMembersReadAsTheirDefaults)
{
    auto step = Step::fromJSON(parsed(
        R"({"id": "a", "tool": "t.x", "arguments": null, "after": null, "retry": null, "onFailure": null, "title": null, "when": null, "expect": null})"));
    ASSERT_TRUE(step.ok());
    EXPECT_EQ(step->arguments, JSONValue(JSONObject{}));
    EXPECT_EQ(step->retry, RetryPolicy::none);
}

TEST(PlanModel, FullStepRoundTrips)
{
    const char* text = R"({"id": "b", "title": "Fetch", "tool": "web.fetch", "arguments": {"url": "{{input.url}}"},
        "after": ["a"], "retry": {"maxAttempts": 25, "delay": 1, "multiplier": 3, "maxDelay": 4},
        "onFailure": "skipDependents", "when": "a.ok", "expect": {"type": "object"}})";
    auto step = Step::fromJSON(parsed(text));
    ASSERT_TRUE(step.ok()) << step.error().description();
    auto again = Step::fromJSON(step->toJSON());
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(*again, *step);
    EXPECT_EQ(again->hash(), step->hash());
    // Read from JSON the attempts are not clamped, and the waits grow up to the cap.
    EXPECT_EQ(step->retry.maxAttempts, 25);
    EXPECT_EQ(step->retry.wait(1), 1);
    EXPECT_EQ(step->retry.wait(2), 3);
    EXPECT_EQ(step->retry.wait(3), 4);
    EXPECT_EQ(step->retry.wait(4), 4);
}

TEST(PlanModel, RetryPolicyConstructorClampsAttempts)
{
    EXPECT_EQ(RetryPolicy(0, 1, 2, 3).maxAttempts, 1);
    EXPECT_EQ(RetryPolicy(25, 1, 2, 3).maxAttempts, 10);
    EXPECT_EQ(RetryPolicy(-4, 1, 2, 3).maxAttempts, 1);
    EXPECT_EQ(RetryPolicy::standard.wait(1), 0.5);
    EXPECT_EQ(RetryPolicy::standard.wait(2), 1);
}

TEST(PlanModel, MalformedStepsAndPlansAreRefusedWhole)
{
    for (const char* text : {
             R"({"tool": "t.x"})",
             R"({"id": "a"})",
             R"({"id": 1, "tool": "t.x"})",
             R"({"id": "a", "tool": "t.x", "onFailure": "skip"})",
             R"({"id": "a", "tool": "t.x", "retry": {"maxAttempts": 2, "delay": 1, "multiplier": 2}})",
             R"({"id": "a", "tool": "t.x", "retry": {"maxAttempts": 2.5, "delay": 1, "multiplier": 2, "maxDelay": 3}})",
             R"({"id": "a", "tool": "t.x", "after": ["b", 2]})",
             R"({"id": "a", "tool": "t.x", "when": true})",
         })
        EXPECT_FALSE(Step::fromJSON(parsed(text)).ok()) << text;
    EXPECT_FALSE(ActionGraph::fromJSON(
                     parsed(R"({"id": "p", "title": "P", "steps": [{"id": "a", "tool": "t.x", "onFailure": "skip"}]})"))
                     .ok());
    EXPECT_FALSE(ActionGraph::fromJSON(parsed(R"({"id": "p", "steps": []})")).ok());
    EXPECT_TRUE(ActionGraph::fromJSON(parsed(R"({"id": "p", "title": "P", "steps": []})")).ok());
}

TEST(PlanModel, PlanFindsTheFirstStepOfAnId)
{
    auto graph = ActionGraph::fromJSON(parsed(
        R"({"id": "p", "title": "P", "steps": [{"id": "a", "tool": "t.one"}, {"id": "a", "tool": "t.two"}]})"));
    ASSERT_TRUE(graph.ok());
    ASSERT_NE(graph->step("a"), nullptr);
    EXPECT_EQ(graph->step("a")->tool.rawValue(), "t.one");
    EXPECT_EQ(graph->step("b"), nullptr);
    EXPECT_EQ(ActionGraph::fromJSON(graph->toJSON()).value(), *graph);
}

TEST(PlanModel, OutcomeForms)
{
    struct Case {
        const char* text;
        std::optional<StepOutcome> expected;
    };
    const Case cases[] = {
        {R"({"cancelled": {}})", StepOutcome::cancelled()},
        {R"({"cancelled": 1})", std::nullopt},
        {R"({"skipped": {"reason": "x"}, "note": 1})", StepOutcome::skipped("x")},
        {R"({"succeeded": {"output": null}})", StepOutcome::succeeded(JSONValue())},
        {R"({"succeeded": {"output": [1], "summary": "s", "extra": 2}})", StepOutcome::succeeded(JSONArray{1}, "s")},
        {R"({"succeeded": {}})", std::nullopt},
        {R"({"succeeded": {"output": "a.txt", "untrusted": true}})", StepOutcome::succeeded("a.txt", std::nullopt, true)},
        {R"({"succeeded": {"output": 1, "untrusted": null}})", StepOutcome::succeeded(1)},
        {R"({"succeeded": {"output": 1, "untrusted": "yes"}})", std::nullopt},
        {R"({"failed": {"error": "e", "security": true}})", StepOutcome::failed("e", true)},
        {R"({"failed": {"error": "e"}})", std::nullopt},
        {R"({"skipped": {}})", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        auto outcome = StepOutcome::fromJSON(parsed(text));
        ASSERT_EQ(outcome.ok(), expected.has_value()) << text;
        if (expected) {
            EXPECT_EQ(*outcome, *expected) << text;
            EXPECT_EQ(StepOutcome::fromJSON(outcome->toJSON()).value(), *expected) << text;
        }
    }
    for (const char* text : {R"({})", R"({"cancelled": {}, "skipped": {"reason": "x"}})"}) {
        auto outcome = StepOutcome::fromJSON(parsed(text));
        ASSERT_FALSE(outcome.ok());
        EXPECT_EQ(outcome.error().text(), "Invalid number of keys found, expected one.");
    }
    EXPECT_EQ(StepOutcome::succeeded(1).toJSON().text(), R"({"succeeded":{"output":1}})");
    EXPECT_EQ(StepOutcome::succeeded(1, std::nullopt, true).toJSON().text(), R"({"succeeded":{"output":1,"untrusted":true}})");
    EXPECT_NE(StepOutcome::succeeded(1, std::nullopt, true), StepOutcome::succeeded(1));
    EXPECT_NE(StepOutcome::succeeded(1, std::nullopt, true).hash(), StepOutcome::succeeded(1).hash());
}

TEST(PlanModel, ResultOutputsAndStatusTexts)
{
    GraphResult result{"p",
                       GraphResult::Status::partial,
                       {{"a", StepOutcome::succeeded(JSONObject{{"n", 1}})}, {"b", StepOutcome::failed("no", false)}},
                       {"a", "b"}};
    EXPECT_EQ(result.output("a"), JSONValue(JSONObject{{"n", 1}}));
    EXPECT_FALSE(result.output("b"));
    EXPECT_FALSE(result.output("c"));
    auto again = GraphResult::fromJSON(result.toJSON());
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(*again, result);
    EXPECT_EQ(again->hash(), result.hash());
    for (auto status : {GraphResult::Status::succeeded, GraphResult::Status::partial, GraphResult::Status::failed,
                        GraphResult::Status::cancelled})
        EXPECT_EQ(graphStatusFromText(rawValue(status)), status);
    EXPECT_FALSE(graphStatusFromText("done"));
    EXPECT_FALSE(failurePolicyFromText("skip"));
    EXPECT_EQ(failurePolicyFromText("skipDependents"), FailurePolicy::skipDependents);
}

} // namespace
} // namespace ostrel
