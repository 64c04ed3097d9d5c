// SPDX-License-Identifier: MIT
#include "Printers.h"

#include <OstrelCore/Confirmation.h>
#include <OstrelCore/JSONValue.h>

#include <gtest/gtest.h>

#include <functional>

using namespace ostrel;

namespace {

ConfirmationRequest::Item item(const char* tool, Risk risk)
{
    ToolPreview preview{std::string("Move a file"), {Change{Change::Kind::move, "/tmp/a.txt", "to /tmp/b.txt"}}, 2,
                        {"b.txt exists"}};
    return {ToolName(tool), "Move file", risk, preview};
}

JSONValue parsed(std::string_view text)
{
    auto value = JSONValue::parse(text);
    EXPECT_TRUE(value.ok()) << text;
    return value.ok() ? *value : JSONValue();
}

} // namespace

TEST(ConfirmationTest, RequestWithoutTaskLeavesTheKeyOutAndReadsBackEqual)
{
    ConfirmationRequest request{"6F1C2A8E-0000-4000-8000-000000000001", std::nullopt, "Move file",
                                {item("files.move", Risk::reversible)}, true};
    const JSONValue json = request.toJSON();
    EXPECT_EQ(json.find("taskID"), nullptr);
    EXPECT_EQ(json.text(),
              R"({"id":"6F1C2A8E-0000-4000-8000-000000000001","items":[{"preview":{"changes":[{"detail":"to /tmp/b.txt",)"
              R"("kind":"move","subject":"/tmp/a.txt"}],"omitted":2,"summary":"Move a file","warnings":["b.txt exists"]},)"
              R"("risk":2,"tool":"files.move","toolTitle":"Move file"}],"tainted":true,"title":"Move file"})");
    auto back = ConfirmationRequest::fromJSON(json);
    ASSERT_TRUE(back.ok()) << back.error().description();
    EXPECT_EQ(*back, request);
    EXPECT_EQ(back->hash(), request.hash());

    request.taskID = "task-7";
    EXPECT_EQ(request.toJSON()["taskID"], JSONValue("task-7"));
    auto withTask = ConfirmationRequest::fromJSON(request.toJSON());
    ASSERT_TRUE(withTask.ok());
    EXPECT_EQ(*withTask, request);
}

TEST(ConfirmationTest, HighestRiskOfTheItems)
{
    ConfirmationRequest request{"id", "t", "Plan", {}, false};
    EXPECT_EQ(request.highestRisk(), Risk::none);
    request.items = {item("a.low", Risk::low), item("a.sensitive", Risk::sensitive),
                     item("a.reversible", Risk::reversible)};
    EXPECT_EQ(request.highestRisk(), Risk::sensitive);
}

TEST(ConfirmationTest, ReadingRefusesMissingOrWrongKeys)
{
    const char* good = R"({"id":"x","title":"T","items":[{"tool":"a.b","toolTitle":"B","risk":1,)"
                       R"("preview":{"summary":"s"}}],"tainted":false})";
    auto read = ConfirmationRequest::fromJSON(parsed(good));
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read->items.at(0).preview, (ToolPreview{"s", {}, 0, {}}));
    EXPECT_FALSE(read->taskID.has_value());

    const std::vector<const char*> bad{
        R"({"title":"T","items":[],"tainted":false})",                                      // no id
        R"({"id":"x","items":[],"tainted":false})",                                         // no title
        R"({"id":"x","title":"T","tainted":false})",                                        // no items
        R"({"id":"x","title":"T","items":[]})",                                             // no tainted
        R"({"id":"x","title":"T","items":[],"tainted":"yes"})",                             // tainted not a bool
        R"({"id":"x","title":"T","items":[],"tainted":false,"taskID":7})",                  // taskID not text
        R"({"id":"x","title":"T","items":[{"tool":"a.b","toolTitle":"B","risk":4,"preview":{"summary":"s"}}],"tainted":false})",
        R"({"id":"x","title":"T","items":[{"tool":"a.b","toolTitle":"B","risk":1}],"tainted":false})",
        R"({"id":"x","title":"T","items":[{"tool":"a.b","risk":1,"preview":{"summary":"s"}}],"tainted":false})",
        R"({"id":"x","title":"T","items":[{"toolTitle":"B","risk":1,"preview":{"summary":"s"}}],"tainted":false})",
        R"({"id":"x","title":"T","items":[{"tool":"a.b","toolTitle":"B","risk":1,"preview":{}}],"tainted":false})",
        R"([])",
    };
    for (const char* text : bad)
        EXPECT_FALSE(ConfirmationRequest::fromJSON(parsed(text)).ok()) << text;
}

TEST(ConfirmationTest, EveryFieldTakesPartInEquality)
{
    const ConfirmationRequest base{"id", "task", "T", {item("a.b", Risk::low)}, false};
    const std::vector<std::function<void(ConfirmationRequest&)>> changes{
        [](ConfirmationRequest& r) { r.id = "other"; },
        [](ConfirmationRequest& r) { r.taskID.reset(); },
        [](ConfirmationRequest& r) { r.title = "U"; },
        [](ConfirmationRequest& r) { r.items.push_back(item("a.c", Risk::low)); },
        [](ConfirmationRequest& r) { r.items[0].risk = Risk::reversible; },
        [](ConfirmationRequest& r) { r.items[0].preview.omitted = 0; },
        [](ConfirmationRequest& r) { r.tainted = true; },
    };
    for (std::size_t i = 0; i < changes.size(); ++i) {
        ConfirmationRequest changed = base;
        changes[i](changed);
        EXPECT_NE(changed, base) << i;
        EXPECT_NE(changed.hash(), base.hash()) << i;
    }
}

TEST(ConfirmationTest, DecisionsReadOnlyTheirExactRawText)
{
    EXPECT_EQ(toJSON(ConfirmationDecision::approved), JSONValue("approved"));
    EXPECT_EQ(toJSON(ConfirmationDecision::declined), JSONValue("declined"));
    EXPECT_EQ(toJSON(ConfirmationDecision::expired), JSONValue("expired"));
    auto expired = confirmationDecisionFromJSON(JSONValue("expired"));
    ASSERT_TRUE(expired.ok());
    EXPECT_EQ(*expired, ConfirmationDecision::expired);
    EXPECT_FALSE(confirmationDecisionFromJSON(JSONValue("Approved")).ok());
    EXPECT_FALSE(confirmationDecisionFromJSON(JSONValue("")).ok());
    EXPECT_FALSE(confirmationDecisionFromJSON(JSONValue(1)).ok());
}

TEST(ConfirmationTest, DeclineAllBrokerDeclinesAtOnce)
{
    DeclineAllBroker broker;
    std::stop_source never;
    EXPECT_EQ(broker.confirm({"id", std::nullopt, "Anything", {}, false}, never.get_token()),
              ConfirmationDecision::declined);
}
