// SPDX-License-Identifier: MIT
#include "ProviderPeer.h"

#include <OstrelMind/AnthropicBackend.h>
#include <OstrelMind/AnthropicStreamParser.h>

#include <gtest/gtest.h>

using namespace ostrel;
using namespace peer;
using namespace std::chrono_literals;

namespace {

std::shared_ptr<const HTTPTransport> transport() { return std::make_shared<URLSessionTransport>(); }

AnthropicBackend backendAt(const std::string& base, std::optional<std::string> key = "sk-ant-test-key")
{
    return AnthropicBackend("anthropic", base, [key] { return key; }, {}, transport());
}

JSONValue readPathSchema()
{
    return *JSONValue::parse(R"({"type":"object","properties":{"path":{"type":"string"}},"required":["path"]})");
}

ChatRequest fullRequest()
{
    ChatRequest request;
    request.messages = {
        ChatMessage::system("You are helpful."),
        ChatMessage::system("Answer briefly."),
        ChatMessage(ChatMessage::Role::user, "What is in this picture?", {}, std::nullopt, std::nullopt, false,
                    std::nullopt, {ChatImage{"image/png", "PNG!"}}),
        ChatMessage(ChatMessage::Role::assistant, "Let me look.",
                    {{"toolu_1", "files__read_text", R"({"path":"/tmp/a.txt"})"},
                     {"toolu_2", "clipboard__search", "not json"}}),
        ChatMessage(ChatMessage::Role::tool, "hello", {}, "toolu_1", "files__read_text"),
        ChatMessage(ChatMessage::Role::tool, "bad", {}, "toolu_2", "clipboard__search", true),
        ChatMessage::user("Thanks"),
    };
    request.tools = {ToolDescription("files__read_text", "Reads a text file.", readPathSchema())};
    request.toolChoice = ChatRequest::ToolChoice::required;
    request.temperature = 0.2;
    request.maxTokens = 500;
    return request;
}

// A recorded answer: thinking with its signature, text, a ping, a tool call whose input passes
// 256 bytes, the stop reason and the usage; after message_stop a line that must not be read.
const std::string longPath = std::string(260, 'x');
std::string recordedToolAnswer()
{
    return sse({
               {"message_start",
                R"({"type":"message_start","message":{"id":"msg_01","type":"message","role":"assistant","content":[],"model":"claude-sonnet-5-5","stop_reason":null,"stop_sequence":null,"usage":{"input_tokens":25,"cache_creation_input_tokens":10,"cache_read_input_tokens":100,"output_tokens":1}}})"},
               {"content_block_start",
                R"({"type":"content_block_start","index":0,"content_block":{"type":"thinking","thinking":"","signature":""}})"},
               {"content_block_delta",
                R"({"type":"content_block_delta","index":0,"delta":{"type":"thinking_delta","thinking":"Let me check."}})"},
               {"content_block_delta",
                R"({"type":"content_block_delta","index":0,"delta":{"type":"signature_delta","signature":"EqQBCgIYAhIM"}})"},
               {"content_block_stop", R"({"type":"content_block_stop","index":0})"},
               {"content_block_start",
                R"({"type":"content_block_start","index":1,"content_block":{"type":"text","text":""}})"},
               {"ping", R"({"type": "ping"})"},
               {"content_block_delta",
                R"({"type":"content_block_delta","index":1,"delta":{"type":"text_delta","text":"I’ll read it."}})"},
               {"content_block_delta",
                R"({"type":"content_block_delta","index":1,"delta":{"type":"text_delta","text":" Then answer."}})"},
               {"content_block_stop", R"({"type":"content_block_stop","index":1})"},
               {"content_block_start",
                R"({"type":"content_block_start","index":2,"content_block":{"type":"tool_use","id":"toolu_01","name":"files__read_text","input":{}}})"},
               {"content_block_delta",
                R"({"type":"content_block_delta","index":2,"delta":{"type":"input_json_delta","partial_json":""}})"},
               {"content_block_delta",
                R"({"type":"content_block_delta","index":2,"delta":{"type":"input_json_delta","partial_json":"{\"path\": \""}})"},
               {"content_block_delta",
                R"({"type":"content_block_delta","index":2,"delta":{"type":"input_json_delta","partial_json":")" +
                    longPath + R"("}})"},
               {"content_block_delta",
                R"({"type":"content_block_delta","index":2,"delta":{"type":"input_json_delta","partial_json":"\"}"}})"},
               {"content_block_stop", R"({"type":"content_block_stop","index":2})"},
               {"message_delta",
                R"({"type":"message_delta","delta":{"stop_reason":"tool_use","stop_sequence":null},"usage":{"output_tokens":89}})"},
               {"message_stop", R"({"type":"message_stop"})"},
               {"content_block_delta",
                R"({"type":"content_block_delta","index":1,"delta":{"type":"text_delta","text":"NOT READ"}})"},
           });
}

