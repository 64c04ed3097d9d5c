// SPDX-License-Identifier: MIT
#include "ProviderPeer.h"

#include <OstrelMind/AnthropicBackend.h>
#include <OstrelMind/Wire.h>

#include <gtest/gtest.h>

using namespace ostrel;
using namespace peer;
using namespace std::chrono_literals;

namespace {

base::HttpRequest post(const std::string& url)
{
    base::HttpRequest request(url, base::HttpMethod::post);
    request.body = "{}";
    return request;
}

std::vector<std::string> readAll(EventStream<std::string>& lines)
{
    std::vector<std::string> out;
    while (auto line = lines.next())
        out.push_back(*line);
    return out;
}

struct Opened {
    Result<EventStream<std::string>> lines;
    std::vector<std::chrono::milliseconds> delays;
    std::size_t sent = 0;
};

Opened openWith(std::vector<Reply> replies, std::optional<Wire::Delays> backoff = std::nullopt)
{
    ProviderPeer provider;
    provider.script(std::move(replies));
    RecordingSleeper sleeper;
    Wire::Pacing pacing;
    pacing.sleeper = &sleeper;
    if (backoff)
        pacing.backoff = *backoff;
    Wire::Binding binding(pacing);
    URLSessionTransport transport;
    auto lines = Wire::open(post(provider.url("/v1/chat")), transport);
    return {std::move(lines), sleeper.delays(), provider.requests().size()};
}

} // namespace

TEST(URLSessionTransport, SplitsLinesAtEveryEndAndDropsEmptyOnes)
{
    const std::string body = "event: a\r\ndata: 1\r\n\r\n\n\ndata: 2\rdata: 3\n\rdata: caf\xC3\xA9 \xFF!\r\n\r\ndata: last";
    const std::vector<std::string> expected = {"event: a", "data: 1", "data: 2", "data: 3", "data: café \xEF\xBF\xBD!",
                                               "data: last"};
    for (std::vector<std::size_t> pieces : {std::vector<std::size_t>{1}, {2}, {3, 5}, {}}) {
        ProviderPeer provider;
        provider.script({Reply(200, body, "text/event-stream", pieces)});
        URLSessionTransport transport;
        auto reply = transport.lines(post(provider.url()), {});
        ASSERT_TRUE(reply.ok());
        EXPECT_EQ(reply->status, 200);
        EXPECT_EQ(readAll(reply->lines), expected);
        EXPECT_TRUE(reply->lines.outcome().ok());
    }
}

TEST(URLSessionTransport, ALineOverTheCapEndsTheStreamWithABackendError)
{
    ProviderPeer provider;
    const std::string small = "data: small\n";
    provider.script({Reply(200, small + std::string(URLSessionTransport::defaultLineLimit + 1, 'a') + "\ndata: after\n",
                           "text/event-stream", {1 << 20})});
    URLSessionTransport transport;
    auto reply = transport.lines(post(provider.url()), {});
    ASSERT_TRUE(reply.ok());
    EXPECT_EQ(readAll(reply->lines), std::vector<std::string>{"data: small"});
    auto outcome = reply->lines.outcome();
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error(), OstrelError::backend("a line of the reply is longer than 16 MiB", false));

    // A line of exactly the cap still passes.
    URLSessionTransport tight(base::HttpClient(), 8);
    provider.script({Reply(200, "12345678\n123456789\n")});
    auto edge = tight.lines(post(provider.url()), {});
    ASSERT_TRUE(edge.ok());
    EXPECT_EQ(readAll(edge->lines), std::vector<std::string>{"12345678"});
    EXPECT_EQ(edge->lines.outcome().error().code(), OstrelError::Code::backend);
}

TEST(Wire, RefusedCallsBecomeBackendErrorsWithTheirRetries)
{
    const std::string html = "<html><body>" + std::string(9970, 'x') + "</body></html>";
    std::string htmlLines;
    for (std::size_t at = 0; at < html.size(); at += 100)
        htmlLines += html.substr(at, 100) + "\n";
    const std::string long350(350, 'm');
    struct Case {
        int status;
        std::string body;
        std::string message;
        bool retryable;
        std::vector<std::chrono::milliseconds> delays;
    };
    const std::vector<Case> cases = {
        {201, "", "201: HTTP 201", false, {}},
        {202, "accepted", "202: accepted", false, {}},
        {400, R"({"error":{"message":"bad key order"}})", "400: bad key order", false, {}},
        {400, R"({"error":{"message":"Failed to parse tool call arguments"}})",
         "the model wrote a tool call that isn't valid JSON", true, {}},
        {401, R"({"error":{"message":"invalid x-api-key","type":"authentication_error"}})",
         "the API key was refused (401): invalid x-api-key", false, {}},
        {403, R"({"error":"forbidden here"})", "the API key was refused (403): forbidden here", false, {}},
        {404, "", "model or address not found: HTTP 404", false, {}},
        {408, R"({"message":"too slow"})", "408: too slow", true, {}},
        {409, "{\"error\":{\"message\":\"" + long350 + "\"}}", "409: " + long350.substr(0, 300) + "\u2026", true, {}},
        {429, R"({"error":{"type":"rate_limit_error","message":"slow down"}})", "429: slow down", true, {1000ms, 3000ms}},
        {500, "boom", "500: boom", true, {300ms}},
        {502, "bad gateway", "502: bad gateway", true, {1000ms, 3000ms}},
        {503, htmlLines, "503: " + html.substr(0, 300), true, {1000ms, 3000ms}},
        {504, R"({"error":{"message":7}})", R"(504: {"error":{"message":7}})", true, {1000ms, 3000ms}},
        {529, R"({"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})", "529: Overloaded", true,
         {300ms}},
        {302, "moved", "302: moved", false, {}},
    };
    for (const auto& c : cases) {
        auto opened = openWith({Reply(c.status, c.body, "text/html")});
        ASSERT_FALSE(opened.lines.ok()) << c.status;
        EXPECT_EQ(opened.lines.error(), OstrelError::backend(c.message, c.retryable)) << c.status;
        EXPECT_EQ(opened.delays, c.delays) << c.status;
        EXPECT_EQ(opened.sent, c.delays.size() + 1) << c.status;
    }
}

