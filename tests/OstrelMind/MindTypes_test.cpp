// SPDX-License-Identifier: MIT
#include <OstrelMind/Catalog.h>
#include <OstrelMind/MindEvent.h>
#include <OstrelMind/MindRequest.h>

#include <gtest/gtest.h>

#include <functional>

using namespace ostrel;

TEST(MindTypes, DefaultConfigurationAndEachFieldCounts)
{
    MindConfiguration built;
    built.persona = "Ostrel Mind";
    built.maxToolRounds = 8;
    built.maxAnswerTokens = 1500;
    built.contextBudget = 5000;
    built.toolResultLimit = 6000;
    built.memoryLimit = 6;
    built.router.mode = RouterPolicy::Mode::localFirst;
    built.router.allowPersonalToCloud = false;
    built.router.maxCostPerRequest = 0.25;
    built.contextTitle = "The computer right now";
    EXPECT_EQ(MindConfiguration(), built);
    EXPECT_EQ(std::hash<MindConfiguration>{}(MindConfiguration()), std::hash<MindConfiguration>{}(built));

    std::vector<std::function<void(MindConfiguration&)>> changes{
        [](auto& c) { c.persona = "x"; },           [](auto& c) { c.language = "French"; },
        [](auto& c) { c.maxToolRounds = 7; },       [](auto& c) { c.maxAnswerTokens = 1; },
        [](auto& c) { c.contextBudget = 1; },       [](auto& c) { c.toolResultLimit = 1; },
        [](auto& c) { c.memoryLimit = 1; },         [](auto& c) { c.router.maxCostPerRequest = 0.26; },
        [](auto& c) { c.instructions = {"a"}; },    [](auto& c) { c.contextTitle = "x"; },
    };
    for (const auto& change : changes) {
        MindConfiguration other;
        change(other);
        EXPECT_NE(other, MindConfiguration());
    }
}

TEST(MindTypes, RawValuesAreExact)
{
    EXPECT_EQ(MindRequest::modeNamed("assist"), MindRequest::Mode::assist);
    EXPECT_FALSE(MindRequest::modeNamed("Assist"));
    EXPECT_EQ(MindRequest::rawValue(MindRequest::Mode::plan), "plan");
    EXPECT_EQ(Attachment::kindNamed("clipboard"), Attachment::Kind::clipboard);
    EXPECT_FALSE(Attachment::kindNamed("picture"));
    EXPECT_EQ(Attachment::rawValue(Attachment::Kind::image), "image");
}

TEST(MindTypes, RequestInitialiserPutsTaskLast)
{
    MindRequest request("hi", MindRequest::Mode::assist, {}, "s1", ToolFilter::readOnly(), Sensitivity::personal, false,
                        "m", "i", "p", "task-1");
    EXPECT_EQ(request.taskID, "task-1");
    EXPECT_EQ(request.prompt, "hi");
    EXPECT_EQ(request.session, "s1");
    EXPECT_EQ(request.personalInstructions, "p");
    CompletionRequest completion("text", "be brief", 200, Sensitivity::open, true, std::nullopt, "c-1");
    EXPECT_EQ(completion.taskID, "c-1");
    EXPECT_EQ(completion.instructions, "be brief");
}

TEST(MindTypes, UsageJSON)
{
    ModelUsage noWindow{"m", 10, 5, 0.5, false, std::nullopt, 0};
    JSONValue json = noWindow.toJSON();
    EXPECT_EQ(json.find("window"), nullptr);
    ASSERT_NE(json.find("cached"), nullptr);
    EXPECT_EQ(ModelUsage::fromJSON(json).value(), noWindow);

    auto minimal = JSONValue::parse(R"({"model":"m","input":1,"output":2,"cost":0.1,"estimated":true,"x":1})");
    auto read = ModelUsage::fromJSON(minimal.value());
    ASSERT_TRUE(read.ok());
    EXPECT_FALSE(read.value().window);
    EXPECT_EQ(read.value().cached, 0);

    auto nulls = JSONValue::parse(R"({"model":"m","input":1,"output":2,"cost":1,"estimated":false,"window":null,"cached":null})");
    EXPECT_TRUE(ModelUsage::fromJSON(nulls.value()).ok());

    for (const char* bad : {R"({"model":"m","input":1,"output":2,"cost":0.1})",
                            R"({"model":"m","input":1.5,"output":2,"cost":0.1,"estimated":true})",
                            R"({"input":1,"output":2,"cost":0.1,"estimated":true})",
                            R"({"model":"m","input":1,"output":2,"cost":"1","estimated":true})",
                            R"([1])"})
        EXPECT_FALSE(ModelUsage::fromJSON(JSONValue::parse(bad).value()).ok()) << bad;

    ModelUsage full{"m", 10, 5, 0.25, true, 8192, 3};
    EXPECT_EQ(ModelUsage::fromJSON(full.toJSON()).value(), full);
    EXPECT_EQ(full.toJSON().text(),
              R"({"cached":3,"cost":0.25,"estimated":true,"input":10,"model":"m","output":5,"window":8192})");
}

TEST(MindTypes, EventEquality)
{
    MindEvent a{MindEvent::Routed{"m", "M", true, {"a", "b"}}};
    MindEvent b{MindEvent::Routed{"m", "M", true, {"b", "a"}}};
    EXPECT_NE(a, b);
    EXPECT_EQ(MindEvent{MindEvent::Retracted{}}, MindEvent{MindEvent::Retracted{}});
    EXPECT_NE(MindEvent{MindEvent::Text{"x"}}, MindEvent{MindEvent::Reasoning{"x"}});
    EXPECT_NE(MindEvent{MindEvent::Text{"x"}}.hash(), MindEvent{MindEvent::Reasoning{"x"}}.hash());
    EXPECT_EQ(a.hash(), MindEvent(a).hash());
}

// The stored forms of the model layer's records that the conversation engine writes.
TEST(MindTypes, StoredForms)
{
    auto message = ChatMessage::fromJSON(JSONValue::parse(R"({"role":"user","text":"hi"})").value()).value();
    EXPECT_TRUE(message.toolCalls.empty());
    EXPECT_FALSE(message.providerContent);
    EXPECT_EQ(message.toJSON().text(),
              R"({"images":[],"isError":false,"reasoning":"","role":"user","text":"hi","toolCalls":[]})");
    EXPECT_FALSE(ChatMessage::fromJSON(JSONValue::parse(R"({"role":"robot","text":"hi"})").value()).ok());

    ToolCallRequest call{"c1", "files__read", R"({"path":"/a"})"};
    EXPECT_EQ(call.toJSON().text(), R"({"arguments":"{\"path\":\"/a\"}","id":"c1","name":"files__read"})");

    Price price{1, 2, std::nullopt};
    EXPECT_EQ(price.toJSON().asObject()->size(), 2U);
    EXPECT_EQ(providerID("local"), ProviderID::llama);
    EXPECT_FALSE(providerID("llama"));
    EXPECT_EQ(rawValue(ProviderID::llama), "local");
}
