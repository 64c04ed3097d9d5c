// SPDX-License-Identifier: MIT
#include <OstrelMind/ChatModel.h>

#include <OstrelRouter/ModelProfile.h>

#include <gtest/gtest.h>

using namespace ostrel;

TEST(ChatMessage, CodedForm)
{
    EXPECT_EQ(ChatMessage::system("Be kind.").toJSON().text(),
              R"({"images":[],"isError":false,"reasoning":"","role":"system","text":"Be kind.","toolCalls":[]})");

    auto minimal = ChatMessage::fromJSON(*JSONValue::parse(R"({"role":"user","text":"hi"})"));
    ASSERT_TRUE(minimal.ok());
    EXPECT_EQ(*minimal, ChatMessage::user("hi"));

    ChatMessage full(ChatMessage::Role::tool, "result", {{"c1", "files__read_text", "{}"}}, "c1", "files__read_text", true,
                     JSONValue(JSONArray{1, "two"}), {ChatImage{"image/png", std::string("\x89PNG\0", 5)}}, "because");
    auto back = ChatMessage::fromJSON(full.toJSON());
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, full);
    EXPECT_EQ(back->hash(), full.hash());

    // Null counts as missing; a wrong type, a missing text or an unknown role fails.
    auto nulls = ChatMessage::fromJSON(
        *JSONValue::parse(R"({"role":"assistant","text":"","toolCalls":null,"toolCallID":null,"isError":null,"images":null,"reasoning":null,"providerContent":null})"));
    ASSERT_TRUE(nulls.ok());
    EXPECT_EQ(*nulls, ChatMessage::assistant(""));
    for (const char* bad : {R"({"role":"user"})", R"({"role":"person","text":"x"})", R"({"role":"user","text":"x","isError":"no"})",
                            R"({"role":"user","text":"x","toolCalls":[{"id":"a","name":"b"}]})",
                            R"({"role":"user","text":"x","images":[{"mediaType":"image/png","data":"not base64!"}]})",
                            R"({"role":"user","text":"x","toolCallID":5})", R"(["role","user"])"})
        EXPECT_FALSE(ChatMessage::fromJSON(*JSONValue::parse(bad)).ok()) << bad;
}

TEST(ChatModel, ToolDescriptionsAndRequests)
{
    for (auto [raw, wire] : std::vector<std::pair<std::string, std::string>>{
             {"clipboard.search", "clipboard__search"}, {"files.text.read", "files__text__read"}, {"plain", "plain"}}) {
        ToolSpec spec;
        spec.name = ToolName(raw);
        spec.title = "Title";
        spec.summary = "Summary";
        spec.input = JSONSchema::object({{"q", JSONSchema::string()}}, {"q"});
        ToolDescription description(spec);
        EXPECT_EQ(description.name, wire);
        EXPECT_EQ(description.summary, "Summary");
        EXPECT_EQ(description.parameters, spec.input.toJSON());
    }

    ChatRequest a;
    a.messages = {ChatMessage::user("x")};
    a.maxTokens = 100;
    ChatRequest b = a;
    b.temperature = 0.5;
    EXPECT_NE(a, b);
    EXPECT_EQ(a.hash(), b.hash());
    b = a;
    b.maxTokens = 101;
    EXPECT_NE(a.hash(), b.hash());

    EXPECT_EQ(ChatImage({"image/png", "hello"}).base64(), "aGVsbG8=");
    EXPECT_EQ(ChatEvent::toolCallProgress("t", ""), ChatEvent::toolCallProgress("t", ""));
    EXPECT_NE(ChatEvent::text("a"), ChatEvent::reasoning("a"));
}

TEST(ModelProfile, JSONForm)
{
    ModelProfile p{"openai:gpt", "openai", "gpt", "GPT", ModelProfile::Locality::cloud, 1000, 100, true, false, true,
                   0.8, 1, 2, std::nullopt, 0.5, 70, 0, 0, std::nullopt};
    EXPECT_EQ(p.toJSON().text(),
              R"({"backend":"openai","contextTokens":1000,"firstToken":0.5,"id":"openai:gpt","inputCost":1,"json":true,"loadSeconds":0,"locality":"cloud","maxOutputTokens":100,"memoryGB":0,"model":"gpt","outputCost":2,"quality":0.8,"title":"GPT","tokensPerSecond":70,"tools":true,"vision":false})");
    auto back = ModelProfile::fromJSON(p.toJSON());
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, p);
    EXPECT_EQ(p.readSpeed(), 6000);
    p.cachedInputCost = 0.1;
    p.locality = ModelProfile::Locality::local;
    EXPECT_EQ(p.readSpeed(), 840);
    EXPECT_EQ(ModelProfile::fromJSON(p.toJSON()).value(), p);
    JSONValue broken = p.toJSON();
    broken.asObject()->set("locality", "moon");
    EXPECT_FALSE(ModelProfile::fromJSON(broken).ok());
}