TEST(Wire, BackoffBindingAndRecovery)
{
    // Bound to no delays: a rate limit is sent once.
    auto once = openWith({Reply(429, "limit")}, Wire::Delays{});
    EXPECT_EQ(once.sent, 1u);
    EXPECT_EQ(once.lines.error(), OstrelError::backend("429: limit", true));

    // A failure followed by success gives the lines of the success.
    auto recovered = openWith({Reply(503, "busy"), Reply(200, "data: ok\n")});
    ASSERT_TRUE(recovered.lines.ok());
    EXPECT_EQ(recovered.sent, 2u);
    EXPECT_EQ(recovered.delays, (std::vector<std::chrono::milliseconds>{1000ms}));
    EXPECT_EQ(readAll(*recovered.lines), std::vector<std::string>{"data: ok"});
}

TEST(Wire, ABackendCarriesItsCallersPacingIntoItsWorker)
{
    ProviderPeer provider;
    provider.script({Reply(429, R"({"error":{"message":"slow down"}})")});
    RecordingSleeper sleeper;
    Wire::Pacing pacing;
    pacing.sleeper = &sleeper;
    pacing.backoff = {5ms};
    Wire::Binding binding(pacing);
    AnthropicBackend backend("anthropic", provider.url(), [] { return std::optional<std::string>("k"); }, {},
                             std::make_shared<URLSessionTransport>());
    ChatRequest request;
    request.messages = {ChatMessage::user("hi")};
    auto result = drain(backend.chat(request, "m"));
    ASSERT_FALSE(result.outcome.ok());
    EXPECT_EQ(result.outcome.error(), OstrelError::backend("429: slow down", true));
    EXPECT_EQ(sleeper.delays(), std::vector<std::chrono::milliseconds>{5ms});
    EXPECT_EQ(provider.requests().size(), 2u);
}

TEST(Wire, ProviderTextIsRedactedBeforeItReachesTheMessage)
{
    const std::string key = "sk-proj-Zq7mXv2Lp9Rt4Wn8Ks1Hd6Yf3Jc5Bg0Ae";
    for (const std::string& body : {R"({"error":{"message":"Incorrect API key provided: )" + key + R"("}})",
                                    "<html>Invalid key " + key + "</html>"}) {
        auto opened = openWith({Reply(401, body, "text/html")});
        ASSERT_FALSE(opened.lines.ok());
        const std::string& message = opened.lines.error().text();
        EXPECT_TRUE(message.starts_with("the API key was refused (401): ")) << message;
        EXPECT_EQ(message.find("Zq7mXv2Lp9Rt4Wn8"), std::string::npos) << message;
        EXPECT_NE(message.find("[redacted"), std::string::npos) << message;
    }
}

TEST(Wire, AConnectionResetBeforeTheHeadIsTriedOnceMore)
{
    SilentCloser closer;
    RecordingSleeper sleeper;
    Wire::Pacing pacing;
    pacing.sleeper = &sleeper;
    Wire::Binding binding(pacing);
    URLSessionTransport transport;
    auto lines = Wire::open(post(closer.url("/v1/messages")), transport);
    ASSERT_FALSE(lines.ok());
    EXPECT_EQ(lines.error().code(), OstrelError::Code::unavailable) << lines.error().description();
    EXPECT_EQ(closer.accepted(), 2);
    EXPECT_EQ(sleeper.delays(), std::vector<std::chrono::milliseconds>{200ms});
}

TEST(Wire, NoServerListeningIsUnavailableAndNotRetried)
{
    // A port held by a socket that never listens: connections are refused, and no other test
    // can take the port meanwhile.
    int holder = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ::getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length);
    const int port = ntohs(address.sin_port);
    RecordingSleeper sleeper;
    Wire::Pacing pacing;
    pacing.sleeper = &sleeper;
    Wire::Binding binding(pacing);
    URLSessionTransport transport;
    auto lines = Wire::open(post("http://127.0.0.1:" + std::to_string(port) + "/"), transport);
    ::close(holder);
    ASSERT_FALSE(lines.ok());
    EXPECT_EQ(lines.error().code(), OstrelError::Code::unavailable);
    EXPECT_TRUE(sleeper.delays().empty());
}

TEST(ProviderRefusal, ReadsBackWhatFailureWrote)
{
    struct Case {
        std::string message;
        std::optional<ProviderRefusal> refusal;
    };
    const std::vector<Case> cases = {
        {"the API key was refused (401): invalid x-api-key", ProviderRefusal{401, "invalid x-api-key"}},
        {"the API key was refused (403): a): b", ProviderRefusal{403, "a): b"}},
        {"the API key was refused (): x", std::nullopt},
        {"the API key was refused (abc): x", std::nullopt},
        {"model or address not found: HTTP 404", ProviderRefusal{404, "HTTP 404"}},
        {"429: slow down", ProviderRefusal{429, "slow down"}},
        {"100: continue", ProviderRefusal{100, "continue"}},
        {"599: x", ProviderRefusal{599, "x"}},
        {"600: x", std::nullopt},
        {"099: x", std::nullopt},
        {"abc: x", std::nullopt},
        {"500:", std::nullopt},
        {"the model wrote a tool call that isn't valid JSON", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProviderRefusal::from(c.message), c.refusal) << c.message;
}
