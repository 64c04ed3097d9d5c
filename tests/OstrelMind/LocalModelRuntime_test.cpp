// SPDX-License-Identifier: MIT
#include "LocalServers.h"

#include <OstrelMind/ChildServers.h>

#include <gtest/gtest.h>

#include <future>

using namespace ostrel;
using namespace local;

namespace {

TEST(LocalModelRuntime, StartsOneKeyedServerAndHandsItOut)
{
    Harness h;
    const LocalModel m = h.model("alpha");
    auto endpoint = h.runtime->endpoint(m);
    ASSERT_TRUE(endpoint.ok()) << endpoint.error().description();
    EXPECT_TRUE(endpoint->base.starts_with("http://127.0.0.1:"));
    EXPECT_TRUE(endpoint->base.ends_with("/v1"));
    EXPECT_EQ(endpoint->key.size(), 64u);
    EXPECT_EQ(h.runtime->loadedIDs(), std::set<std::string>{"local:alpha"});

    // Its files: the key alone, a private log, and the record of the process.
    EXPECT_EQ(readFile(h.file("alpha", ".key")), endpoint->key);
    EXPECT_EQ(modeOf(h.file("alpha", ".key")), 0600u);
    EXPECT_EQ(modeOf(h.file("alpha", ".log")), 0600u);
    EXPECT_NE(readFile(h.file("alpha", ".log")).find("server is listening"), std::string::npos);
    EXPECT_EQ(modeOf(h.models()), 0700u);
    auto record = ServerRecord::parse(readFile(h.file("alpha", ".pid")));
    ASSERT_TRUE(record && record->started);
    EXPECT_EQ(record->starter, ::getpid());
    EXPECT_TRUE(ChildServers::pids().contains(record->pid));

    const std::string port = endpoint->base.substr(17, endpoint->base.size() - 20);
    EXPECT_EQ(commandLine(record->pid),
              (std::vector<std::string>{standIn, "-m", m.file.path(), "--host", "127.0.0.1", "--port", port, "-c",
                                        "8192", "-ngl", "99", "--jinja", "-np", "1", "--api-key-file",
                                        h.file("alpha", ".key").string(), "--no-webui", "--no-slots"}));

    // Asked again, the running server is handed out.
    auto again = h.runtime->endpoint(m);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(*again, *endpoint);
    EXPECT_EQ(launches(m).size(), 1u);
    EXPECT_EQ(h.published(1), std::vector<std::string>{"model.loaded \"local:alpha\""});
}

TEST(LocalModelRuntime, ConcurrentCallersShareOneStart)
{
    Harness h;
    const LocalModel m = h.model("shared", {{"loadingMs", 300}});
    std::vector<std::future<Result<LocalModelRuntime::Endpoint>>> calls;
    for (int i = 0; i < 4; ++i)
        calls.push_back(std::async(std::launch::async, [&] { return h.runtime->endpoint(m); }));
    std::optional<LocalModelRuntime::Endpoint> first;
    for (auto& call : calls) {
        auto endpoint = call.get();
        ASSERT_TRUE(endpoint.ok()) << endpoint.error().description();
        if (!first)
            first = *endpoint;
        EXPECT_EQ(*endpoint, *first);
    }
    EXPECT_EQ(launches(m).size(), 1u);
}

TEST(LocalModelRuntime, ConcurrentCallersShareOneFailure)
{
    Harness h;
    const LocalModel m = h.model("broken", {{"exitWhileLoading", "error: bad magic\n"}});
    auto a = std::async(std::launch::async, [&] { return h.runtime->endpoint(m); });
    auto b = std::async(std::launch::async, [&] { return h.runtime->endpoint(m); });
    auto x = a.get();
    auto y = b.get();
    ASSERT_FALSE(x.ok());
    ASSERT_FALSE(y.ok());
    EXPECT_EQ(x.error(), y.error());
    EXPECT_LE(launches(m).size(), 2u); // one start, or a second caller that came after the first ended
}

TEST(LocalModelRuntime, MakesRoomByStoppingTheLeastRecentlyUsed)
{
    Harness h(1);
    const LocalModel a = h.model("a");
    const LocalModel b = h.model("b");
    ASSERT_TRUE(h.runtime->endpoint(a).ok());
    const std::int32_t pidA = h.pidOf("a");
    ASSERT_TRUE(h.runtime->endpoint(b).ok());
    EXPECT_EQ(h.published(3), (std::vector<std::string>{"model.loaded \"local:a\"", "model.unloaded \"local:a\"",
                                                        "model.loaded \"local:b\""}));
    EXPECT_FALSE(fs::exists(h.file("a", ".key")));
    EXPECT_TRUE(fs::exists(h.file("b", ".key")));
    EXPECT_EQ(h.runtime->loadedIDs(), std::set<std::string>{"local:b"});
    EXPECT_TRUE(eventually([&] { return !LocalModelRuntime::isServer(pidA); }));
    EXPECT_TRUE(eventually([&] { return !fs::exists(h.file("a", ".pid")); }));
}

TEST(LocalModelRuntime, TwoLoadedEvictsTheOldest)
{
    Harness h(2);
    const LocalModel a = h.model("a"), b = h.model("b"), c = h.model("c");
    ASSERT_TRUE(h.runtime->endpoint(a).ok());
    h.time->clock.advance(1s);
    ASSERT_TRUE(h.runtime->endpoint(b).ok());
    h.time->clock.advance(1s);
    h.runtime->touch("a");
    ASSERT_TRUE(h.runtime->endpoint(c).ok());
    EXPECT_EQ(h.runtime->loadedIDs(), (std::set<std::string>{"local:a", "local:c"}));
}

TEST(LocalModelRuntime, NoRoomAtAllStopsEveryServerFirst)
{
    Harness h(0);
    const LocalModel a = h.model("a"), b = h.model("b");
    ASSERT_TRUE(h.runtime->endpoint(a).ok());
    ASSERT_TRUE(h.runtime->endpoint(b).ok());
    EXPECT_EQ(h.runtime->loadedIDs(), std::set<std::string>{"local:b"});
    ASSERT_TRUE(h.runtime->endpoint(a).ok());
    EXPECT_EQ(h.runtime->loadedIDs(), std::set<std::string>{"local:a"});
}

TEST(LocalModelRuntime, RefusesModelsItCannotServe)
{
    Harness h(1, 300s, 10);
    const double limit = 0.6 * 10;
    struct Case {
        LocalModel model;
        std::string note;
    };
    LocalModel missing = h.model("missing");
    fs::remove(missing.file.path());
    LocalModel exact = missing;
    exact.memoryGB = limit; // exactly 60 % passes the memory check
    LocalModel large = h.model("large", {}, "", limit + 0.01);
    const Case cases[] = {
        {missing, "Model missing isn't downloaded"},
        {exact, "Model missing isn't downloaded"},
        {large, "Model large needs more memory than this computer has"},
    };
    for (const auto& c : cases) {
        auto endpoint = h.runtime->endpoint(c.model);
        ASSERT_FALSE(endpoint.ok());
        EXPECT_EQ(endpoint.error(), OstrelError::unavailable(c.note));
    }
    EXPECT_TRUE(launches(large).empty());
}

TEST(LocalModelRuntime, IdsThatCannotNameFilesAreRefused)
{
    Harness h;
    for (const char* id : {"../escape", ".hidden", "a/b", ""}) {
        LocalModel m = h.model("valid");
        m.id = id;
        auto endpoint = h.runtime->endpoint(m);
        ASSERT_FALSE(endpoint.ok()) << id;
        EXPECT_EQ(endpoint.error().code(), OstrelError::Code::unavailable) << id;
    }
    EXPECT_TRUE(launches(h.model("valid")).empty());
    EXPECT_FALSE(fs::exists(h.temp.path() / "escape.key"));
    EXPECT_TRUE(fs::is_empty(h.models()));
}

TEST(LocalModelRuntime, AServerThatExitsWhileLoadingIsQuoted)
{
    Harness h;
    const std::string prefix = "the local model server stopped while loading Model dies: ";

    const LocalModel brief = h.model("dies", {{"exitWhileLoading", "error: failed to load model\n"}});
    auto endpoint = h.runtime->endpoint(brief);
    ASSERT_FALSE(endpoint.ok());
    const std::string log = readFile(h.file("dies", ".log"));
    ASSERT_LT(log.size(), 400u);
    EXPECT_NE(log.find("error: failed to load model"), std::string::npos);
    EXPECT_EQ(endpoint.error(), OstrelError::unavailable(prefix + log)); // a short log whole
    EXPECT_FALSE(fs::exists(h.file("dies", ".key")));
    EXPECT_TRUE(eventually([&] { return !fs::exists(h.file("dies", ".pid")); }));

    const std::string longLog = std::string(300, 'x') + "\u00e9" + std::string(500, 'y') + "\n";
    const LocalModel chatty = h.model("dies", {{"exitWhileLoading", longLog}});
    endpoint = h.runtime->endpoint(chatty);
    ASSERT_FALSE(endpoint.ok());
    EXPECT_EQ(endpoint.error(), OstrelError::unavailable(prefix + std::string(399, 'y') + "\n"));
    EXPECT_TRUE(h.runtime->loadedIDs().empty());
}

TEST(LocalModelRuntime, APortClashIsRetriedOnce)
{
    Harness h;
    const LocalModel once = h.model("once", {{"clashes", 1}});
    auto endpoint = h.runtime->endpoint(once);
    ASSERT_TRUE(endpoint.ok()) << endpoint.error().description();
    const auto started = launches(once);
    ASSERT_EQ(started.size(), 2u);
    EXPECT_NE(started[0].substr(0, started[0].find(' ')), started[1].substr(0, started[1].find(' ')));

    const LocalModel twice = h.model("twice", {{"clashes", 2}});
    auto refused = h.runtime->endpoint(twice);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code(), OstrelError::Code::unavailable);
    EXPECT_NE(refused.error().text().find("Address already in use"), std::string::npos);
    EXPECT_EQ(launches(twice).size(), 2u);
}

