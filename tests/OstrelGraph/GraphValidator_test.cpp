// SPDX-License-Identifier: MIT
#include <OstrelGraph/GraphValidator.h>

#include <OstrelCore/FunctionTool.h>

#include <gtest/gtest.h>

namespace ostrel {
namespace {

Step step(std::string id, std::vector<std::string> after = {}, JSONValue arguments = JSONObject{},
          const char* tool = "files.list")
{
    Step made;
    made.id = std::move(id);
    made.tool = ToolName(tool);
    made.after = std::move(after);
    made.arguments = std::move(arguments);
    return made;
}

ActionGraph plan(std::vector<Step> steps) { return ActionGraph{"p", "P", std::move(steps)}; }

std::shared_ptr<ToolRegistry> registry()
{
    ToolSpec spec{ToolName("files.list"),
                  "List",
                  "Lists a folder",
                  JSONSchema::object({{"path", JSONSchema::string()}}, {"path"}),
                  std::nullopt,
                  {Effect::read},
                  Risk::none,
                  std::chrono::seconds(5),
                  true};
    auto tool = FunctionTool::make(spec, [](const JSONValue&, const ToolContext&) -> Result<ToolOutput> {
        return ToolOutput{JSONValue(), std::nullopt, std::nullopt, false};
    });
    auto made = ToolRegistry::make({tool});
    EXPECT_TRUE(made.ok());
    return *made;
}

TEST(GraphValidator, EmptyPlanHasExactlyOneProblem)
{
    auto tools = registry();
    EXPECT_EQ(GraphValidator::problems(plan({})), std::vector<std::string>{"the plan has no steps"});
    EXPECT_EQ(GraphValidator::problems(plan({}), tools.get()), std::vector<std::string>{"the plan has no steps"});
}

TEST(GraphValidator, SizeProblemComesFirstAndTheOtherChecksStillRun)
{
    std::vector<Step> steps;
    for (int i = 0; i < 128; ++i)
        steps.push_back(step("s" + std::to_string(i)));
    EXPECT_TRUE(GraphValidator::problems(plan(steps)).empty());
    steps.push_back(step("bad id"));
    auto found = GraphValidator::problems(plan(steps));
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0], "the plan has 129 steps; at most 128");
    EXPECT_EQ(found[1], "step id 'bad id' must be letters, digits, _ or - (and not 'input')");
}

TEST(GraphValidator, StepIds)
{
    for (const char* id : {"fetch_1", "b-2", "café", "cafe\u0301", "шаг", "Input", "٣x"})
        EXPECT_TRUE(GraphValidator::problems(plan({step(id)})).empty()) << id;
    for (const char* id : {"", "input", "a b", "a.b", "x/y", "a\u0301\u00A0"})
        EXPECT_EQ(GraphValidator::problems(plan({step(id)})),
                  std::vector<std::string>{"step id '" + std::string(id) + "' must be letters, digits, _ or - (and not 'input')"})
            << id;
}

TEST(GraphValidator, DuplicatesAreReportedAfterEachRepeat)
{
    EXPECT_EQ(GraphValidator::problems(plan({step("a"), step("a"), step("a.b"), step("a")})),
              (std::vector<std::string>{"two steps are called a",
                                        "step id 'a.b' must be letters, digits, _ or - (and not 'input')",
                                        "two steps are called a"}));
}

TEST(GraphValidator, DependenciesAndCycles)
{
    EXPECT_EQ(GraphValidator::problems(plan({step("x", {"x"})})),
              (std::vector<std::string>{"x depends on itself", "the steps x \u2192 x wait for each other"}));
    EXPECT_EQ(GraphValidator::problems(plan({step("a", {"b"}), step("b", {"a"})})),
              std::vector<std::string>{"the steps a \u2192 b \u2192 a wait for each other"});
    EXPECT_EQ(GraphValidator::problems(plan({step("s", {"zeta", "alpha"})})),
              (std::vector<std::string>{"s depends on alpha, which isn't in the plan",
                                        "s depends on zeta, which isn't in the plan"}));
    // References and conditions add dependencies; the inputs do not.
    Step conditioned = step("c", {}, JSONObject{{"a", "{{input.x}}"}, {"b", "{{gone.y}}"}});
    conditioned.when = "ghost.ok";
    EXPECT_EQ(GraphValidator::problems(plan({conditioned})),
              (std::vector<std::string>{"c depends on ghost, which isn't in the plan",
                                        "c depends on gone, which isn't in the plan"}));
    EXPECT_EQ(GraphValidator::cycle(plan({step("a"), step("b", {"c"}), step("c", {"d"}), step("d", {"b"})})),
              (std::vector<std::string>{"b", "c", "d", "b"}));
    EXPECT_FALSE(GraphValidator::cycle(plan({step("a"), step("b", {"a"}), step("c", {"a", "b"})})));
}

TEST(GraphValidator, ToolsAndLiteralArgumentsNeedARegistry)
{
    auto tools = registry();
    const auto ghost = plan({step("a", {}, JSONObject{}, "files.ghost")});
    EXPECT_TRUE(GraphValidator::problems(ghost).empty());
    EXPECT_EQ(GraphValidator::problems(ghost, tools.get()),
              std::vector<std::string>{"a uses files.ghost, which doesn't exist"});

    const auto literal = plan({step("a", {}, JSONObject{{"path", 3}})});
    EXPECT_TRUE(GraphValidator::problems(literal).empty());
    const auto found = GraphValidator::problems(literal, tools.get());
    ASSERT_EQ(found.size(), 1u);
    EXPECT_TRUE(found[0].starts_with("a: $.path: ")) << found[0];

    // Arguments with a reference are only checked when the step runs.
    EXPECT_TRUE(GraphValidator::problems(plan({step("b", {}, JSONObject{{"path", "/"}}), step("a", {}, JSONObject{{"path", 3}, {"x", "{{b}}"}})}),
                                         tools.get())
                    .empty());
}

TEST(GraphValidator, ValidateCarriesEveryProblem)
{
    EXPECT_TRUE(GraphValidator::validate(plan({step("a")})).ok());
    auto refused = GraphValidator::validate(plan({step("a", {"a"}), step("input")}));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code(), OstrelError::Code::invalidPlan);
    EXPECT_EQ(refused.error().problems(), GraphValidator::problems(plan({step("a", {"a"}), step("input")})));
    EXPECT_EQ(refused.error().problems().size(), 3u);
}

TEST(GraphValidator, OrderPutsDependenciesFirst)
{
    EXPECT_EQ(GraphValidator::order(plan({step("b", {"a"}), step("c", {"a"}), step("a")})),
              (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(GraphValidator::order(plan({step("b", {"elsewhere"}), step("a", {"b"})})),
              (std::vector<std::string>{"b", "a"}));
    EXPECT_FALSE(GraphValidator::order(plan({step("a"), step("b", {"c"}), step("c", {"b"})})));
}

} // namespace
} // namespace ostrel
