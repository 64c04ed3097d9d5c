// SPDX-License-Identifier: MIT
#include "ProviderPeer.h"

#include <OstrelMind/OpenAICompatibleBackend.h>
#include <OstrelMind/OpenAIStreamParser.h>

#include <gtest/gtest.h>

using namespace ostrel;
using namespace peer;
using namespace std::chrono_literals;

namespace {

using Features = OpenAICompatibleBackend::Features;
using Role = ChatMessage::Role;

OpenAICompatibleBackend compatibleAt(const std::string& base, Features features = Features::standard(),
                                  std::optional<std::string> key = "sk-test", bool keyRequired = true,
                                  std::string id = "openai", std::map<std::string, std::string> headers = {})
{
    return OpenAICompatibleBackend(std::move(id), base, [key] { return key; }, {}, features, std::move(headers),
                                   keyRequired, std::make_shared<URLSessionTransport>());
}

ChatRequest fullCompatibleRequest()
{
    ChatRequest request;
    request.messages = {
        ChatMessage::system("Be brief."),
        ChatMessage(Role::user, "What is this?", {}, std::nullopt, std::nullopt, false, std::nullopt,
                    {ChatImage{"image/png", "PNG!"}}),
        ChatMessage(Role::assistant, "", {{"call_1", "files__read_text", R"({"path":"/a"})"}, {"call_2", "clipboard__search", "{"}},
                    std::nullopt, std::nullopt, false, std::nullopt, {}, "I should look."),
        ChatMessage(Role::tool, "contents", {}, "call_1", "files__read_text", true),
        ChatMessage(Role::tool, "none"),
    };
    request.tools = {ToolDescription("files__read_text", "Reads a text file.",
                                     *JSONValue::parse(R"({"type":"object","properties":{"path":{"type":"string"}}})"))};
    request.temperature = 0.2;
    request.maxTokens = 0;
    request.penalizeRepetition = true;
    request.schema = ChatRequest::Schema{"answer", JSONSchema::object({{"ok", JSONSchema::boolean()}}, {"ok"})};
    return request;
}

const std::string longCompatiblePath = std::string(260, 'x');

std::string chunk(const std::string& delta, const std::string& finish = "null")
{
    return R"({"id":"chatcmpl-7","object":"chat.completion.chunk","created":1760000000,"model":"gpt-6.1-sol","choices":[{"index":0,"delta":)" +
           delta + R"(,"logprobs":null,"finish_reason":)" + finish + "}]}";
}

std::string recordedCompatibleAnswer()
{
    return sse({
        {"", chunk(R"({"role":"assistant","content":""})")},
        {"", chunk(R"({"reasoning_content":"Thinking."})")},
        {"", chunk(R"({"content":"Hello"})")},
        {"", chunk(R"({"tool_calls":[{"index":0,"id":"call_abc","type":"function","function":{"name":"files__read_text","arguments":""}}]})")},
        {"", chunk(R"({"tool_calls":[{"index":0,"function":{"arguments":"{\"path\":\""}}]})")},
        {"", chunk(R"({"tool_calls":[{"index":0,"function":{"arguments":")" + longCompatiblePath + R"("}}]})")},
        {"", chunk(R"({"tool_calls":[{"index":0,"function":{"arguments":"\"}"}}]})")},
        {"", chunk(R"({"tool_calls":[{"index":1,"id":"call_def","type":"function","function":{"name":"clipboard__search","arguments":"{}"}}]})")},
        {"", chunk("{}", R"("tool_calls")")},
        {"", R"({"id":"chatcmpl-7","object":"chat.completion.chunk","choices":[],"usage":{"prompt_tokens":120,"completion_tokens":40,"total_tokens":160,"prompt_tokens_details":{"cached_tokens":64}}})"},
        {"", "[DONE]"},
        {"", chunk(R"({"content":"NOT READ"})")},
    });
}

std::vector<ChatEvent> expectedCompatibleAnswer()
{
    return {
        ChatEvent::reasoning("Thinking."),
        ChatEvent::text("Hello"),
        ChatEvent::toolCallProgress("files__read_text", "{\"path\":\"" + longCompatiblePath),
        ChatEvent::toolCall({"call_abc", "files__read_text", "{\"path\":\"" + longCompatiblePath + "\"}"}),
        ChatEvent::toolCall({"call_def", "clipboard__search", "{}"}),
        ChatEvent::usage(120, 40, 64),
        ChatEvent::finished("tool_calls"),
    };
}

} // namespace