TEST(LocalModelRuntime, NoHealthWithinTheLimitTimesOut)
{
    Harness h;
    const LocalModel m = h.model("slow", {{"neverReady", true}});
    const auto before = h.time->clock.monotonic();
    auto endpoint = h.runtime->endpoint(m);
    ASSERT_FALSE(endpoint.ok());
    EXPECT_EQ(endpoint.error(), OstrelError::timeout("loading Model slow"));
    EXPECT_GT(h.time->clock.monotonic() - before, LocalModelRuntime::loadLimit);
    auto started = launches(m);
    ASSERT_EQ(started.size(), 1u);
    const std::int32_t pid = std::stoi(started[0].substr(started[0].find(' ') + 1));
    EXPECT_TRUE(eventually([&] { return !LocalModelRuntime::isServer(pid); }));
    EXPECT_FALSE(fs::exists(h.file("slow", ".key")));
}

TEST(LocalModelRuntime, UnloadWhileStartingCancelsTheStart)
{
    Harness h;
    const LocalModel m = h.model("waiting", {{"neverReady", true}});
    auto call = std::async(std::launch::async, [&] { return h.runtime->endpoint(m); });
    ASSERT_TRUE(eventually([&] { return launches(m).size() == 1; }));
    h.runtime->unload();
    auto endpoint = call.get();
    ASSERT_FALSE(endpoint.ok());
    EXPECT_EQ(endpoint.error(), OstrelError::cancelled());
    const auto started = launches(m);
    const std::int32_t pid = std::stoi(started[0].substr(started[0].find(' ') + 1));
    EXPECT_TRUE(eventually([&] { return !LocalModelRuntime::isServer(pid); }));
    EXPECT_FALSE(fs::exists(h.file("waiting", ".key")));
    EXPECT_TRUE(h.runtime->loadedIDs().empty());
}

