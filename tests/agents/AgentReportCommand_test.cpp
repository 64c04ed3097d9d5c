// SPDX-License-Identifier: MIT
// The real executable in its two agent modes, over a home folder written by the fixture writer.
#include "ClaudeFixture.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

extern char** environ;

using namespace pelmora;
using namespace std::chrono_literals;
using Object = ostrel::JSONObject;

namespace {

// The program run with a home folder; its standard output is read line by line.
class Program {
public:
    Program(const std::filesystem::path& home, std::vector<std::string> arguments) {
        int pipeEnds[2];
        if (::pipe(pipeEnds) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
        posix_spawn_file_actions_addclose(&actions, pipeEnds[1]);
        arguments.insert(arguments.begin(), std::string(PELMORA_BINARY_DIR) + "/bin/PELMORA");
        std::vector<char*> argv;
        for (auto& a : arguments)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> env = {"HOME=" + home.string(), "TZ=UTC", "PATH=/usr/bin:/bin", "QT_QPA_PLATFORM=offscreen"};
        std::vector<char*> envp;
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        if (::posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipeEnds[1]);
        m_out = ::fdopen(pipeEnds[0], "r");
    }
    ~Program() {
        if (m_out)
            std::fclose(m_out);
        if (m_pid > 0)
            ::waitpid(m_pid, nullptr, 0);
    }
    // The next line without its line feed; none at the end of the output.
    std::optional<std::string> line() {
        char buffer[8192];
        if (!m_out || !std::fgets(buffer, sizeof buffer, m_out))
            return std::nullopt;
        std::string text(buffer);
        if (text.ends_with('\n'))
            text.pop_back();
        return text;
    }
    int wait() {
        int status = 0;
        if (m_pid > 0 && ::waitpid(m_pid, &status, 0) == m_pid) {
            m_pid = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        return -1;
    }

private:
    pid_t m_pid = -1;
    std::FILE* m_out = nullptr;
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Ages become "N" and a leading time stamp "STAMP", the parts that move with the clock.
std::string masked(std::string line) {
    if (line.size() >= 20 && line[4] == '-' && line[10] == 'T' && line[19] == 'Z' && isDigit(line[0]))
        line.replace(0, 20, "STAMP");
    for (const char* marker : {"lastActive=", "working ", "since=", "last="}) {
        for (auto at = line.find(marker); at != std::string::npos; at = line.find(marker, at + 1)) {
            const std::size_t start = at + std::strlen(marker);
            std::size_t end = start;
            while (end < line.size() && isDigit(line[end]))
                ++end;
            if (end > start && end < line.size() && line[end] == 's')
                line.replace(start, end - start, "N");
        }
    }
    return line;
}

AgentDate wallNow() { return agentDate(std::chrono::system_clock::now()); }

} // namespace

TEST(AgentReportCommand, ReportOfAFixtureHome) {
    ClaudeFixture fixture;
    const AgentDate now = wallNow();
    const auto log = fixture.transcript("e2e-session-1");
    fixture.append(log, ClaudeFixture::user("Write the demo", now - 120s));
    fixture.append(log, ClaudeFixture::assistant(now - 100s, "tool_use", {100, 20, 3000, 400}, "m1", "r1"));
    fixture.append(log, ClaudeFixture::created("/work/proj/demo.txt", "a\nb", now - 90s, "u1"));
    fixture.session(::getpid(), Object{{"sessionId", "e2e-session-1"}, {"status", "busy"}, {"entrypoint", "cli"}});
    Program program(fixture.home(), {"--agent-report"});
    std::vector<std::string> lines;
    while (auto line = program.line())
        lines.push_back(masked(*line));
    EXPECT_EQ(program.wait(), 0);
    const std::string pid = std::to_string(::getpid());
    const std::vector<std::string> expected = {
        "claude: working=true runs=1 waiting=false model=Sonnet 4.5 effort=- surface=terminal",
        "  project=/work/proj lastActive=Ns ago",
        "  chat e2e-sess [working Ns] \"Write the demo\" proj \u00B7 terminal \u00B7 Sonnet 4.5 \u00B7 - \u00B7 pid " + pid,
        "  today: tokens=520 cache=3000 cost=0.00 sessions=1",
        "  code today: +2 -0 new=1 edited=0",
        "  week: tokens=520 code=+2 -0 new=1",
        "  terminal: tokens=520 cache=3000 model=Sonnet 4.5 code=+2 -0 new=1",
        "codex: not installed",
        "cursor: not installed",
        "opencode: not installed",
        "copilot: not installed",
        "ostrel: not installed",
    };
    ASSERT_EQ(lines.size(), expected.size() + 1);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.end() - 1), expected);
    EXPECT_TRUE(lines.back().starts_with("scanned in 0.") && lines.back().ends_with("s")) << lines.back();
}

TEST(AgentReportCommand, WatchSeesAFinishedRun) {
    ClaudeFixture fixture;
    const AgentDate now = wallNow();
    const auto log = fixture.transcript("e2e-watch");
    fixture.append(log, ClaudeFixture::user("Long task", now - 60s));
    // Two rounds: one at the start, the next 3 s later, before 3.5 s have passed.
    Program program(fixture.home(), {"--agent-watch", "3.5"});
    const auto first = program.line();
    ASSERT_TRUE(first);
    // No process named "claude" runs here, so the chat reads idle; its run is still followed.
    EXPECT_EQ(masked(*first), "STAMP claude: working=false runs=0 tokens=0 model=- chats=[e2e-wa:idle:-] since=- last=Ns ago");
    fixture.append(log, ClaudeFixture::assistant(now - 18s, "end_turn", {5, 5}, "m", "r"));
    std::vector<std::string> rest;
    while (auto line = program.line())
        rest.push_back(masked(*line));
    EXPECT_EQ(program.wait(), 0);
    EXPECT_EQ(rest, (std::vector<std::string>{
                        "STAMP claude: working=false runs=0 tokens=10 model=Sonnet 4.5 chats=[e2e-wa:idle:-] since=- last=Ns ago",
                        "STAMP claude finished after 42s"}));
}
