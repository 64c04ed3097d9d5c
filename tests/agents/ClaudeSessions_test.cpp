// SPDX-License-Identifier: MIT
#include "agents/AgentLog.h"
#include "agents/ClaudeSessions.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace pelmora;
using namespace std::chrono_literals;
namespace CS = pelmora::ClaudeSessions;

namespace {

std::optional<CS::Live> liveOf(const std::string& json, const std::string& file = "1.json") {
    const auto object = AgentLog::object(json);
    return object ? CS::live(*object, file) : std::nullopt;
}

const auto kAlways = [](std::int32_t, const std::optional<CS::ProcessStart>&) { return true; };

// A child process that waits to be ended, and the end of it.
class Child {
public:
    Child() : m_pid(::fork()) {
        if (m_pid == 0) {
            ::pause();
            ::_exit(0);
        }
    }
    ~Child() { end(); }
    void end() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
            m_pid = -m_pid;
        }
    }
    std::int32_t pid() const { return m_pid < 0 ? -m_pid : m_pid; }

private:
    pid_t m_pid;
};

} // namespace

TEST(ClaudeSessions, RecordsFromSessionFiles) {
    auto fromName = liveOf(R"({"sessionId":"abc"})", "4242.json");
    ASSERT_TRUE(fromName);
    EXPECT_EQ(fromName->pid, 4242);
    EXPECT_FALSE(liveOf(R"({"sessionId":"abc"})", "notes.json"));
    EXPECT_FALSE(liveOf(R"({"pid":0,"sessionId":"abc"})"));
    EXPECT_FALSE(liveOf(R"({"pid":-3,"sessionId":"abc"})"));
    EXPECT_FALSE(liveOf(R"({"pid":7,"sessionId":""})"));
    EXPECT_FALSE(liveOf(R"({"pid":7,"sessionId":"a","spare":true})"));
    EXPECT_TRUE(liveOf(R"({"pid":7,"sessionId":"a","spare":false})"));

    auto waiting = liveOf(R"({"pid":7,"sessionId":"a","status":"waiting","waitingFor":"permission prompt"})");
    EXPECT_TRUE(waiting->waiting());
    EXPECT_EQ(waiting->waitingFor, "permission prompt");
    auto busy = liveOf(R"({"pid":7,"sessionId":"a","status":"busy","waitingFor":"x"})");
    EXPECT_TRUE(busy->busy());
    EXPECT_FALSE(busy->waitingFor);
    auto capital = liveOf(R"({"pid":7,"sessionId":"a","status":"Busy"})");
    EXPECT_FALSE(capital->busy() || capital->waiting());

    auto named = liveOf(R"({"pid":7,"sessionId":"a","name":"","nameSource":"user"})");
    EXPECT_FALSE(named->name);
    EXPECT_TRUE(named->named);
    auto times = liveOf(R"({"pid":7,"sessionId":"a","startedAt":1797450315891,"statusUpdatedAt":"later","updatedAt":1797450427})");
    EXPECT_EQ(times->started, AgentDate{std::chrono::seconds{1'797'450'315}} + 891ms);
    EXPECT_EQ(times->statusSince, AgentDate{std::chrono::seconds{1'797'450'427}});
}

TEST(ClaudeSessions, RecordedStarts) {
    auto start = [](const char* json) { return CS::processStart(AgentLog::object(json)->find("procStart")); };
    EXPECT_EQ(start(R"({"procStart":"404705"})"), CS::ProcessStart(CS::BootTicks{404705}));
    EXPECT_EQ(start(R"({"procStart":"Tue Mar  3 09:15:02 2026"})"),
              CS::ProcessStart(*AgentTime::parseText("2026-03-03T09:15:02Z")));
    EXPECT_FALSE(start(R"({"procStart":404705})"));
    EXPECT_FALSE(start(R"({"procStart":"soon"})"));

    const AgentDate real{std::chrono::seconds{1'800'000'000}};
    EXPECT_TRUE(CS::sameStart(real + 3602s, real));
    EXPECT_TRUE(CS::sameStart(real - 1800s - 4s, real));
    EXPECT_FALSE(CS::sameStart(real + 3610s, real));
    EXPECT_FALSE(CS::sameStart(real + 27h, real));
}

TEST(ClaudeSessions, LivenessOfRealProcesses) {
    Child child;
    const base::SystemReader system;
    const auto process = system.process(child.pid());
    const auto boot = system.bootTime();
    ASSERT_TRUE(process && boot);
    // The start as the Linux program records it: clock ticks since boot.
    const CS::BootTicks ticks{static_cast<std::uint64_t>(
        std::llround(std::chrono::duration<double>(process->startTime - *boot).count() * ::sysconf(_SC_CLK_TCK)))};
    EXPECT_TRUE(CS::alive(child.pid(), std::nullopt));
    EXPECT_TRUE(CS::alive(child.pid(), CS::ProcessStart(ticks)));
    // The same pid with another start is a recycled process id.
    EXPECT_FALSE(CS::alive(child.pid(), CS::ProcessStart(CS::BootTicks{ticks.value + 1})));
    const auto started = CS::started(child.pid(), system);
    ASSERT_TRUE(started);
    EXPECT_TRUE(CS::alive(child.pid(), CS::ProcessStart(*started + 1h)));
    EXPECT_FALSE(CS::alive(child.pid(), CS::ProcessStart(*started + 1h + 10s)));
    const std::int32_t pid = child.pid();
    child.end();
    EXPECT_FALSE(CS::alive(pid, std::nullopt));
    // pid 1 belongs to another user when the tests do not run as root; it is kept either way.
    EXPECT_TRUE(CS::alive(1, std::nullopt));
}

TEST(ClaudeSessions, ReadingAFolder) {
    TempFolder dir;
    TempFolder::write(dir / "10.json", R"({"sessionId":"mine","pidDomain":"linux:me:pid:[1]"})");
    TempFolder::write(dir / "11.json", R"({"sessionId":"other","pidDomain":"linux:elsewhere:pid:[1]"})");
    TempFolder::write(dir / "12.json", R"({"sessionId":"mac","pidDomain":"darwin"})");
    TempFolder::write(dir / "13.json", R"({"sessionId":"none"})");
    TempFolder::write(dir / "14.JSON", R"({"sessionId":"upper"})");
    TempFolder::write(dir / "15.json", R"([1,2])");
    TempFolder::write(dir / "16.json", R"({"sessionId":"dead"})");
    auto ids = [&](const std::optional<std::string>& domain) {
        std::set<std::string> out;
        for (const auto& live : CS::read(dir.path(), [](std::int32_t pid, const auto&) { return pid != 16; }, domain))
            out.insert(live.sessionId);
        return out;
    };
    EXPECT_EQ(ids(std::string("linux:me:pid:[1]")), (std::set<std::string>{"mine", "none"}));
    EXPECT_EQ(ids(std::nullopt), (std::set<std::string>{"mine", "other", "none"}));
    EXPECT_TRUE(CS::read(dir / "missing", kAlways, std::nullopt).empty());
    EXPECT_EQ(CS::folders({"/h/.claude/projects", "/c/projects/"}),
              (std::vector<std::filesystem::path>{"/h/.claude/sessions", "/c/sessions"}));
    const auto& own = CS::ownPidDomain();
    ASSERT_TRUE(own);
    EXPECT_TRUE(own->starts_with("linux:"));
    EXPECT_NE(own->find(":pid:["), std::string::npos);
}

TEST(ClaudeSessions, OnlySmallRegularFilesAreRead) {
    // A pipe in the folder would block a plain read for ever; an oversized file is no session file.
    TempFolder dir;
    ASSERT_EQ(::mkfifo((dir / "20.json").c_str(), 0600), 0);
    TempFolder::write(dir / "21.json", R"({"sessionId":"huge","pad":")" + std::string(2 << 20, 'x') + "\"}");
    TempFolder::write(dir / "22.json", R"({"sessionId":"fine"})");
    std::set<std::string> ids;
    for (const auto& live : CS::read(dir.path(), kAlways, std::nullopt))
        ids.insert(live.sessionId);
    EXPECT_EQ(ids, (std::set<std::string>{"fine"}));
    EXPECT_FALSE(AgentLog::smallFile((dir / "20.json").string()));
    EXPECT_EQ(AgentLog::smallFile((dir / "22.json").string()), R"({"sessionId":"fine"})");
    EXPECT_FALSE(AgentLog::smallFile((dir / "missing.json").string()));
}

TEST(ClaudeSessions, RealSessionFiles) {
    const std::filesystem::path run = std::filesystem::path(PELMORA_TEST_DATA) / "claude-code/sessions/17-interactive";
    TempFolder dir;
    std::filesystem::copy_file(run / "27140.5.json", dir / "27140.json");
    std::optional<CS::ProcessStart> recorded;
    const auto found = CS::read(
        dir.path(),
        [&](std::int32_t pid, const auto& start) {
            recorded = start;
            return pid == 27140;
        },
        std::string("linux:3d1219c7c4c5404aaa1f6d2a48adfda4:pid:[4026531836]"));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].sessionId, "e57a591c-c72f-40ae-ab44-9f164cc32345");
    EXPECT_TRUE(found[0].waiting());
    EXPECT_EQ(found[0].waitingFor, "permission prompt");
    EXPECT_EQ(found[0].entrypoint, "cli");
    EXPECT_EQ(recorded, CS::ProcessStart(CS::BootTicks{404705}));
    // On this machine the recorded domain is another boot's: its pids mean nothing here.
    EXPECT_TRUE(CS::read(dir.path(), kAlways, CS::ownPidDomain()).empty());
}