TEST(LocalModelRuntime, ACallerThatGivesUpLeavesTheStartGoing)
{
    Harness h;
    const LocalModel m = h.model("later", {{"loadingMs", 200}});
    std::stop_source stop;
    auto call = std::async(std::launch::async, [&] { return h.runtime->endpoint(m, stop.get_token()); });
    ASSERT_TRUE(eventually([&] { return launches(m).size() == 1; }));
    stop.request_stop();
    auto endpoint = call.get();
    ASSERT_FALSE(endpoint.ok());
    EXPECT_EQ(endpoint.error(), OstrelError::cancelled());
    EXPECT_TRUE(eventually([&] { return h.runtime->loadedIDs() == std::set<std::string>{"local:later"}; }));
}

TEST(LocalModelRuntime, IdleModelsAndEndedServersAreUnloaded)
{
    Harness h(2);
    const LocalModel a = h.model("a"), b = h.model("b");
    ASSERT_TRUE(h.runtime->endpoint(a).ok());
    ASSERT_TRUE(h.runtime->endpoint(b).ok());
    h.runtime->touch("a"); // loading b moved the clock by its pauses
    h.runtime->touch("b");
    h.time->clock.advance(299s);
    h.runtime->unloadIdle(300s);
    EXPECT_EQ(h.runtime->loadedIDs().size(), 2u);
    h.time->clock.advance(2s);
    h.runtime->touch("b");
    h.runtime->unloadIdle(300s);
    EXPECT_EQ(h.runtime->loadedIDs(), std::set<std::string>{"local:b"});

    // A server that died is dropped and announced.
    const std::int32_t pidB = h.pidOf("b");
    ::kill(pidB, SIGKILL);
    h.runtime->unloadIdle(300s); // may still see it running for a moment
    EXPECT_TRUE(eventually([&] {
        h.runtime->unloadIdle(300s);
        return h.runtime->loadedIDs().empty();
    }));
    EXPECT_EQ(h.published(4), (std::vector<std::string>{"model.loaded \"local:a\"", "model.loaded \"local:b\"",
                                                        "model.unloaded \"local:a\"", "model.unloaded \"local:b\""}));
}