std::vector<ChatEvent> expectedToolAnswer()
{
    const std::string input = "{\"path\": \"" + longPath + "\"}";
    JSONArray blocks{
        *JSONValue::parse(R"({"type":"thinking","thinking":"Let me check.","signature":"EqQBCgIYAhIM"})"),
        *JSONValue::parse(R"({"type":"text","text":"I’ll read it. Then answer."})"),
        JSONObject{{"type", "tool_use"},
                   {"id", "toolu_01"},
                   {"name", "files__read_text"},
                   {"input", JSONObject{{"path", longPath}}}},
    };
    return {
        ChatEvent::reasoning("Let me check."),
        ChatEvent::text("I’ll read it."),
        ChatEvent::text(" Then answer."),
        ChatEvent::toolCallProgress("files__read_text", "{\"path\": \"" + longPath),
        ChatEvent::toolCall({"toolu_01", "files__read_text", input}),
        ChatEvent::providerContent(std::move(blocks)),
        ChatEvent::usage(135, 89, 100),
        ChatEvent::finished("tool_calls"),
    };
}

std::string describe(const std::vector<ChatEvent>& events)
{
    std::string out;
    for (const auto& event : events)
        out += event.debugText() + "\n";
    return out;
}

} // namespace

TEST(AnthropicBackend, SendsTheRequestBodyAndHeadersExactly)
{
    ProviderPeer provider;
    provider.script({{200, sse({{"message_stop", R"({"type":"message_stop"})"}})}});
    auto result = drain(backendAt(provider.url()).chat(fullRequest(), "claude-sonnet-5-5"));
    ASSERT_TRUE(result.outcome.ok()) << result.describe();

    auto requests = provider.requests();
    ASSERT_EQ(requests.size(), 1u);
    const Recorded& sent = requests[0];
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.path, "/v1/messages");
    EXPECT_EQ(sent.header("content-type"), "application/json");
    EXPECT_EQ(sent.header("x-api-key"), "sk-ant-test-key");
    EXPECT_EQ(sent.header("anthropic-version"), "2023-06-01");
    EXPECT_FALSE(sent.has("authorization"));
    EXPECT_FALSE(sent.has("anthropic-beta"));
    EXPECT_EQ(sent.body,
              R"({"max_tokens":1024,"messages":[)"
              R"({"content":[{"source":{"data":"UE5HIQ==","media_type":"image/png","type":"base64"},"type":"image"},{"text":"What is in this picture?","type":"text"}],"role":"user"},)"
              R"({"content":[{"text":"Let me look.","type":"text"},{"id":"toolu_1","input":{"path":"/tmp/a.txt"},"name":"files__read_text","type":"tool_use"},{"id":"toolu_2","input":{},"name":"clipboard__search","type":"tool_use"}],"role":"assistant"},)"
              R"({"content":[{"content":"hello","tool_use_id":"toolu_1","type":"tool_result"},{"content":"bad","is_error":true,"tool_use_id":"toolu_2","type":"tool_result"}],"role":"user"},)"
              R"({"content":[{"text":"Thanks","type":"text"}],"role":"user"}],)"
              R"("model":"claude-sonnet-5-5","stream":true,"system":"You are helpful.\n\nAnswer briefly.","temperature":0.2,)"
              R"("tool_choice":{"type":"any"},)"
              R"("tools":[{"description":"Reads a text file.","input_schema":{"properties":{"path":{"type":"string"}},"required":["path"],"type":"object"},"name":"files__read_text"}]})");
}