TEST(OpenAICompatibleBackend, SendsTheRequestBodyAndHeadersExactly)
{
    ProviderPeer provider;
    provider.script({Reply(200, "data: [DONE]\n\n")});
    auto result = drain(compatibleAt(provider.url("/v1")).chat(fullCompatibleRequest(), "gpt-6.1-sol"));
    ASSERT_TRUE(result.outcome.ok()) << result.describe();
    EXPECT_EQ(result.events, std::vector<ChatEvent>{ChatEvent::finished("stop")});

    const Recorded sent = provider.requests().at(0);
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.path, "/v1/chat/completions");
    EXPECT_EQ(sent.header("content-type"), "application/json");
    EXPECT_EQ(sent.header("authorization"), "Bearer sk-test");
    EXPECT_EQ(sent.body,
              R"({"max_tokens":0,"messages":[)"
              R"({"content":"Be brief.","role":"system"},)"
              R"({"content":[{"text":"What is this?","type":"text"},{"image_url":{"url":"data:image/png;base64,UE5HIQ=="},"type":"image_url"}],"role":"user"},)"
              R"({"content":null,"role":"assistant","tool_calls":[{"function":{"arguments":"{\"path\":\"/a\"}","name":"files__read_text"},"id":"call_1","type":"function"},{"function":{"arguments":"{","name":"clipboard__search"},"id":"call_2","type":"function"}]},)"
              R"({"content":"contents","role":"tool","tool_call_id":"call_1"},)"
              R"({"content":"none","role":"tool","tool_call_id":""}],)"
              R"("model":"gpt-6.1-sol",)"
              R"("response_format":{"json_schema":{"name":"answer","schema":)" +
                  JSONSchema::object({{"ok", JSONSchema::boolean()}}, {"ok"}).toJSON().text() +
                  R"(,"strict":false},"type":"json_schema"},)"
              R"("stream":true,"stream_options":{"include_usage":true},"temperature":0.2,"tool_choice":"auto",)"
              R"("tools":[{"function":{"description":"Reads a text file.","name":"files__read_text","parameters":{"properties":{"path":{"type":"string"}},"type":"object"}},"type":"function"}]})");
}

TEST(OpenAICompatibleBackend, FeaturesShapeTheBody)
{
    ChatRequest request = fullCompatibleRequest();
    request.messages = {ChatMessage(Role::assistant, "Done.", {}, std::nullopt, std::nullopt, false, std::nullopt, {}, "")};

    auto body = [&](Features features, ChatRequest::ToolChoice choice) {
        ChatRequest r = request;
        r.toolChoice = choice;
        return compatibleAt("https://api.example.test/v1", features).makeRequest(r, "m").value().body;
    };
    EXPECT_EQ(body(Features::none(), ChatRequest::ToolChoice::none),
              R"({"max_tokens":0,"messages":[{"content":"Done.","role":"assistant"}],"model":"m","response_format":{"type":"json_object"},"stream":true,"temperature":0.2})");
    const std::string penalised = body(Features::repeatPenalty() | Features::noTemperature(), ChatRequest::ToolChoice::required);
    EXPECT_TRUE(penalised.starts_with(R"({"dry_multiplier":0.8,"max_tokens":0,)")) << penalised;
    EXPECT_NE(penalised.find(R"("repeat_penalty":1.15,"response_format":{"type":"json_object"},"stream":true,"tool_choice":"required","tools":[)"),
              std::string::npos) << penalised;
    EXPECT_EQ(penalised.find("temperature"), std::string::npos);
    // Reasoning goes back only with the option, and then always.
    EXPECT_EQ(body(Features::echoReasoning(), ChatRequest::ToolChoice::none),
              R"({"max_tokens":0,"messages":[{"content":"Done.","reasoning_content":"","role":"assistant"}],"model":"m","response_format":{"type":"json_object"},"stream":true,"temperature":0.2})");
    // No repetition flag: no penalty keys even with the option.
    request.penalizeRepetition = false;
    EXPECT_EQ(body(Features::repeatPenalty(), ChatRequest::ToolChoice::none).find("repeat_penalty"), std::string::npos);
}