TEST(LocalModelRuntime, ARestartedModelAfterItsServerDied)
{
    Harness h;
    const LocalModel m = h.model("phoenix");
    ASSERT_TRUE(h.runtime->endpoint(m).ok());
    const std::int32_t first = h.pidOf("phoenix");
    ::kill(first, SIGKILL);
    ASSERT_TRUE(eventually([&] { return !LocalModelRuntime::isServer(first); }));
    // Asked again, the ended server is dropped and a new one started.
    std::optional<Result<LocalModelRuntime::Endpoint>> endpoint;
    ASSERT_TRUE(eventually([&] {
        endpoint = h.runtime->endpoint(m);
        return launches(m).size() == 2;
    }));
    ASSERT_TRUE(endpoint->ok());
    EXPECT_NE(h.pidOf("phoenix"), first);
}

TEST(LocalModelRuntime, TheWatchRunsWhileModelsAreLoaded)
{
    Harness h(1, 300s);
    const LocalModel m = h.model("watched");
    EXPECT_FALSE(h.runtime->watching());
    ASSERT_TRUE(h.runtime->endpoint(m).ok());
    EXPECT_TRUE(h.runtime->watching());
    EXPECT_EQ(h.pressure->watchers(), 1u);

    // Its turns unload the model once it has been idle long enough.
    EXPECT_TRUE(eventually([&] {
        h.time->ticks.advance(LocalModelRuntime::watchTurn);
        return h.runtime->loadedIDs().empty();
    }));
    EXPECT_TRUE(eventually([&] { return !h.runtime->watching() && h.pressure->watchers() == 0; }));

    ASSERT_TRUE(h.runtime->endpoint(m).ok());
    EXPECT_TRUE(h.runtime->watching());
    EXPECT_EQ(h.pressure->watchers(), 1u);
}

TEST(LocalModelRuntime, MemoryPressureStopsEveryServer)
{
    Harness h(2);
    const LocalModel a = h.model("a"), b = h.model("b");
    ASSERT_TRUE(h.runtime->endpoint(a).ok());
    ASSERT_TRUE(h.runtime->endpoint(b).ok());
    h.pressure->trigger();
    EXPECT_TRUE(eventually([&] { return h.runtime->loadedIDs().empty(); }));
    auto seen = h.published(4);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "model.unloaded \"local:a\""), 1);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "model.unloaded \"local:b\""), 1);
    EXPECT_TRUE(eventually([&] { return !h.runtime->watching(); }));
}

TEST(LocalModelRuntime, AServerIgnoringTermIsKilled)
{
    Harness h;
    const LocalModel m = h.model("stubborn", {{"ignoreTerm", true}});
    ASSERT_TRUE(h.runtime->endpoint(m).ok());
    const std::int32_t pid = h.pidOf("stubborn");
    h.runtime->unload("stubborn");
    EXPECT_TRUE(eventually([&] { return !LocalModelRuntime::isServer(pid); }));
    EXPECT_TRUE(eventually([&] { return !fs::exists(h.file("stubborn", ".pid")); }));
    EXPECT_FALSE(ChildServers::pids().contains(pid));
}

TEST(LocalModelRuntime, AMissingProgramDoesNotStart)
{
    Harness h(1, 300s, 16, "/nonexistent/llama-server");
    auto endpoint = h.runtime->endpoint(h.model("m"));
    ASSERT_FALSE(endpoint.ok());
    EXPECT_EQ(endpoint.error(),
              OstrelError::unavailable("the local model server didn't start: No such file or directory"));
    EXPECT_FALSE(fs::exists(h.file("m", ".key")));
}

TEST(LocalModelRuntime, NoFreePortStartsNothing)
{
    Harness h(1, 300s, 16, standIn, [] { return std::optional<int>(); });
    const LocalModel m = h.model("portless");
    auto endpoint = h.runtime->endpoint(m);
    ASSERT_FALSE(endpoint.ok());
    EXPECT_EQ(endpoint.error(), OstrelError::unavailable("no free local port"));
    EXPECT_TRUE(launches(m).empty());
    EXPECT_FALSE(fs::exists(h.file("portless", ".key")));
    EXPECT_TRUE(h.runtime->loadedIDs().empty());
}

TEST(LocalModelRuntime, AnUnwritableFolderFailsWithTheFileError)
{
    Harness h;
    const LocalModel m = h.model("blocked");
    fs::create_directories(h.file("blocked", ".log")); // a folder where the log belongs
    writeFile(h.file("blocked", ".log") / "inside", "x");
    auto endpoint = h.runtime->endpoint(m);
    ASSERT_FALSE(endpoint.ok());
    EXPECT_EQ(endpoint.error().code(), OstrelError::Code::storage);
    EXPECT_FALSE(fs::exists(h.file("blocked", ".key")));
    EXPECT_TRUE(launches(m).empty());
}

} // namespace
