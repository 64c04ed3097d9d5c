// SPDX-License-Identifier: MIT
#include "LocalServers.h"

#include <OstrelMind/ChildServers.h>
#include <OstrelMind/MemoryPressure.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>

using namespace ostrel;
using namespace local;

namespace {

// Starts the stand-in from this test with the runtime's arguments. With `orphaned`, it is
// started by a short-lived middle process, so its parent is gone before this returns.
std::int32_t startStandIn(const fs::path& folder, const std::string& name, JSONObject script, bool orphaned)
{
    const fs::path modelFile = folder / (name + ".gguf");
    writeFile(modelFile, JSONValue(std::move(script)).text());
    writeFile(folder / (name + ".key"), LocalModelRuntime::randomKey());
    const auto port = LocalModelRuntime::freePort();
    const std::vector<std::string> args{standIn, "-m", modelFile.string(), "--host", "127.0.0.1", "--port",
                                        std::to_string(port.value_or(1)), "-c", "512", "-ngl", "0", "--jinja",
                                        "-np", "1", "--api-key-file", (folder / (name + ".key")).string(),
                                        "--no-webui", "--no-slots"};
    std::vector<char*> argv;
    for (const auto& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    int channel[2];
    if (::pipe(channel) != 0)
        return 0;
    const pid_t middle = ::fork();
    if (middle == 0) {
        ::close(channel[0]);
        const pid_t server = orphaned ? ::fork() : 0;
        if (server == 0) {
            const std::int32_t self = ::getpid();
            [[maybe_unused]] auto written = ::write(channel[1], &self, sizeof self);
            ::close(channel[1]);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::_exit(0);
    }
    ::close(channel[1]);
    std::int32_t pid = 0;
    [[maybe_unused]] auto got = ::read(channel[0], &pid, sizeof pid);
    ::close(channel[0]);
    if (orphaned)
        ::waitpid(middle, nullptr, 0);
    // Ready once it listens: its launch line is written just before.
    eventually([&] { return !lines(modelFile.string() + ".launches").empty() && LocalModelRuntime::isServer(pid); });
    return pid;
}

TEST(LocalServers, RandomKeysAreSixtyFourHexDigits)
{
    const std::string a = LocalModelRuntime::randomKey();
    const std::string b = LocalModelRuntime::randomKey();
    EXPECT_EQ(a.size(), 64u);
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(a, b);
}

TEST(LocalServers, ServerCandidatesInOrder)
{
    EXPECT_EQ(LocalModelRuntime::serverCandidates(URL::fileURL("/app/llama-server"), std::string("/a::/b")),
              (std::vector<std::string>{"/app/llama-server", "/home/linuxbrew/.linuxbrew/bin/llama-server",
                                        "/usr/local/bin/llama-server", "/a/llama-server", "/b/llama-server"}));
    EXPECT_EQ(LocalModelRuntime::serverCandidates(std::nullopt, std::nullopt),
              (std::vector<std::string>{"/home/linuxbrew/.linuxbrew/bin/llama-server", "/usr/local/bin/llama-server"}));
}

TEST(LocalServers, TheInstalledCopyLivesInTheProgramsOwnLibraryFolder)
{
    struct Case {
        std::string program;
        std::string expected;
    };
    for (const Case& c : {Case{"/usr/bin/PELMORA", "/usr/lib/pelmora/llama-server"},
                          Case{"/opt/pelmora/bin/PELMORA", "/opt/pelmora/lib/pelmora/llama-server"},
                          Case{"/tmp/stage/usr/bin/PELMORA", "/tmp/stage/usr/lib/pelmora/llama-server"}})
        EXPECT_EQ(LocalModelRuntime::shippedServer(c.program), c.expected) << c.program;
}

TEST(LocalServers, TheBuiltCopyLivesInTheCacheFolderOfItsVersion)
{
    const std::string tail = "/PELMORA/llama-server/" + LocalModelRuntime::builtServerVersion() + "/llama-server";
    struct Case {
        std::optional<std::string> cacheHome;
        std::optional<std::string> home;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"/c", "/h", "/c" + tail},
        {std::nullopt, "/h", "/h/.cache" + tail},
        {"", "/h", "/h/.cache" + tail},
        {"relative/cache", "/h", "/h/.cache" + tail},
        {"/c", std::nullopt, "/c" + tail},
        {std::nullopt, std::nullopt, std::nullopt},
        {std::nullopt, "relative-home", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LocalModelRuntime::builtServer(c.cacheHome, c.home), c.expected)
            << c.cacheHome.value_or("(none)") << " " << c.home.value_or("(none)");
    EXPECT_FALSE(LocalModelRuntime::builtServerVersion().empty());
    EXPECT_EQ(LocalModelRuntime::serverCandidates(URL::fileURL("/app/llama-server"), std::string("/c" + tail),
                                                  std::string("/a")),
              (std::vector<std::string>{"/app/llama-server", "/c" + tail, "/home/linuxbrew/.linuxbrew/bin/llama-server",
                                        "/usr/local/bin/llama-server", "/a/llama-server"}));
}

// Sets an environment variable for one scope.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::string& value) : m_name(name)
    {
        if (const char* was = std::getenv(name))
            m_was = was;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedVariable()
    {
        if (m_was)
            ::setenv(m_name, m_was->c_str(), 1);
        else
            ::unsetenv(m_name);
    }

private:
    const char* m_name;
    std::optional<std::string> m_was;
};

TEST(LocalServers, FindServerTakesTheBuiltCopyOfItsOwnVersionOnly)
{
    if (fs::exists("/home/linuxbrew/.linuxbrew/bin/llama-server") || fs::exists("/usr/local/bin/llama-server"))
        GTEST_SKIP() << "a llama-server in a fixed place comes before the PATH";
    TempFolder temp;
    fs::create_directories(temp.path() / "bin");
    ScopedVariable path("PATH", (temp.path() / "bin").string());
    ScopedVariable cache("XDG_CACHE_HOME", (temp.path() / "cache").string());
    const fs::path releases = temp.path() / "cache" / "PELMORA" / "llama-server";

    // A copy of another release is not taken.
    fs::create_directories(releases / "0.0.1");
    fs::copy_file(standIn, releases / "0.0.1" / "llama-server");
    EXPECT_FALSE(LocalModelRuntime::findServer());

    const fs::path own = releases / LocalModelRuntime::builtServerVersion() / "llama-server";
    fs::create_directories(own.parent_path());
    fs::copy_file(standIn, own);
    auto found = LocalModelRuntime::findServer();
    ASSERT_TRUE(found);
    EXPECT_EQ(found->path(), own.string());

    // It comes before the PATH, after a copy the program is given.
    fs::copy_file(standIn, temp.path() / "bin" / "llama-server");
    EXPECT_EQ(LocalModelRuntime::findServer()->path(), own.string());
    EXPECT_EQ(LocalModelRuntime::findServer(URL::fileURL(standIn))->path(), standIn);
}

TEST(LocalServers, FindServerTakesAnExecutableCopy)
{
    TempFolder temp;
    const fs::path plain = temp.path() / "llama-server";
    writeFile(plain, "not a program");
    ::chmod(plain.c_str(), 0644);
    auto found = LocalModelRuntime::findServer(URL::fileURL(plain.string()));
    EXPECT_TRUE(!found || found->path() != plain.string());
    found = LocalModelRuntime::findServer(URL::fileURL(standIn));
    if (!fs::exists("/home/linuxbrew/.linuxbrew/bin/llama-server") && !fs::exists("/usr/local/bin/llama-server")) {
        ASSERT_TRUE(found);
        EXPECT_EQ(found->path(), standIn);
    }
}

TEST(LocalServers, FreePortCanBeBound)
{
    auto port = LocalModelRuntime::freePort();
    ASSERT_TRUE(port);
    EXPECT_GT(*port, 0);
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(*port));
    EXPECT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(s);
}

TEST(LocalServers, PidRecordsRead)
{
    struct Case {
        const char* text;
        std::optional<std::int32_t> pid;
        bool full;
    };
    const Case cases[] = {
        {" 4321 \n", 4321, false},         {"+4321", 4321, false},         {"-5", -5, false},
        {"4321\n100 200 300\n", 4321, true}, {"4321\nnot numbers", 4321, false}, {"abc", std::nullopt, false},
        {"", std::nullopt, false},         {"  \n ", std::nullopt, false}, {"99999999999", std::nullopt, false},
        {"12 34", std::nullopt, false},
    };
    for (const auto& c : cases) {
        auto record = ServerRecord::parse(c.text);
        ASSERT_EQ(record.has_value(), c.pid.has_value()) << c.text;
        if (!record)
            continue;
        EXPECT_EQ(record->pid, *c.pid) << c.text;
        EXPECT_EQ(record->started.has_value(), c.full) << c.text;
    }
    const ServerRecord full{7, 100, 8, 90};
    auto back = ServerRecord::parse(full.text());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->started, 100u);
    EXPECT_EQ(back->starter, 8);
    EXPECT_EQ(back->starterStarted, 90u);
}

TEST(LocalServers, RegistryInstallsItsExitHandlerOnce)
{
    for (std::int32_t pid = 900001; pid < 900011; ++pid)
        ChildServers::add(pid);
    EXPECT_EQ(ChildServers::installations(), 1u);
    EXPECT_TRUE(ChildServers::pids().contains(900005));
    for (std::int32_t pid = 900001; pid < 900011; ++pid)
        ChildServers::remove(pid);
    EXPECT_FALSE(ChildServers::pids().contains(900005));
}

TEST(LocalServers, OnlyLlamaServersAreServers)
{
    TempFolder temp;
    const std::int32_t pid = startStandIn(temp.path(), "s", {}, false);
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(LocalModelRuntime::isServer(pid));
    EXPECT_FALSE(LocalModelRuntime::isServer(::getpid()));
    EXPECT_FALSE(LocalModelRuntime::isServer(0));
    EXPECT_FALSE(LocalModelRuntime::isServer(-1));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    EXPECT_FALSE(LocalModelRuntime::isServer(pid));
}

TEST(LocalServers, EndWaitsForAGracefulExitAndForgets)
{
    TempFolder temp;
    base::ManualClock clock;
    QuickSleeper patient(clock, 200ms); // time enough for a busy machine to let the server exit
    const std::int32_t pid = startStandIn(temp.path(), "s", {}, false);
    const fs::path pidFile = temp.path() / "s.pid";
    writeFile(pidFile, std::to_string(pid) + "\n");
    ChildServers::add(pid);
    int status = 0;
    std::thread reaper([pid, &status] { ::waitpid(pid, &status, 0); });
    ::kill(pid, SIGTERM);
    LocalModelRuntime::end(pid, pidFile, patient);
    reaper.join();
    EXPECT_TRUE(WIFEXITED(status)) << "killed instead of ending by itself";
    EXPECT_FALSE(fs::exists(pidFile));
    EXPECT_FALSE(ChildServers::pids().contains(pid));
}

TEST(LocalServers, EndKillsAServerThatIgnoresTerm)
{
    TempFolder temp;
    auto time = std::make_shared<TestTime>();
    const std::int32_t pid = startStandIn(temp.path(), "s", {{"ignoreTerm", true}}, false);
    const fs::path pidFile = temp.path() / "s.pid";
    writeFile(pidFile, std::to_string(pid));
    ::kill(pid, SIGTERM);
    const auto before = time->clock.monotonic();
    LocalModelRuntime::end(pid, pidFile, time->pause);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_GE(time->clock.monotonic() - before, 3s);
    EXPECT_FALSE(fs::exists(pidFile));
}

TEST(LocalServers, ForgetLeavesANewerLaunchsFile)
{
    TempFolder temp;
    const fs::path pidFile = temp.path() / "m.pid";
    writeFile(pidFile, "4242\n");
    LocalModelRuntime::forget(4141, pidFile);
    EXPECT_TRUE(fs::exists(pidFile));
    LocalModelRuntime::forget(4242, pidFile);
    EXPECT_FALSE(fs::exists(pidFile));
    LocalModelRuntime::forget(4242, pidFile); // nothing left to remove
}

class Sweep : public ::testing::Test {
protected:
    Harness harness;
    fs::path pidFile(const std::string& name) const { return harness.models() / (name + ".pid"); }
};

TEST_F(Sweep, RemovesUnreadableAndForeignRecordsWithoutSignalling)
{
    writeFile(pidFile("letters"), "abc\n");
    writeFile(pidFile("empty"), "");
    writeFile(pidFile("gone"), "999999\n");
    fs::create_directories(pidFile("folder"));
    writeFile(harness.models() / "letters.key", "k");
    writeFile(harness.models() / "letters.log", "l");

    // A living process that is not a server, under a recorded id.
    const pid_t other = ::fork();
    if (other == 0) {
        ::pause();
        ::_exit(0);
    }
    writeFile(pidFile("reused"), std::to_string(other) + "\n");

    harness.runtime->cleanUpOrphans();
    for (const char* name : {"letters", "empty", "gone", "folder", "reused"})
        EXPECT_FALSE(fs::exists(pidFile(name))) << name;
    EXPECT_TRUE(fs::exists(harness.models() / "letters.key"));
    EXPECT_TRUE(fs::exists(harness.models() / "letters.log"));
    EXPECT_TRUE(alive(other));
    int status = 0;
    EXPECT_EQ(::waitpid(other, &status, WNOHANG), 0); // never signalled
    ::kill(other, SIGKILL);
    ::waitpid(other, nullptr, 0);
}

TEST_F(Sweep, EndsAnOrphanedServer)
{
    const std::int32_t pid = startStandIn(harness.temp.path(), "orphan", {}, true);
    ASSERT_TRUE(LocalModelRuntime::isServer(pid));
    auto facts = ProcessFacts::of(pid);
    ASSERT_TRUE(facts);
    writeFile(pidFile("orphan"), ServerRecord{pid, facts->started, 999998, 5}.text());
    harness.runtime->cleanUpOrphans();
    EXPECT_TRUE(eventually([&] { return !LocalModelRuntime::isServer(pid); }));
    EXPECT_TRUE(eventually([&] { return !fs::exists(pidFile("orphan")); }));
}

TEST_F(Sweep, ASameNumberedServerThatStartedAtAnotherTimeIsNotSignalled)
{
    const std::int32_t pid = startStandIn(harness.temp.path(), "other", {}, true);
    auto facts = ProcessFacts::of(pid);
    ASSERT_TRUE(facts);
    writeFile(pidFile("other"), ServerRecord{pid, facts->started + 1, 999998, 5}.text());
    writeFile(pidFile("bare"), std::to_string(pid) + "\n"); // no start recorded: cannot be told apart
    harness.runtime->cleanUpOrphans();
    EXPECT_FALSE(fs::exists(pidFile("other")));
    EXPECT_FALSE(fs::exists(pidFile("bare")));
    EXPECT_TRUE(LocalModelRuntime::isServer(pid));
    ::kill(pid, SIGKILL);
    eventually([&] { return !LocalModelRuntime::isServer(pid); });
}

TEST_F(Sweep, KeepsAServerWhoseProgramStillRuns)
{
    const LocalModel m = harness.model("kept");
    ASSERT_TRUE(harness.runtime->endpoint(m).ok());
    const std::int32_t pid = harness.pidOf("kept");
    harness.runtime->cleanUpOrphans();
    EXPECT_TRUE(fs::exists(pidFile("kept")));
    EXPECT_TRUE(LocalModelRuntime::isServer(pid));
    EXPECT_EQ(harness.runtime->loadedIDs(), std::set<std::string>{"local:kept"});
}

TEST(MemoryPressureLevels, ReadFromPressureStallFigures)
{
    using Level = KernelMemoryPressure::Level;
    const std::pair<const char*, Level> cases[] = {
        {"some avg10=0.00 avg60=0.00 avg300=0.00 total=0\nfull avg10=0.00 avg60=0.00 avg300=0.00 total=0\n",
         Level::normal},
        {"some avg10=12.50 avg60=3.00 avg300=1.00 total=9\nfull avg10=1.00 avg60=0.00 avg300=0.00 total=1\n",
         Level::warning},
        {"some avg10=40.00 avg60=3.00 avg300=1.00 total=9\nfull avg10=7.25 avg60=0.00 avg300=0.00 total=1\n",
         Level::critical},
        {"garbage", Level::normal},
        {"", Level::normal},
        {"some avg10=abc avg60=0.00\n", Level::normal},
    };
    for (auto [text, level] : cases)
        EXPECT_EQ(KernelMemoryPressure::level(text), level) << text;
}

TEST(MemoryPressureLevels, KernelSourceReportsEachRise)
{
    TempFolder temp;
    fs::create_directories(temp.path() / "proc/pressure");
    const fs::path file = temp.path() / "proc/pressure/memory";
    const std::string calm = "some avg10=0.00 avg60=0.00 avg300=0.00 total=0\nfull avg10=0.00 avg60=0.00 avg300=0.00 total=0\n";
    const std::string tight = "some avg10=30.00 avg60=0.00 avg300=0.00 total=0\nfull avg10=0.00 avg60=0.00 avg300=0.00 total=0\n";
    writeFile(file, calm);
    auto time = std::make_shared<TestTime>();
    KernelMemoryPressure source(temp.path(), 100ms, std::shared_ptr<Sleeper>(time, &time->pause));
    std::atomic<int> reports{0};
    auto subscription = source.watch([&] { ++reports; });
    writeFile(file, tight);
    EXPECT_TRUE(eventually([&] { return reports.load() == 1; }));
    writeFile(file, calm);
    std::this_thread::sleep_for(20ms);
    writeFile(file, tight);
    EXPECT_TRUE(eventually([&] { return reports.load() == 2; }));
    subscription.reset();
    writeFile(file, calm);
}

TEST(MemoryPressureLevels, ManualSourceCallsLiveWatchers)
{
    ManualMemoryPressure source;
    int calls = 0;
    auto first = source.watch([&] { ++calls; });
    auto second = source.watch([&] { calls += 10; });
    source.trigger();
    EXPECT_EQ(calls, 11);
    second.reset();
    source.trigger();
    EXPECT_EQ(calls, 12);
    EXPECT_EQ(source.watchers(), 1u);
}

} // namespace
