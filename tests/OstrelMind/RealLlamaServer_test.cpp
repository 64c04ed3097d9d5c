// SPDX-License-Identifier: MIT
// The local model runtime and its backend against a real llama-server: the copy that
// scripts/get-llama-server built (scripts/test builds it first), serving a tiny model with random
// weights that tiny_gguf.py writes with the GGUF writer of the same source. Everything stays on
// 127.0.0.1; the waits are real, since the server is a real program loading a real file.
#include "LocalServers.h"
#include "ProviderPeer.h"

#include <OstrelMind/LlamaCppBackend.h>

#include <Base/ChildProcess.h>
#include <Base/HttpClient.h>

#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <string>

using namespace ostrel;
using namespace local;

namespace {

// The server and the GGUF writer beside it, or why there are none.
struct Tools {
    std::string server;
    fs::path writer;
    std::string missing;
};

Tools findTools()
{
    const auto variable = [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    };
    const auto built = LocalModelRuntime::builtServer(variable("XDG_CACHE_HOME"), variable("HOME"));
    if (!built || ::access(built->c_str(), X_OK) != 0)
        return {{}, {}, "no llama-server " + LocalModelRuntime::builtServerVersion() + " in " + built.value_or("the cache") +
                            "; scripts/get-llama-server builds it"};
    const fs::path writer = fs::path(*built).parent_path() / "gguf-py";
    if (!fs::exists(writer / "gguf" / "__init__.py"))
        return {{}, {}, "no GGUF writer beside " + *built};
    return {*built, writer, {}};
}

ChatRequest shortChat(int tokens)
{
    ChatRequest request;
    request.messages = {ChatMessage::system("Be brief."), ChatMessage::user("Say something.")};
    request.maxTokens = tokens;
    return request;
}

std::string textOf(const peer::Drained& drained, std::size_t* pieces = nullptr)
{
    std::string text;
    std::size_t count = 0;
    for (const auto& event : drained.events)
        if (const auto* piece = event.as<ChatEvent::Text>()) {
            text += piece->text;
            ++count;
        }
    if (pieces)
        *pieces = count;
    return text;
}

class RealLlamaServer : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        tools = new Tools(findTools());
        if (!tools->missing.empty())
            return;
        folder = new TempFolder();
        const fs::path model = folder->path() / "tiny.gguf";
        base::ChildProcess python({"/usr/bin/python3", TINY_GGUF_SCRIPT, model.string()});
        python.environment = std::vector<std::string>{"PYTHONPATH=" + tools->writer.string(), "PATH=/usr/bin:/bin"};
        python.mergeStandardError = true;
        python.timeLimit = std::chrono::minutes(2);
        auto ran = python.run();
        if (!ran.ok() || !ran->succeeded() || !fs::exists(model))
            tools->missing = "the tiny model could not be written: " +
                             (ran.ok() ? ran->standardOutput : ran.error().description);
    }

    static void TearDownTestSuite()
    {
        delete folder;
        folder = nullptr;
        delete tools;
        tools = nullptr;
    }

    void SetUp() override
    {
        if (tools->missing.empty())
            return;
        // scripts/test builds the server first and asks for these tests to run.
        if (const char* required = std::getenv("PELMORA_REQUIRE_LLAMA_SERVER"); required && *required == '1')
            FAIL() << tools->missing;
        GTEST_SKIP() << tools->missing;
    }

    static fs::path tinyModel() { return folder->path() / "tiny.gguf"; }

    // A runtime on real time over a folder of this test's own.
    std::shared_ptr<LocalModelRuntime> makeRuntime()
    {
        LocalModelRuntime::Configuration configuration{URL::fileURL(tools->server),
                                                       URL::fileURL((own.path() / "models").string()), 300s, 0, 1};
        return std::make_shared<LocalModelRuntime>(configuration, pulse, LocalModelRuntime::Host{});
    }

    static LocalModel model(const fs::path& file, std::string id = "tiny")
    {
        return LocalModel(std::move(id), "Tiny", URL::fileURL(file.string()), 512, 0.1, 0.1, 10, false);
    }

    std::int32_t pidOf(const std::string& id) const
    {
        const std::string text = readFile(own.path() / "models" / (id + ".pid"));
        return text.empty() ? 0 : std::stoi(text);
    }

    std::vector<std::string> published()
    {
        std::vector<std::string> seen;
        while (auto event = events.tryNext())
            seen.push_back(event->topic.rawValue() + " " + event->payload["model"].text());
        return seen;
    }

    static Tools* tools;
    static TempFolder* folder;
    TempFolder own;
    std::shared_ptr<Pulse> pulse = std::make_shared<Pulse>();
    EventStream<Pulse::Event> events = pulse->events(std::nullopt, std::string("model."));
};

Tools* RealLlamaServer::tools = nullptr;
TempFolder* RealLlamaServer::folder = nullptr;