TEST(OpenAICompatibleBackend, AddressesKeysAndHeaders)
{
    ChatRequest request;
    request.messages = {ChatMessage::user("hi")};
    auto made = compatibleAt("https://api.example.test/openai/v1/chat/completions").makeRequest(request, "m");
    ASSERT_TRUE(made.ok());
    EXPECT_EQ(made->url, "https://api.example.test/openai/v1/chat/completions");
    // A trailing slash does not hide that the address is already complete.
    auto slashed = compatibleAt("https://api.example.test/v1/chat/completions/").makeRequest(request, "m");
    EXPECT_EQ(slashed.value().url, "https://api.example.test/v1/chat/completions/");
    EXPECT_EQ(compatibleAt("https://api.example.test/v1/").makeRequest(request, "m").value().url,
              "https://api.example.test/v1/chat/completions");

    // No key and not required: sent without Authorization.
    auto open = compatibleAt("http://192.0.2.1/v1", Features::none(), "", false).makeRequest(request, "m");
    ASSERT_TRUE(open.ok());
    EXPECT_EQ(open->headers, (base::HttpHeaders{{"content-type", "application/json"}}));

    // Required: refused, naming the provider's title, or the id when it is none.
    auto missing = compatibleAt("https://h/v1", Features::none(), "", true, "openai").makeRequest(request, "m");
    EXPECT_EQ(missing.error(), OstrelError::unavailable("No OpenAI API key"));
    auto deepseek = compatibleAt("https://h/v1", Features::none(), std::nullopt, true, "deepseek").makeRequest(request, "m");
    EXPECT_EQ(deepseek.error(), OstrelError::unavailable("No DeepSeek API key"));
    auto custom = compatibleAt("https://h/v1", Features::none(), std::nullopt, true, "my-box").makeRequest(request, "m");
    EXPECT_EQ(custom.error(), OstrelError::unavailable("No my-box API key"));

    // A key is never sent in the clear to another machine.
    auto clear = compatibleAt("http://192.0.2.1/v1").makeRequest(request, "m");
    EXPECT_EQ(clear.error().code(), OstrelError::Code::unavailable);

    // Extra headers replace what was set before, whatever their letter case.
    auto headed = compatibleAt("https://h/v1", Features::none(), "k", true, "openrouter",
                            {{"authorization", "Bearer other"}, {"HTTP-Referer", "https://pelmora.app"}})
                      .makeRequest(request, "m");
    EXPECT_EQ(headed->headers, (base::HttpHeaders{{"content-type", "application/json"},
                                                  {"HTTP-Referer", "https://pelmora.app"},
                                                  {"authorization", "Bearer other"}}));
}

TEST(OpenAICompatibleBackend, StreamsTheExactEventsWhateverTheChunking)
{
    for (const auto& pieces : std::vector<std::vector<std::size_t>>{{1}, {5, 2, 13}, {100}, {}}) {
        ProviderPeer provider;
        provider.script({Reply(200, recordedCompatibleAnswer(), "text/event-stream", pieces)});
        auto result = drain(compatibleAt(provider.url("/v1")).chat(fullCompatibleRequest(), "gpt-6.1-sol"));
        ASSERT_TRUE(result.outcome.ok()) << result.describe();
        EXPECT_EQ(result.events, expectedCompatibleAnswer()) << result.describe();
    }
}

TEST(OpenAICompatibleBackend, WithoutAKeyNothingIsSent)
{
    ProviderPeer provider;
    auto result = drain(compatibleAt(provider.url("/v1"), Features::none(), std::nullopt).chat(fullCompatibleRequest(), "m"));
    EXPECT_EQ(result.outcome.error(), OstrelError::unavailable("No OpenAI API key"));
    EXPECT_TRUE(provider.requests().empty());
}

TEST(OpenAICompatibleBackend, BadLinesAndAMidStreamError)
{
    ProviderPeer provider;
    provider.script({Reply(200, sse({
                                    {"", chunk(R"({"content":"Par"})")},
                                    {"", "not json at all"},
                                    {"weird", R"({"object":"something.else"})"},
                                    {"", R"({"error":{"message":"Upstream failed for sk-proj-Zq7mXv2Lp9Rt4Wn8Ks1Hd6Yf3Jc5Bg0Ae","type":"server_error"}})"},
                                    {"", chunk(R"({"content":"tial"})")},
                                }))});
    auto result = drain(compatibleAt(provider.url("/v1")).chat(fullCompatibleRequest(), "m"));
    EXPECT_EQ(result.events, std::vector<ChatEvent>{ChatEvent::text("Par")});
    ASSERT_FALSE(result.outcome.ok());
    EXPECT_EQ(result.outcome.error().code(), OstrelError::Code::backend);
    EXPECT_FALSE(result.outcome.error().isRetryable());
    EXPECT_EQ(result.outcome.error().text().find("Zq7mXv2Lp9Rt4Wn8"), std::string::npos) << result.outcome.error().text();
}