TEST(AnthropicBackend, ForcedSchemaSendsTheRespondToolAndAnswersAsText)
{
    ProviderPeer provider;
    provider.script({{200, sse({
                               {"message_start", R"({"type":"message_start","message":{"usage":{"input_tokens":7}}})"},
                               {"content_block_start",
                                R"({"type":"content_block_start","index":0,"content_block":{"type":"tool_use","id":"toolu_9","name":"respond","input":{}}})"},
                               {"content_block_delta",
                                R"({"type":"content_block_delta","index":0,"delta":{"type":"input_json_delta","partial_json":")" +
                                    std::string(300, ' ') + R"({\"city\""}})"},
                               {"content_block_delta",
                                R"({"type":"content_block_delta","index":0,"delta":{"type":"input_json_delta","partial_json":": \"Oslo\"}"}})"},
                               {"content_block_stop", R"({"type":"content_block_stop","index":0})"},
                               {"message_delta", R"({"type":"message_delta","delta":{"stop_reason":"tool_use"},"usage":{"output_tokens":12}})"},
                               {"message_stop", R"({"type":"message_stop"})"},
                           }),
                      "text/event-stream",
                      {5}}});
    ChatRequest request;
    request.messages = {ChatMessage::user("Where?")};
    request.tools = {ToolDescription("files__read_text", "Reads a text file.", readPathSchema())};
    request.toolChoice = ChatRequest::ToolChoice::none;
    JSONSchema shape = JSONSchema::object({{"city", JSONSchema::string()}}, {"city"});
    request.schema = ChatRequest::Schema{"place", shape};
    request.maxTokens = 4096;

    auto result = drain(backendAt(provider.url("/proxy/v1/messages")).chat(request, "claude-haiku-4-5-20251001"));
    ASSERT_TRUE(result.outcome.ok()) << result.describe();
    EXPECT_EQ(result.events, (std::vector<ChatEvent>{ChatEvent::text(std::string(300, ' ') + "{\"city\": \"Oslo\"}"),
                                                     ChatEvent::usage(7, 12, 0), ChatEvent::finished("stop")}))
        << result.describe();

    const Recorded sent = provider.requests().at(0);
    EXPECT_EQ(sent.path, "/proxy/v1/messages"); // used unchanged
    EXPECT_EQ(sent.body, R"({"max_tokens":4096,"messages":[{"content":[{"text":"Where?","type":"text"}],"role":"user"}],)"
                         R"("model":"claude-haiku-4-5-20251001","stream":true,"tool_choice":{"name":"respond","type":"tool"},)"
                         R"("tools":[{"description":"Give the answer in the required shape: place.","input_schema":)" +
                             shape.toJSON().text() + R"(,"name":"respond"}]})");
}

// The same recorded answer, cut into pieces of several sizes: byte by byte, uneven, whole.
TEST(AnthropicBackend, StreamsTheExactEventsWhateverTheChunking)
{
    const std::vector<std::vector<std::size_t>> cuts = {{1}, {3, 7, 2, 11}, {64}, {4096}, {}};
    for (const auto& pieces : cuts) {
        ProviderPeer provider;
        provider.script({{200, recordedToolAnswer(), "text/event-stream", pieces}});
        auto result = drain(backendAt(provider.url()).chat(fullRequest(), "claude-sonnet-5-5"));
        ASSERT_TRUE(result.outcome.ok()) << result.describe();
        EXPECT_EQ(result.events, expectedToolAnswer())
            << "pieces of " << (pieces.empty() ? 0 : pieces[0]) << "\n" << describe(result.events);
    }
}

TEST(AnthropicBackend, ProviderContentGoesBackUnchanged)
{
    ProviderPeer provider;
    provider.script({{200, recordedToolAnswer()}});
    auto first = drain(backendAt(provider.url()).chat(fullRequest(), "claude-sonnet-5-5"));
    ASSERT_TRUE(first.outcome.ok());
    const ChatEvent::ProviderContent* kept = nullptr;
    for (const auto& event : first.events)
        if (auto* content = event.as<ChatEvent::ProviderContent>())
            kept = content;
    ASSERT_NE(kept, nullptr);

    ChatRequest next;
    next.maxTokens = 2000;
    next.messages = {ChatMessage::user("Read it"),
                     ChatMessage(ChatMessage::Role::assistant, "ignored", {{"x", "y", "{}"}}, std::nullopt, std::nullopt,
                                 false, kept->content),
                     ChatMessage(ChatMessage::Role::tool, "contents", {}, "toolu_01")};
    JSONArray sent = AnthropicBackend::messages(next.messages);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[1], (JSONObject{{"role", "assistant"}, {"content", kept->content}}));
}

