// SPDX-License-Identifier: MIT
#include <OstrelGraph/GraphExecutor.h>
#include <OstrelGraph/References.h>

#include <gtest/gtest.h>

namespace ostrel {
namespace {

class ReferencesTest : public ::testing::Test {
protected:
    JSONValue inputs = JSONObject{{"dir", "/tmp"}};
    std::map<std::string, StepOutcome> outcomes{
        {"fetch", StepOutcome::succeeded(JSONObject{{"items", JSONArray{"x", "y"}}, {"count", 2}})},
        {"broken", StepOutcome::failed("no", false)},
    };
    References::Lookup names = GraphExecutor::lookup(inputs, outcomes);

    Result<JSONValue> resolved(std::string text) { return References::resolve(JSONValue(std::move(text)), names); }
};

TEST_F(ReferencesTest, StringsResolveAsTheTableSays)
{
    struct Case {
        std::string text;
        JSONValue expected;
    };
    const Case cases[] = {
        {" {{ fetch.count }} ", 2},
        {"\t{{fetch.count}}\u3000", 2},
        {"found {{fetch.count}} in {{input.dir}}", "found 2 in /tmp"},
        {"{{fetch.items}}", JSONArray{"x", "y"}},
        {"items: {{fetch.items}}", R"(items: ["x","y"])"},
        {"{{fetch.items.1}}", "y"},
        {"{{fetch.items.+1}}", "y"},
        {"{{fetch.count}}\n", "2\n"},
        {"{{fetch.count}}{{fetch.count}}", "22"},
        {"{{fetch.count", "{{fetch.count"},
        {"{{input}}", JSONObject{{"dir", "/tmp"}}},
        {"{{broken.items}}", JSONValue()},
        {"was {{broken}}", "was null"},
        {"{{fetch}}", JSONObject{{"items", JSONArray{"x", "y"}}, {"count", 2}}},
        {"no references", "no references"},
    };
    for (const auto& [text, expected] : cases) {
        auto value = resolved(text);
        ASSERT_TRUE(value.ok()) << text << ": " << value.error().description();
        EXPECT_EQ(*value, expected) << text;
    }
}

TEST_F(ReferencesTest, NamesThatFindNothingFailWithTheName)
{
    struct Case {
        std::string text;
        std::string problem;
    };
    const Case cases[] = {
        {"{{fetch.items.2}}", "nothing at fetch.items.2"},
        {"{{fetch.items.-1}}", "nothing at fetch.items.-1"},
        {"a {{fetch.missing}} b {{other}}", "nothing at fetch.missing"},
        {"{{}}", "nothing at "},
        {"{{{a}}}", "nothing at {a"},
        {"{{later}}", "nothing at later"},
        {"{{input.none}}", "nothing at input.none"},
    };
    for (const auto& [text, problem] : cases) {
        auto value = resolved(text);
        ASSERT_FALSE(value.ok()) << text;
        EXPECT_EQ(value.error().code(), OstrelError::Code::invalidPlan);
        EXPECT_EQ(value.error().problems(), std::vector<std::string>{problem}) << text;
    }
}

TEST_F(ReferencesTest, ReferenceObjectsAndNesting)
{
    auto value = References::resolve(
        JSONObject{{"count", JSONObject{{"$ref", "fetch.count"}}},
                   {"list", JSONArray{"{{input.dir}}/a", JSONObject{{"$ref", "input"}}}},
                   {"both", JSONObject{{"$ref", "{{fetch.count}}"}, {"other", 1}}},
                   {"spread", JSONObject{{"$ref", JSONArray{"{{fetch.items.0}}"}}}},
                   {"{{fetch.count}}", true}},
        names);
    ASSERT_TRUE(value.ok()) << value.error().description();
    EXPECT_EQ(*value, JSONValue(JSONObject{{"count", 2},
                                           {"list", JSONArray{"/tmp/a", JSONObject{{"dir", "/tmp"}}}},
                                           {"both", JSONObject{{"$ref", 2}, {"other", 1}}},
                                           {"spread", JSONObject{{"$ref", JSONArray{"x"}}}},
                                           {"{{fetch.count}}", true}}));
    // A "$ref" name is taken as written: braces are part of it.
    auto braces = References::resolve(JSONObject{{"$ref", "{{fetch.count}}"}}, names);
    ASSERT_FALSE(braces.ok());
    EXPECT_EQ(braces.error().problems(), std::vector<std::string>{"nothing at {{fetch.count}}"});
}

TEST(References, PlaceholdersAndNames)
{
    auto found = References::placeholders("a {{ x }} b {{y}}{{z");
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0], (References::Placeholder{2, 9, "x"}));
    EXPECT_EQ(found[1], (References::Placeholder{12, 17, "y"}));
    EXPECT_EQ(References::templates("{{a}}{{ b\t}}"), (std::vector<std::string>{"a", "b"}));

    for (const auto& [name, head] : std::vector<std::pair<std::string, std::optional<std::string>>>{
             {"a", "a"}, {"a.b.c", "a"}, {".a", "a"}, {"input", std::nullopt}, {"input.x", std::nullopt}, {"", ""},
             {"...", "..."}, {".input.x", std::nullopt}})
        EXPECT_EQ(References::step(name), head) << name;
    EXPECT_EQ(References::split("a..b"), (std::pair<std::string, std::string>{"a", ".b"}));
    EXPECT_FALSE(References::split(".."));
}

TEST(References, DependenciesCollectAfterReferencesAndCondition)
{
    Step step;
    step.id = "s";
    step.tool = ToolName("t.x");
    step.after = {"a"};
    step.arguments = JSONObject{{"file", "{{b.file}}"}, {"count", JSONObject{{"$ref", "input.count"}}}};
    step.when = "c.ok";
    EXPECT_EQ(step.dependencies(), (std::set<std::string>{"a", "b", "c"}));
    step.arguments = JSONArray{"{{}}"};
    step.when.reset();
    EXPECT_EQ(step.dependencies(), (std::set<std::string>{"a", ""}));
}

TEST(References, LookupKeepsWhatItWasMadeWith)
{
    std::map<std::string, StepOutcome> outcomes{{"a", StepOutcome::succeeded(1)}};
    auto lookup = GraphExecutor::lookup(JSONObject{}, outcomes);
    outcomes.insert_or_assign("b", StepOutcome::succeeded(2));
    EXPECT_EQ(lookup("a"), JSONValue(1));
    EXPECT_FALSE(lookup("b"));
    EXPECT_FALSE(lookup(""));
    EXPECT_FALSE(lookup(".."));
    auto skipped = GraphExecutor::lookup(JSONObject{}, {{"s", StepOutcome::skipped("x")}});
    EXPECT_EQ(skipped("s.anything.at.all"), JSONValue());
}

} // namespace
} // namespace ostrel