TEST(OpenAICompatibleBackend, AStreamWithoutDoneStillFinishes)
{
    ProviderPeer provider;
    provider.script({Reply(200, sse({{"", chunk(R"({"content":"Hi"})", R"("length")")}}))});
    auto result = drain(compatibleAt(provider.url("/v1")).chat(fullCompatibleRequest(), "m"));
    ASSERT_TRUE(result.outcome.ok()) << result.describe();
    EXPECT_EQ(result.events, (std::vector<ChatEvent>{ChatEvent::text("Hi"), ChatEvent::finished("length")}));
}

TEST(OpenAICompatibleBackend, CancellingTheReaderStopsTheDownloadAtOnce)
{
    ProviderPeer provider;
    provider.script({Reply(200, sse({{"", chunk(R"({"content":"first"})")}}), "text/event-stream", {}, true)});
    {
        auto stream = compatibleAt(provider.url("/v1")).chat(fullCompatibleRequest(), "m");
        EXPECT_EQ(stream.next(), ChatEvent::text("first"));
    } // dropped
    EXPECT_TRUE(provider.waitForHangUp(10s));
}

TEST(OpenAIStreamParser, ErrorObjects)
{
    const std::string m300(300, 'e');
    struct Case {
        std::string payload;
        OstrelError error;
    };
    const std::vector<Case> cases = {
        {R"({"error":{"message":"Failed to parse tool call: unexpected }"}})",
         OstrelError::backend("the model wrote a tool call that isn't valid JSON", true)},
        {R"({"error":{"message":")" + m300 + "x\"}}", OstrelError::backend(m300 + "\u2026", false)},
        {R"({"error":{"message":")" + m300 + "\"}}", OstrelError::backend(m300, false)},
        {R"({"error":"quota"})", OstrelError::backend("\"quota\"", false)},
        {R"({"error":{"code":7}})", OstrelError::backend(R"({"code":7})", false)},
        {R"({"error":{"message":""}})", OstrelError::backend("", false)},
    };
    for (const auto& c : cases) {
        OpenAIStreamParser parser;
        auto events = parser.feed(c.payload);
        ASSERT_FALSE(events.ok()) << c.payload;
        EXPECT_EQ(events.error(), c.error) << c.payload;
    }
}

TEST(OpenAIStreamParser, UsageReadings)
{
    struct Case {
        std::string usage;
        std::vector<ChatEvent> expected;
    };
    const std::vector<Case> cases = {
        {R"({"prompt_tokens":100,"completion_tokens":5,"prompt_cache_hit_tokens":12,"prompt_tokens_details":{"cached_tokens":30}})",
         {ChatEvent::usage(100, 5, 12), ChatEvent::finished("stop")}},
        {R"({"prompt_tokens":100,"completion_tokens":5,"prompt_tokens_details":{"cached_tokens":30}})",
         {ChatEvent::usage(100, 5, 30), ChatEvent::finished("stop")}},
        {R"({"prompt_tokens":100,"completion_tokens":5,"prompt_tokens_details":{"cached_tokens":null}})",
         {ChatEvent::usage(100, 5, 0), ChatEvent::finished("stop")}},
        {R"({"prompt_tokens":100,"completion_tokens":5})", {ChatEvent::usage(100, 5, 0), ChatEvent::finished("stop")}},
        {R"({"prompt_tokens":100})", {ChatEvent::finished("stop")}},
        {"null", {ChatEvent::finished("stop")}},
    };
    for (const auto& c : cases) {
        OpenAIStreamParser parser;
        ASSERT_TRUE(parser.feed(R"({"choices":[],"usage":)" + c.usage + "}").ok());
        EXPECT_EQ(parser.finish(), c.expected) << c.usage;
    }
}