TEST(AnthropicBackend, MessageEncodingEdges)
{
    using Role = ChatMessage::Role;
    auto encode = [](std::vector<ChatMessage> messages) { return JSONValue(AnthropicBackend::messages(messages)).text(); };
    // Three results in a row make one user message; the user message after them is its own.
    EXPECT_EQ(encode({ChatMessage(Role::tool, "a", {}, "1"), ChatMessage(Role::tool, "b", {}, "2"),
                      ChatMessage(Role::tool, "c"), ChatMessage::user("")}),
              R"([{"content":[{"content":"a","tool_use_id":"1","type":"tool_result"},{"content":"b","tool_use_id":"2","type":"tool_result"},{"content":"c","tool_use_id":"","type":"tool_result"}],"role":"user"},)"
              R"({"content":[{"text":"","type":"text"}],"role":"user"}])");
    // Empty provider content, or content that is no array, falls back to text and calls.
    for (JSONValue content : {JSONValue(JSONArray{}), JSONValue(JSONObject{{"a", 1}})})
        EXPECT_EQ(encode({ChatMessage(Role::assistant, "", {}, std::nullopt, std::nullopt, false, content)}),
                  R"([{"content":[{"text":"…","type":"text"}],"role":"assistant"}])");
    // Images without text send only the images.
    EXPECT_EQ(encode({ChatMessage(Role::user, "", {}, std::nullopt, std::nullopt, false, std::nullopt,
                                  {ChatImage{"image/jpeg", "ab"}})}),
              R"([{"content":[{"source":{"data":"YWI=","media_type":"image/jpeg","type":"base64"},"type":"image"}],"role":"user"}])");
    EXPECT_EQ(encode({}), "[]");
}

TEST(AnthropicBackend, RequestKeysFollowTheRequest)
{
    auto backend = backendAt("https://api.example.test");
    struct Case {
        std::int64_t maxTokens;
        ChatRequest::ToolChoice choice;
        bool tools;
        std::vector<std::string> systems;
        std::string expectedTail; // the body after "model":"m","stream":true
    };
    const std::vector<Case> cases = {
        {0, ChatRequest::ToolChoice::automatic, false, {}, "}"},
        {4096, ChatRequest::ToolChoice::none, true, {}, "}"},
        {1024, ChatRequest::ToolChoice::automatic, true, {"", ""},
         R"(,"system":"\n\n","tool_choice":{"type":"auto"},"tools":[{"description":"d","input_schema":{},"name":"t"}]})"},
    };
    for (const auto& c : cases) {
        ChatRequest request;
        request.maxTokens = c.maxTokens;
        request.toolChoice = c.choice;
        if (c.tools)
            request.tools = {ToolDescription("t", "d", JSONObject{})};
        for (const auto& text : c.systems)
            request.messages.push_back(ChatMessage::system(text));
        auto made = backend.makeRequest(request, "m");
        ASSERT_TRUE(made.ok());
        EXPECT_EQ(made->url, "https://api.example.test/v1/messages");
        EXPECT_EQ(made->body, R"({"max_tokens":)" + std::to_string(std::max<std::int64_t>(c.maxTokens, 1024)) +
                                  R"(,"messages":[],"model":"m","stream":true)" + c.expectedTail);
    }
}

TEST(AnthropicBackend, AnAddressEndingInMessagesIsUsedUnchangedWithOrWithoutATrailingSlash)
{
    ChatRequest request;
    request.messages = {ChatMessage::user("hi")};
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"https://api.example.test", "https://api.example.test/v1/messages"},
        {"https://api.example.test/", "https://api.example.test/v1/messages"},
        {"https://proxy.example.test/v1/messages", "https://proxy.example.test/v1/messages"},
        {"https://proxy.example.test/v1/messages/", "https://proxy.example.test/v1/messages/"},
        {"https://proxy.example.test/v1/messages?beta=1", "https://proxy.example.test/v1/messages?beta=1"},
    };
    for (const auto& [base, expected] : cases)
        EXPECT_EQ(backendAt(base).makeRequest(request, "m").value().url, expected) << base;
}

