// SPDX-License-Identifier: MIT
#include "Printers.h"

#include <OstrelCore/Origin.h>
#include <OstrelCore/ToolCall.h>

#include <gtest/gtest.h>

using namespace ostrel;

namespace {

JSONValue toolJson(std::string_view text) { return *JSONValue::parse(text); }

} // namespace

TEST(ToolCall, StoredFormAndEquality)
{
    const ToolCall call{"call_1", "files.move", toolJson(R"({"from":"/a","to":"/b"})")};
    EXPECT_EQ(call.toJSON().text(), R"({"arguments":{"from":"/a","to":"/b"},"id":"call_1","tool":"files.move"})");
    EXPECT_EQ(*ToolCall::fromJSON(call.toJSON()), call);
    // Argument key order plays no part.
    const ToolCall reordered{"call_1", "files.move", toolJson(R"({"to":"/b","from":"/a"})")};
    EXPECT_EQ(reordered, call);
    EXPECT_EQ(reordered.hash(), call.hash());

    for (const char* bad : {R"({"id":"x","tool":"a.b"})", R"({"id":1,"tool":"a.b","arguments":{}})",
                            R"({"tool":"a.b","arguments":{}})"})
        EXPECT_FALSE(ToolCall::fromJSON(toolJson(bad)).ok()) << bad;
    auto odd = ToolCall::fromJSON(toolJson(R"({"id":"x","tool":"Bad Name","arguments":null,"extra":1})"));
    ASSERT_TRUE(odd.ok());
    EXPECT_TRUE(odd->arguments.isNull());
}

TEST(Origin, StoredForm)
{
    EXPECT_EQ(Origin::person().toJSON(), toolJson(R"({"agent":{"person":{}},"tainted":false})"));
    EXPECT_EQ(*Origin::fromJSON(Origin::person().toJSON()), Origin::person());

    const Origin full{Origin::Agent::model("local-7b"), "task-9", true,
                      Approval{"plan-1", {"files.move", "files.list"}, Risk::reversible}};
    EXPECT_EQ(full.toJSON(), toolJson(R"({"agent":{"model":{"_0":"local-7b"}},"taskID":"task-9","tainted":true,
        "approval":{"planID":"plan-1","tools":["files.list","files.move"],"maxRisk":2}})"));
    EXPECT_EQ(*Origin::fromJSON(full.toJSON()), full);

    const Origin flow{Origin::Agent::flow("morning"), std::nullopt, false, std::nullopt};
    EXPECT_EQ(*Origin::fromJSON(flow.toJSON()), flow);
    EXPECT_NE(flow, Origin::system());
}

TEST(Origin, NullOptionalsReadAsAbsent)
{
    auto read = Origin::fromJSON(toolJson(R"({"agent":{"system":{}},"tainted":true,"taskID":null,"approval":null})"));
    ASSERT_TRUE(read.ok()) << read.error().description();
    EXPECT_EQ(*read, (Origin{Origin::Agent::system(), std::nullopt, true, std::nullopt}));
    // Other kinds are still refused.
    EXPECT_FALSE(Origin::fromJSON(toolJson(R"({"agent":{"system":{}},"tainted":true,"taskID":7})")).ok());
    EXPECT_FALSE(Origin::fromJSON(toolJson(R"({"agent":{"system":{}},"tainted":true,"approval":[]})")).ok());
}

TEST(Origin, AgentNeedsExactlyOneCaseKey)
{
    const OstrelError wrongCount = OstrelError::invalidValue("Invalid number of keys found, expected one.");
    for (const char* agent : {R"({"person":{},"system":{}})", R"({})", R"({"robot":{}})"}) {
        auto read = Origin::fromJSON(toolJson(std::string(R"({"tainted":false,"agent":)") + agent + "}"));
        ASSERT_FALSE(read.ok()) << agent;
        EXPECT_EQ(read.error(), wrongCount) << agent;
    }
    auto flow = Origin::Agent::fromJSON(toolJson(R"({"flow":{"_0":"f1"},"robot":{}})"));
    ASSERT_TRUE(flow.ok());
    EXPECT_EQ(*flow, Origin::Agent::flow("f1"));
    EXPECT_FALSE(Origin::Agent::fromJSON(toolJson(R"({"model":{}})")).ok());
    EXPECT_FALSE(Origin::Agent::fromJSON(toolJson(R"({"person":1})")).ok());
    EXPECT_TRUE(Origin::Agent::fromJSON(toolJson(R"({"person":{"ignored":true}})")).ok());
    EXPECT_FALSE(Origin::fromJSON(toolJson(R"({"agent":{"person":{}}})")).ok()); // "tainted" is required
}

TEST(Approval, CoversAndSetEquality)
{
    const Approval approval{"plan", {"files.move", "files.list"}, Risk::reversible};
    EXPECT_TRUE(approval.covers("files.move", Risk::reversible));
    EXPECT_TRUE(approval.covers("files.list", Risk::none));
    EXPECT_FALSE(approval.covers("files.move", Risk::sensitive));
    EXPECT_FALSE(approval.covers("files.trash", Risk::none));

    auto fromText = Approval::fromJSON(toolJson(R"({"planID":"plan","tools":["files.list","files.move","files.list"],"maxRisk":2})"));
    ASSERT_TRUE(fromText.ok());
    EXPECT_EQ(*fromText, approval);
    EXPECT_EQ(fromText->hash(), approval.hash());
    EXPECT_FALSE(Approval::fromJSON(toolJson(R"({"planID":"p","tools":[],"maxRisk":4})")).ok());
    EXPECT_FALSE(Approval::fromJSON(toolJson(R"({"planID":"p","maxRisk":1})")).ok());
}

TEST(Approval, TheCallsItDoesNotStandForAreKeptOnlyWhenThereAreAny)
{
    const Approval plain{"plan", {"files.move"}, Risk::reversible};
    EXPECT_EQ(plain.toJSON(), toolJson(R"({"planID":"plan","tools":["files.move"],"maxRisk":2})"));
    const Approval open{"plan", {"files.move"}, Risk::reversible, {"move", "copy"}};
    EXPECT_EQ(open.toJSON(), toolJson(R"({"planID":"plan","tools":["files.move"],"maxRisk":2,"unpreviewed":["copy","move"]})"));
    EXPECT_EQ(Approval::fromJSON(open.toJSON()).value(), open);
    EXPECT_NE(open, plain);
    EXPECT_NE(open.hash(), plain.hash());
    EXPECT_EQ(Approval::fromJSON(toolJson(R"({"planID":"plan","tools":["files.move"],"maxRisk":2,"unpreviewed":null})")).value(), plain);
    EXPECT_FALSE(Approval::fromJSON(toolJson(R"({"planID":"p","tools":[],"maxRisk":1,"unpreviewed":[3]})")).ok());
    EXPECT_FALSE(Approval::fromJSON(toolJson(R"({"planID":"p","tools":[],"maxRisk":1,"unpreviewed":"move"})")).ok());
}
