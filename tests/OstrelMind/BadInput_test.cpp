// SPDX-License-Identifier: MIT
// What both backends do with replies that go wrong on the wire.
#include "ProviderPeer.h"

#include <OstrelMind/AnthropicBackend.h>
#include <OstrelMind/AnthropicStreamParser.h>
#include <OstrelMind/OpenAICompatibleBackend.h>

#include <gtest/gtest.h>

using namespace ostrel;
using namespace peer;

namespace {

std::unique_ptr<ModelBackend> backend(const std::string& kind, const std::string& base,
                                      const std::string& apiKey = "sk-test")
{
    auto transport = std::make_shared<URLSessionTransport>();
    auto key = [apiKey] { return std::optional<std::string>(apiKey); };
    if (kind == "anthropic")
        return std::make_unique<AnthropicBackend>("anthropic", base, key, std::vector<ModelProfile>{}, transport);
    return std::make_unique<OpenAICompatibleBackend>("openai", base + "/v1", key, std::vector<ModelProfile>{},
                                                     OpenAICompatibleBackend::Features::standard(),
                                                     std::map<std::string, std::string>{}, true, transport);
}

std::string textEvent(const std::string& kind, const std::string& text)
{
    if (kind == "anthropic")
        return sse({{"content_block_delta",
                     R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":")" + text + R"("}})"}});
    return sse({{"", R"({"choices":[{"index":0,"delta":{"content":")" + text + R"("}}]})"}});
}

ChatRequest hello()
{
    ChatRequest request;
    request.messages = {ChatMessage::user("Hello")};
    request.maxTokens = 100;
    return request;
}

} // namespace

TEST(BadInput, RefusedAndBrokenRepliesEndTheStreamWithTheirErrors)
{
    for (const std::string kind : {"anthropic", "openai"}) {
        struct Case {
            Reply reply;
            std::vector<ChatEvent> events;
            OstrelError error;
        };
        const std::vector<Case> cases = {
            {Reply(204), {}, OstrelError::backend("204: HTTP 204", false)},
            {Reply(401, R"({"type":"error","error":{"type":"authentication_error","message":"invalid x-api-key"}})"),
             {},
             OstrelError::backend("the API key was refused (401): invalid x-api-key", false)},
            {Reply(404, "<!DOCTYPE html><html><head><title>Not Found</title></head><body>Nothing here</body></html>", "text/html"),
             {},
             OstrelError::backend("model or address not found: <!DOCTYPE html><html><head><title>Not Found</title></head><body>Nothing here</body></html>",
                                  false)},
            // The connection drops in the middle of the body: what came stays delivered.
            {Reply(200, textEvent(kind, "partial"), "text/event-stream", {}, false, true),
             {ChatEvent::text("partial")},
             OstrelError::unavailable("")},
        };
        for (const auto& c : cases) {
            ProviderPeer provider;
            provider.script({c.reply});
            RecordingSleeper sleeper;
            Wire::Pacing pacing;
            pacing.sleeper = &sleeper;
            Wire::Binding binding(pacing);
            auto result = drain(backend(kind, provider.url())->chat(hello(), "m"));
            EXPECT_EQ(result.events, c.events) << kind << " " << c.reply.status << "\n" << result.describe();
            ASSERT_FALSE(result.outcome.ok()) << kind << " " << c.reply.status;
            if (c.error.code() == OstrelError::Code::unavailable)
                EXPECT_EQ(result.outcome.error().code(), OstrelError::Code::unavailable) << result.describe();
            else
                EXPECT_EQ(result.outcome.error(), c.error) << kind;
        }
    }
}

TEST(BadInput, AResetBeforeTheHeadIsUnavailableAfterOneMoreTry)
{
    for (const std::string kind : {"anthropic", "openai"}) {
        SilentCloser closer;
        RecordingSleeper sleeper;
        Wire::Pacing pacing;
        pacing.sleeper = &sleeper;
        Wire::Binding binding(pacing);
        auto result = drain(backend(kind, closer.url())->chat(hello(), "m"));
        ASSERT_FALSE(result.outcome.ok());
        EXPECT_EQ(result.outcome.error().code(), OstrelError::Code::unavailable) << result.describe();
        EXPECT_TRUE(result.events.empty());
        EXPECT_EQ(closer.accepted(), 2) << kind;
    }
}