TEST(OpenAIStreamParser, ToolCallFragments)
{
    auto run = [](std::vector<std::string> deltas) {
        OpenAIStreamParser parser;
        std::vector<ChatEvent> events;
        for (const auto& delta : deltas) {
            auto fed = parser.feed(R"({"choices":[{"delta":)" + delta + "}]}");
            events.insert(events.end(), fed->begin(), fed->end());
        }
        const auto closing = parser.finish();
        events.insert(events.end(), closing.begin(), closing.end());
        return events;
    };
    // Pieces of a name join; a repeated full name stays once; no index means call 0.
    EXPECT_EQ(run({R"({"tool_calls":[{"function":{"name":"files__"}}]})",
                   R"({"tool_calls":[{"function":{"name":"read_text","arguments":"{}"}}]})"}),
              (std::vector<ChatEvent>{ChatEvent::toolCall({"call_0", "files__read_text", "{}"}), ChatEvent::finished("tool_calls")}));
    EXPECT_EQ(run({R"({"tool_calls":[{"index":2,"function":{"name":"a__b"}}]})",
                   R"({"tool_calls":[{"index":2,"function":{"name":"a__b","arguments":"{\"x\":1}"}}]})",
                   R"({"tool_calls":[{"index":0,"id":"first","function":{"name":"c__d"}}]})"}),
              (std::vector<ChatEvent>{ChatEvent::toolCall({"first", "c__d", "{}"}),
                                      ChatEvent::toolCall({"call_2", "a__b", "{\"x\":1}"}), ChatEvent::finished("tool_calls")}));
    // A call whose name never came gives no call but still the tool-calls reason.
    EXPECT_EQ(run({R"({"tool_calls":[{"index":0,"function":{"arguments":"{}"}}]})"}),
              std::vector<ChatEvent>{ChatEvent::finished("tool_calls")});
    // "length" wins over collected calls.
    OpenAIStreamParser cut;
    ASSERT_TRUE(cut.feed(R"({"choices":[{"delta":{"tool_calls":[{"function":{"name":"t"}}]},"finish_reason":"length"}]})").ok());
    EXPECT_EQ(cut.finish().back(), ChatEvent::finished("length"));
    // Progress at 300 and 560 bytes of arguments growing 100, 200, 300, 500, 560.
    OpenAIStreamParser growing;
    std::size_t progress = 0;
    std::size_t size = 0;
    for (std::size_t next : {100, 200, 300, 500, 560}) {
        JSONValue delta = JSONObject{{"choices", JSONArray{JSONObject{{"delta", JSONObject{{"tool_calls", JSONArray{JSONObject{
                                         {"index", 0}, {"function", JSONObject{{"name", "t"}, {"arguments", std::string(next - size, 'a')}}}}}}}}}}}};
        size = next;
        auto fed = growing.feed(delta.text());
        ASSERT_TRUE(fed.ok());
        for (const auto& event : *fed)
            if (auto* p = event.as<ChatEvent::ToolCallProgress>()) {
                ++progress;
                EXPECT_TRUE(p->arguments.size() == 300 || p->arguments.size() == 560) << p->arguments.size();
            }
    }
    EXPECT_EQ(progress, 2u);
}

TEST(OpenAIStreamParser, ReasoningFieldsAndMessages)
{
    struct Case {
        std::string choice;
        std::vector<ChatEvent> events;
    };
    const std::vector<Case> cases = {
        {R"({"delta":{"reasoning_content":null,"reasoning":"hidden"}})", {}},
        {R"({"delta":{"reasoning":"shown","content":"and text"}})", {ChatEvent::reasoning("shown"), ChatEvent::text("and text")}},
        {R"({"message":{"content":"whole"}})", {ChatEvent::text("whole")}},
        {R"({"delta":null,"message":{"content":"not read"}})", {}},
        {R"({"delta":{"content":""}})", {}},
    };
    for (const auto& c : cases) {
        OpenAIStreamParser parser;
        auto events = parser.feed(R"({"choices":[)" + c.choice + R"(,{"delta":{"content":"second choice"}}]})");
        ASSERT_TRUE(events.ok());
        EXPECT_EQ(*events, c.events) << c.choice;
    }
    OpenAIStreamParser parser;
    EXPECT_TRUE(parser.feed("[DONE").value().empty());
    EXPECT_EQ(parser.finish(), std::vector<ChatEvent>{ChatEvent::finished("stop")});
}
