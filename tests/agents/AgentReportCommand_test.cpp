// SPDX-License-Identifier: MIT
// The real executable in its two agent modes, over a home folder written by the fixture writer.
#include "ClaudeFixture.h"
#include "ReportProgram.h"

#include <gtest/gtest.h>

using namespace pelmora;
using namespace std::chrono_literals;
using Object = ostrel::JSONObject;

namespace {

using report_program::Program;
using report_program::masked;

AgentDate wallNow() { return agentDate(std::chrono::system_clock::now()); }

} // namespace

TEST(AgentReportCommand, ReportOfAFixtureHome) {
    if (report_program::justAfterMidnightUTC(std::chrono::seconds(120)))
        GTEST_SKIP() << "files dated before midnight UTC would not count as today";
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
    if (report_program::justAfterMidnightUTC(std::chrono::seconds(60)))
        GTEST_SKIP() << "files dated before midnight UTC would not count as today";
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