TEST(BadInput, ToolArgumentsThatAreNotJSONStillArriveAsWritten)
{
    AnthropicStreamParser parser;
    for (const char* payload : {
             R"({"type":"content_block_start","index":0,"content_block":{"type":"tool_use","id":"toolu_1","name":"files__read_text","input":{}}})",
             R"({"type":"content_block_delta","index":0,"delta":{"type":"input_json_delta","partial_json":"{\"path\": "}})",
         })
        ASSERT_TRUE(parser.feed(payload).value().empty());
    auto stop = parser.feed(R"({"type":"content_block_stop","index":0})");
    ASSERT_TRUE(stop.ok());
    EXPECT_EQ(*stop, std::vector<ChatEvent>{ChatEvent::toolCall({"toolu_1", "files__read_text", "{\"path\": "})});
    // The block kept for the next turn holds an empty input instead.
    EXPECT_EQ(parser.finish().front(),
              ChatEvent::providerContent(JSONArray{JSONObject{
                  {"type", "tool_use"}, {"id", "toolu_1"}, {"name", "files__read_text"}, {"input", JSONObject{}}}}));
    // Sent back, arguments that are not JSON become an empty input.
    ChatMessage turn(ChatMessage::Role::assistant, "", {{"toolu_1", "files__read_text", "{\"path\": "}});
    EXPECT_EQ(JSONValue(AnthropicBackend::messages({turn})).text(),
              R"([{"content":[{"id":"toolu_1","input":{},"name":"files__read_text","type":"tool_use"}],"role":"assistant"}])");
}

// Providers echo the key they refused, and not every key looks like one the redactor knows.
TEST(BadInput, AnEchoedKeyNeverReachesTheMessage)
{
    const std::string key = "xai-Qm4Tz8Lw2Nc6Rv0Kp5Hs9Jd3Fb7Gy1";
    for (const std::string kind : {"anthropic", "openai"}) {
        const std::string echo = "Incorrect API key provided: " + key + ".";
        const std::string midStream =
            kind == "anthropic"
                ? sse({{"error", R"({"type":"error","error":{"type":"authentication_error","message":")" + echo + R"("}})"}})
                : sse({{"", R"({"error":{"message":")" + echo + R"("}})"}});
        for (const Reply& reply : {Reply(401, R"({"error":{"message":")" + echo + R"("}})", "application/json"),
                                   Reply(403, "<html><body>" + echo + "</body></html>", "text/html"),
                                   Reply(200, midStream)}) {
            ProviderPeer provider;
            provider.script({reply});
            auto result = drain(backend(kind, provider.url(), key)->chat(hello(), "m"));
            ASSERT_FALSE(result.outcome.ok()) << kind;
            const OstrelError& error = result.outcome.error();
            EXPECT_EQ(error.code(), OstrelError::Code::backend) << kind;
            EXPECT_EQ(error.description().find("Qm4Tz8Lw2Nc6"), std::string::npos) << kind << ": " << error.description();
            EXPECT_NE(error.description().find("Incorrect API key provided: [redacted"), std::string::npos)
                << kind << ": " << error.description();
            // The key did go out, so the echo is of what was sent.
            EXPECT_FALSE(provider.requests().empty());
        }
    }
}

// The key the request sent is masked before the provider's text is cut, whatever its length,
// and also where the provider's own echo broke it off.
TEST(BadInput, TheSentKeyIsMaskedBeforeAnyCutWhateverItsLength)
{
    const std::string longKey = "Qm4Tz8Lw2Nc6Rv0Kp5Hs9Jd3Fb7Gy1Xa";
    struct Case {
        std::string key;
        std::string echo;
        std::vector<std::string> hidden; // pieces of the key that must not show
    };
    const std::vector<Case> cases = {
        // The key straddles the 300-character cut of the detail.
        {longKey, std::string(285, '.') + " key " + longKey + " refused", {longKey.substr(0, 6), longKey.substr(6, 6)}},
        // The provider cut its own echo short.
        {longKey, "Incorrect API key provided: " + longKey.substr(0, 11), {longKey.substr(0, 11)}},
        // A local server's short key.
        {"k9Zq2", "bad key k9Zq2 for this server", {"k9Zq2"}},
        // Too short to tell from words: the whole detail goes.
        {"zq", "no such key: zq", {"zq", "no such key"}},
    };
    for (const std::string kind : {"anthropic", "openai"}) {
        for (const auto& c : cases) {
            const std::string midStream =
                kind == "anthropic"
                    ? sse({{"error", R"({"type":"error","error":{"type":"authentication_error","message":")" + c.echo + R"("}})"}})
                    : sse({{"", R"({"error":{"message":")" + c.echo + R"("}})"}});
            for (const Reply& reply : {Reply(401, R"({"error":{"message":")" + c.echo + R"("}})", "application/json"),
                                       Reply(200, midStream)}) {
                ProviderPeer provider;
                provider.script({reply});
                auto result = drain(backend(kind, provider.url(), c.key)->chat(hello(), "m"));
                ASSERT_FALSE(result.outcome.ok()) << kind;
                const std::string message = result.outcome.error().description();
                for (const auto& piece : c.hidden)
                    EXPECT_EQ(message.find(piece), std::string::npos) << kind << " " << reply.status << ": " << message;
                EXPECT_NE(message.find("[redacted"), std::string::npos) << kind << ": " << message;
            }
        }
    }
}