TEST(AnthropicBackend, WithoutAKeyOrOverPlainHttpNothingIsSent)
{
    ProviderPeer provider;
    for (std::optional<std::string> key : {std::optional<std::string>(), std::optional<std::string>("")}) {
        auto result = drain(backendAt(provider.url(), key).chat(fullRequest(), "m"));
        ASSERT_FALSE(result.outcome.ok());
        EXPECT_EQ(result.outcome.error(), OstrelError::unavailable("no Anthropic API key"));
    }
    // A key never travels in the clear to another machine.
    auto remote = drain(backendAt("http://models.example.test").chat(fullRequest(), "m"));
    ASSERT_FALSE(remote.outcome.ok());
    EXPECT_EQ(remote.outcome.error().code(), OstrelError::Code::unavailable);
    EXPECT_EQ(remote.outcome.error().description(),
              "Unavailable: an API key is sent only over https or to this computer, not to http://models.example.test");
    EXPECT_TRUE(provider.requests().empty());
    for (const char* allowed : {"https://models.example.test", "http://localhost:9", "http://LOCALHOST:9/v1",
                                "http://127.0.0.5:9", "http://127.255.255.254/v1", "http://[::1]:9",
                                "http://[0:0:0:0:0:0:0:1]:9", "http://[::ffff:127.0.0.1]:9"})
        EXPECT_TRUE(backendAt(allowed).makeRequest(fullRequest(), "m").ok()) << allowed;
    // Names that only look local are looked up through DNS and may lead anywhere.
    for (const char* refused : {"http://127.0.0.999:9/v1", "http://127.1:9", "http://127.0.0.1.example.test:9",
                                "http://0177.0.0.1:9", "http://localhost.:9", "http://localhost.example.test",
                                "http://[::2]:9", "http://[::ffff:10.0.0.1]:9", "http://128.0.0.1:9"})
        EXPECT_EQ(backendAt(refused).makeRequest(fullRequest(), "m").error().code(), OstrelError::Code::unavailable)
            << refused;
}

TEST(AnthropicBackend, AnErrorEventMidStreamEndsTheStreamAfterWhatCameBefore)
{
    ProviderPeer provider;
    provider.script({{200, sse({
                               {"content_block_start", R"({"type":"content_block_start","index":0,"content_block":{"type":"text","text":""}})"},
                               {"content_block_delta", R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"Hel"}})"},
                               {"error", R"({"type":"error","error":{"type":"overloaded_error","message":"Overloaded for key sk-ant-api03-AbCdEfGhIjKlMnOpQrStUvWxYz0123456789abcdefgh"}})"},
                               {"content_block_delta", R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"lo"}})"},
                           })}});
    auto result = drain(backendAt(provider.url()).chat(fullRequest(), "m"));
    EXPECT_EQ(result.events, std::vector<ChatEvent>{ChatEvent::text("Hel")});
    ASSERT_FALSE(result.outcome.ok());
    EXPECT_EQ(result.outcome.error().code(), OstrelError::Code::backend);
    EXPECT_TRUE(result.outcome.error().isRetryable());
    EXPECT_EQ(result.outcome.error().text().find("AbCdEfGhIjKl"), std::string::npos) << result.outcome.error().text();
    EXPECT_TRUE(result.outcome.error().text().starts_with("Overloaded for key ")) << result.outcome.error().text();
}

TEST(AnthropicBackend, AStreamWithoutItsClosingEventStillFinishes)
{
    ProviderPeer provider;
    provider.script({{200, sse({
                               {"content_block_start", R"({"type":"content_block_start","index":0,"content_block":{"type":"text","text":""}})"},
                               {"content_block_delta", R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"Hi"}})"},
                               {"", "this is not JSON"},
                               {"mystery", R"({"type":"mystery_event","index":0})"},
                           })}});
    auto result = drain(backendAt(provider.url()).chat(fullRequest(), "m"));
    ASSERT_TRUE(result.outcome.ok()) << result.describe();
    EXPECT_EQ(result.events,
              (std::vector<ChatEvent>{ChatEvent::text("Hi"),
                                      ChatEvent::providerContent(JSONArray{JSONObject{{"type", "text"}, {"text", "Hi"}}}),
                                      ChatEvent::usage(0, 0, 0), ChatEvent::finished("end_turn")}));
}

TEST(AnthropicBackend, CancellingTheReaderStopsTheDownloadAtOnce)
{
    ProviderPeer provider;
    Reply endless{200,
                  sse({{"content_block_delta",
                        R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"first"}})"}}),
                  "text/event-stream",
                  {},
                  true};
    provider.script({endless});
    {
        auto stream = backendAt(provider.url()).chat(fullRequest(), "m");
        auto first = stream.next();
        ASSERT_TRUE(first.has_value());
        EXPECT_EQ(*first, ChatEvent::text("first"));
        stream.cancel();
        EXPECT_EQ(stream.outcome().error(), OstrelError::cancelled());
    }
    EXPECT_TRUE(provider.waitForHangUp(10s));
}