TEST_F(RealLlamaServer, StartsAnswersHealthChatsStreamingFillsAndStops)
{
    auto runtime = makeRuntime();
    const LocalModel tiny = model(tinyModel());
    LlamaCppBackend backend(runtime, {tiny}, std::make_shared<URLSessionTransport>());

    auto endpoint = runtime->endpoint(tiny);
    ASSERT_TRUE(endpoint.ok()) << endpoint.error().description();
    EXPECT_EQ(runtime->loadedIDs(), std::set<std::string>{"local:tiny"});
    const std::int32_t pid = pidOf("tiny");
    ASSERT_TRUE(alive(pid));
    EXPECT_EQ(commandLine(pid).at(0), tools->server);

    // The server's own health check, and its key: a request without it is refused.
    const std::string root = endpoint->base.substr(0, endpoint->base.size() - std::string("/v1").size());
    EXPECT_TRUE(root.starts_with("http://127.0.0.1:")) << root;
    base::HttpRequest health(root + "/health");
    health.headers = {{"Authorization", "Bearer " + endpoint->key}};
    auto healthy = base::HttpClient().fetch(health);
    ASSERT_TRUE(healthy.ok());
    EXPECT_EQ(healthy->head.status, 200) << healthy->body;
    base::HttpRequest keyless(endpoint->base + "/chat/completions", base::HttpMethod::post);
    keyless.headers = {{"Content-Type", "application/json"}};
    keyless.body = R"({"messages":[{"role":"user","content":"hi"}],"max_tokens":1})";
    auto refused = base::HttpClient().fetch(keyless);
    ASSERT_TRUE(refused.ok());
    EXPECT_EQ(refused->head.status, 401) << refused->body;

    // A streamed chat: the text comes in pieces, then the usage and the end at the token limit.
    auto drained = peer::drain(backend.chat(shortChat(6), "tiny"));
    ASSERT_TRUE(drained.outcome.ok()) << drained.describe();
    std::size_t pieces = 0;
    const std::string said = textOf(drained, &pieces);
    EXPECT_GE(pieces, 2u) << drained.describe();
    EXPECT_NE(said.find("ok"), std::string::npos) << drained.describe();
    ASSERT_GE(drained.events.size(), 2u);
    const auto* usage = drained.events[drained.events.size() - 2].as<ChatEvent::Usage>();
    ASSERT_NE(usage, nullptr) << drained.describe();
    EXPECT_GT(usage->input, 0);
    EXPECT_EQ(usage->output, 6);
    EXPECT_EQ(drained.events.back(), ChatEvent::finished("length")) << drained.describe();

    // A fill between a prefix and a suffix, through the server's /infill.
    auto filled = backend.infill(InfillRequest{"def add(a, b):\n", "\n", 4, true}, "tiny");
    ASSERT_TRUE(filled.ok()) << filled.error().description();
    EXPECT_NE(filled->find("ok"), std::string::npos) << *filled;

    // Both went to the one server.
    EXPECT_EQ(pidOf("tiny"), pid);
    runtime->unload("tiny");
    EXPECT_TRUE(runtime->loadedIDs().empty());
    EXPECT_TRUE(eventually([&] { return !alive(pid); }));
    // The record goes once the server has ended, off the caller's thread.
    EXPECT_TRUE(eventually([&] { return !fs::exists(own.path() / "models" / "tiny.pid"); }));
    EXPECT_FALSE(fs::exists(own.path() / "models" / "tiny.key"));
    EXPECT_NE(readFile(own.path() / "models" / "tiny.log").find("127.0.0.1"), std::string::npos);
    EXPECT_EQ(published(), (std::vector<std::string>{"model.loaded \"local:tiny\"", "model.unloaded \"local:tiny\""}));
}

TEST_F(RealLlamaServer, AServerThatCrashedIsStartedAgainForTheNextChat)
{
    auto runtime = makeRuntime();
    const LocalModel tiny = model(tinyModel());
    LlamaCppBackend backend(runtime, {tiny}, std::make_shared<URLSessionTransport>());
    ASSERT_TRUE(peer::drain(backend.chat(shortChat(2), "tiny")).outcome.ok());
    const std::int32_t first = pidOf("tiny");
    ASSERT_TRUE(alive(first));

    ASSERT_EQ(::kill(first, SIGKILL), 0);
    // Gone for good: once the runtime has seen it end, the idle watch's pass forgets it though it
    // was used a moment ago.
    EXPECT_TRUE(eventually([&] {
        runtime->unloadIdle(std::chrono::hours(1));
        return runtime->loadedIDs().empty();
    }));
    EXPECT_FALSE(alive(first));

    auto again = peer::drain(backend.chat(shortChat(2), "tiny"));
    ASSERT_TRUE(again.outcome.ok()) << again.describe();
    EXPECT_NE(textOf(again).find("ok"), std::string::npos) << again.describe();
    const std::int32_t second = pidOf("tiny");
    EXPECT_NE(second, first);
    EXPECT_TRUE(alive(second));
    runtime->unload();
    EXPECT_TRUE(eventually([&] { return !alive(second); }));
}

TEST_F(RealLlamaServer, AFileThatIsNotGGUFFailsWithTheServersWords)
{
    auto runtime = makeRuntime();
    const fs::path file = own.path() / "notes.gguf";
    writeFile(file, "These are notes, not a model.\n");
    const LocalModel notes = model(file, "notes");
    LlamaCppBackend backend(runtime, {notes}, std::make_shared<URLSessionTransport>());

    auto drained = peer::drain(backend.chat(shortChat(2), "notes"));
    ASSERT_FALSE(drained.outcome.ok());
    const OstrelError& error = drained.outcome.error();
    EXPECT_EQ(error.code(), OstrelError::Code::unavailable);
    EXPECT_NE(error.text().find("the local model server stopped while loading Tiny"), std::string::npos)
        << error.description();
    // The end of the server's own log says why. Its logger writes from a thread of its own and
    // now and then loses the last line at the exit, so the line before it counts too.
    EXPECT_TRUE(error.text().find("failed to load model") != std::string::npos ||
                error.text().find("invalid magic") != std::string::npos)
        << error.description();
    EXPECT_TRUE(runtime->loadedIDs().empty());
    EXPECT_FALSE(fs::exists(own.path() / "models" / "notes.pid"));
    EXPECT_TRUE(published().empty());
}

} // namespace