// Parser rules that the wire tests do not reach.
TEST(AnthropicStreamParser, ProgressIsThrottledTo256ByteSteps)
{
    AnthropicStreamParser parser;
    ASSERT_TRUE(parser.feed(R"({"type":"content_block_start","index":3,"content_block":{"type":"tool_use","name":"t"}})").ok());
    auto fragment = [&](std::size_t bytes) {
        JSONValue event = JSONObject{{"type", "content_block_delta"},
                                     {"index", 3},
                                     {"delta", JSONObject{{"type", "input_json_delta"}, {"partial_json", std::string(bytes, 'a')}}}};
        return parser.feed(event.text()).value().size();
    };
    EXPECT_EQ(fragment(100), 0u);
    EXPECT_EQ(fragment(100), 0u);
    EXPECT_EQ(fragment(100), 1u);
    EXPECT_EQ(fragment(200), 0u);
    EXPECT_EQ(fragment(56), 1u);
    auto stop = parser.feed(R"({"type":"content_block_stop","index":3})");
    ASSERT_EQ(stop->size(), 1u);
    EXPECT_EQ(stop->front(), ChatEvent::toolCall({"tool_3", "t", std::string(556, 'a')}));
}

TEST(AnthropicStreamParser, ErrorEventsAndOddInput)
{
    struct Case {
        std::string payload;
        std::optional<OstrelError> error;
    };
    const std::vector<Case> cases = {
        {R"({"type":"error","error":{"type":"overloaded_error","message":"busy"}})", OstrelError::backend("busy", true)},
        {R"({"type":"error","error":{"type":"rate_limit_error","message":"slow down"}})", OstrelError::backend("slow down", true)},
        {R"({"type":"error","error":{"type":"api_error","message":"oops"}})", OstrelError::backend("oops", true)},
        {R"({"type":"error","error":{"type":"invalid_request_error","message":"bad"}})", OstrelError::backend("bad", false)},
        {R"({"type":"error","error":{"type":"overloaded_error"}})", OstrelError::backend("error", true)},
        {R"({"type":"ping"})", std::nullopt},
        {R"(not json)", std::nullopt},
        {R"({"index":0})", std::nullopt},
        {R"([1,2])", std::nullopt},
    };
    for (const auto& c : cases) {
        AnthropicStreamParser parser;
        auto events = parser.feed(c.payload);
        if (c.error) {
            ASSERT_FALSE(events.ok()) << c.payload;
            EXPECT_EQ(events.error(), *c.error);
        } else {
            ASSERT_TRUE(events.ok()) << c.payload;
            EXPECT_TRUE(events->empty()) << c.payload;
        }
    }
}

TEST(AnthropicStreamParser, FinishOrdersBlocksAndMapsReasons)
{
    AnthropicStreamParser empty;
    EXPECT_EQ(empty.finish(), (std::vector<ChatEvent>{ChatEvent::usage(0, 0, 0), ChatEvent::finished("end_turn")}));
    AnthropicStreamParser forced(true);
    EXPECT_EQ(forced.finish(), (std::vector<ChatEvent>{ChatEvent::usage(0, 0, 0), ChatEvent::finished("stop")}));

    AnthropicStreamParser parser;
    for (const char* payload : {
             R"({"type":"content_block_start","index":1,"content_block":{"type":"text","text":"b"}})",
             R"({"type":"content_block_start","index":0,"content_block":{"type":"text","text":"a"}})",
             R"({"type":"content_block_delta","index":5,"delta":{"type":"text_delta","text":""}})",
             R"({"type":"content_block_stop","index":9})",
             R"({"type":"message_delta","delta":{"stop_reason":"max_tokens"},"usage":{"output_tokens":3}})",
             R"({"type":"message_delta","delta":{"stop_reason":null},"usage":{"output_tokens":2.5}})",
             R"({"type":"tool_use_tool","index":0})",
         })
        ASSERT_TRUE(parser.feed(payload).ok());
    JSONArray blocks{JSONObject{{"type", "text"}, {"text", "a"}}, JSONObject{{"type", "text"}, {"text", "b"}},
                     JSONObject{{"text", ""}}};
    EXPECT_EQ(parser.finish(), (std::vector<ChatEvent>{ChatEvent::providerContent(blocks), ChatEvent::usage(0, 3, 0),
                                                       ChatEvent::finished("length")}));
}
