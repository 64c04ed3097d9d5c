// SPDX-License-Identifier: MIT
#include "AbsentReader.h"
#include "agents/AgentReport.h"
#include "agents/ClaudeReader.h"
#include "agents/EditorWorkspaces.h"

#include "ClaudeFixture.h"
#include "TimeZoneGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>

using namespace pelmora;
using namespace std::chrono_literals;

namespace {

const AgentDate kNow{std::chrono::seconds{1'773'156'600}}; // 2026-03-10T15:30:00Z

// Collects what a report writes into a temporary file.
class Output {
public:
    Output() : m_file(std::tmpfile()) {}
    ~Output() { std::fclose(m_file); }
    std::FILE* file() const { return m_file; }
    std::vector<std::string> lines() const {
        std::fflush(m_file);
        std::rewind(m_file);
        std::vector<std::string> out;
        char buffer[4096];
        while (std::fgets(buffer, sizeof buffer, m_file)) {
            std::string line(buffer);
            if (line.ends_with('\n'))
                line.pop_back();
            out.push_back(line);
        }
        return out;
    }

private:
    std::FILE* m_file;
};

// A reader that plays back prepared scans.
class ScriptedReader final : public AgentReader {
public:
    ScriptedReader(std::vector<ScanResult> script, std::vector<bool>& initials)
        : m_script(std::move(script)), m_initials(initials) {}
    AgentKind kind() const override { return AgentKind::claude; }
    ScanResult scan(AgentDate, bool initial) override {
        m_initials.push_back(initial);
        return m_script[std::min(m_next++, m_script.size() - 1)];
    }

private:
    std::vector<ScanResult> m_script;
    std::vector<bool>& m_initials;
    std::size_t m_next = 0;
};

AgentStatus installed(std::int64_t tokens) {
    AgentStatus status(AgentKind::claude);
    status.installed = true;
    status.tokensToday = tokens;
    return status;
}

} // namespace

TEST(AgentReport, ReportLinesOfAnInstalledAgent) {
    AgentStatus s = installed(1234);
    s.working = true;
    s.runs = 2;
    s.waiting = true;
    s.model = "Opus 4.5";
    s.effort = AgentEffort::xhigh;
    s.surface = AgentSurface::vscode;
    s.projectPath = "/work/p";
    s.lastActive = kNow - 5500ms;
    AgentChat waiting("abcdefghij");
    waiting.waiting = true;
    waiting.title = "Fix it";
    waiting.project = "p";
    waiting.surface = AgentSurface::cursor;
    waiting.pid = 77;
    AgentChat working("xyz");
    working.working = true;
    AgentChat timed("t1");
    timed.working = true;
    timed.since = kNow - 61s;
    timed.effort = AgentEffort::low;
    s.chats = {waiting, working, timed};
    s.cacheToday = 99;
    s.costToday = 0.125;
    s.sessionsToday = 3;
    s.code = CodeTally{5, 1, {"a"}, {"a", "b"}};
    s.tokensWeek = 5000;
    s.codeWeek = CodeTally{9, 2, {"a", "c"}, {}};
    s.surfaces[AgentSurface::terminal] = SurfaceUsage{10, 1, CodeTally{1, 0, {"n"}, {}}, std::nullopt, kNow};
    s.surfaces[AgentSurface::cursor] = SurfaceUsage{20, 2, {}, "Opus 4.5", kNow};
    const std::vector<std::string> expected = {
        "claude: working=true runs=2 waiting=true model=Opus 4.5 effort=Extra high surface=vscode",
        "  project=/work/p lastActive=5s ago",
        "  chat abcdefgh [waiting(?)] \"Fix it\" p \u00B7 cursor \u00B7 - \u00B7 - \u00B7 pid 77",
        "  chat xyz [working ] \"-\" - \u00B7 - \u00B7 - \u00B7 -",
        "  chat t1 [working 61s] \"-\" - \u00B7 - \u00B7 - \u00B7 Low",
        "  today: tokens=1234 cache=99 cost=0.12 sessions=3",
        "  code today: +5 -1 new=1 edited=1",
        "  week: tokens=5000 code=+9 -2 new=2",
        "  cursor: tokens=20 cache=2 model=Opus 4.5 code=+0 -0 new=0",
        "  terminal: tokens=10 cache=1 model=- code=+1 -0 new=1",
    };
    EXPECT_EQ(AgentReport::reportLines(s, kNow), expected);
    EXPECT_EQ(AgentReport::reportLines(AgentStatus(AgentKind::copilot), kNow),
              std::vector<std::string>{"copilot: not installed"});
    EXPECT_EQ(AgentReport::statusText(s), "working=true runs=2 tokens=1234 model=Opus 4.5 "
                                          "chats=[abcdef:waiting:- xyz:working:- t1:working:low]");
}

TEST(AgentReport, TextsFromAgentFilesReachTheTerminalWithControlsEscaped) {
    EXPECT_EQ(AgentReport::visible("plain \u00B7 caf\u00E9 \U0001F600"), "plain \u00B7 caf\u00E9 \U0001F600");
    EXPECT_EQ(AgentReport::visible("\x1b]0;owned\x07title\x1b[2J"), "\\x1b]0;owned\\x07title\\x1b[2J");
    EXPECT_EQ(AgentReport::visible("a\nb\rc\td\x7f"), "a\\x0ab\\x0dc\\x09d\\x7f");
    EXPECT_EQ(AgentReport::visible("8-bit \u009b2J csi"), "8-bit \\u009b2J csi");
    EXPECT_EQ(AgentReport::visible(std::string("raw \x9b\xff\xc0\x80 \xe2\x82")), "raw \\x9b\\xff\\xc0\\x80 \\xe2\\x82");
    EXPECT_EQ(AgentReport::visible(std::string("nul \0 end", 9)), "nul \\x00 end");

    // Through the report itself: no escape byte of a title, model or folder reaches the output.
    Output out;
    base::ManualClock clock;
    AgentReport::Environment env;
    env.clock = &clock;
    env.out = out.file();
    std::vector<bool> initials;
    env.makeReaders = [&] {
        AgentStatus status = installed(1);
        status.model = "m\x1b[31mred";
        status.projectPath = "/p/\x1b]8;;http://x\x07";
        AgentChat chat("id\x1b");
        chat.title = "title\x1b[2J";
        status.chats = {chat};
        std::vector<std::unique_ptr<AgentReader>> readers;
        readers.push_back(std::make_unique<ScriptedReader>(std::vector<AgentReader::ScanResult>{{status, {}}}, initials));
        return readers;
    };
    AgentReport::print(env);
    const auto lines = out.lines();
    ASSERT_GT(lines.size(), 3u);
    for (const auto& line : lines)
        EXPECT_EQ(line.find('\x1b'), std::string::npos) << line;
    EXPECT_NE(lines[0].find("model=m\\x1b[31mred"), std::string::npos) << lines[0];
}

TEST(AgentReport, FinishedRunsOfAnyLengthPrintWholeSeconds) {
    AgentFinish finish{AgentKind::codex, std::nullopt, 1e297, false, std::nullopt, std::nullopt};
    const std::string longest = AgentReport::finishLine(finish, kNow);
    EXPECT_TRUE(longest.ends_with(" finished after 126227808000s")) << longest;
    finish.duration = -1e300;
    EXPECT_TRUE(AgentReport::finishLine(finish, kNow).ends_with(" finished after -126227808000s"));
    finish.duration = std::nan("");
    EXPECT_TRUE(AgentReport::finishLine(finish, kNow).ends_with(" finished after 0s"));
    finish.duration = 42.9;
    EXPECT_TRUE(AgentReport::finishLine(finish, kNow).ends_with(" finished after 42s"));
}

TEST(AgentReport, PrintWithNothingInstalled) {
    Output out;
    base::ManualClock clock;
    AgentReport::Environment env;
    env.clock = &clock;
    env.out = out.file();
    env.makeReaders = [] {
        std::vector<std::unique_ptr<AgentReader>> readers;
        for (AgentKind kind : kAllAgentKinds)
            readers.push_back(std::make_unique<AbsentReader>(kind));
        return readers;
    };
    AgentReport::print(env);
    EXPECT_EQ(out.lines(), (std::vector<std::string>{"claude: not installed", "codex: not installed",
                                                     "cursor: not installed", "opencode: not installed",
                                                     "copilot: not installed", "ostrel: not installed",
                                                     "scanned in 0.00s"}));
}

TEST(AgentReport, WatchWritesChangesFinishesAndHeartbeats) {
    const AgentFinish finish{AgentKind::claude, "p", 42.9, false, std::nullopt, "t"};
    AgentStatus busy = installed(10);
    busy.working = true;
    busy.since = AgentDate{std::chrono::seconds{1'800'000'000}} - 12s;
    // Rounds: first, same, same with a finish, ... same until the heartbeat, then a change.
    std::vector<AgentReader::ScanResult> script(14, {installed(10), {}});
    script[2].second = {finish};
    script[13] = {busy, {}};
    std::vector<bool> initials;
    Output out;
    base::ManualClock clock; // starts at 1,800,000,000 s
    AgentReport::Environment env;
    env.clock = &clock;
    env.out = out.file();
    env.makeReaders = [&] {
        std::vector<std::unique_ptr<AgentReader>> readers;
        readers.push_back(std::make_unique<ScriptedReader>(script, initials));
        readers.push_back(std::make_unique<AbsentReader>(AgentKind::codex));
        return readers;
    };
    std::vector<double> pauses;
    env.sleep = [&](double seconds) {
        pauses.push_back(seconds);
        clock.advance(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds)));
    };
    AgentReport::watch(40, env);
    const auto lines = out.lines();
    const std::string text = "working=false runs=0 tokens=10 model=- chats=[]";
    const std::vector<std::string> expected = {
        "2027-01-15T08:00:00Z claude: " + text + " since=- last=-",
        "2027-01-15T08:00:06Z claude finished after 42s",
        "2027-01-15T08:00:33Z claude: " + text + " since=- last=-",
        "2027-01-15T08:00:39Z claude: working=true runs=0 tokens=10 model=- chats=[] since=51s last=-",
    };
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(pauses.size(), 14u);
    EXPECT_EQ(pauses.front(), 3.0);
    EXPECT_EQ(initials.front(), true);
    EXPECT_EQ(initials.back(), false);
}

TEST(AgentReport, WatchRoundsAndSlowScans) {
    Output out;
    base::ManualClock clock;
    AgentReport::Environment env;
    env.clock = &clock;
    env.out = out.file();
    int rounds = 0;
    env.makeReaders = [&] {
        std::vector<std::unique_ptr<AgentReader>> readers;
        readers.push_back(std::make_unique<AbsentReader>(AgentKind::claude));
        return readers;
    };
    std::vector<double> pauses;
    env.sleep = [&](double seconds) {
        ++rounds;
        pauses.push_back(seconds);
        clock.advance(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds)));
    };
    AgentReport::watch(0, env);
    AgentReport::watch(-5, env);
    EXPECT_EQ(rounds, 0);
    AgentReport::watch(1, env);
    EXPECT_EQ(rounds, 1);
    EXPECT_TRUE(out.lines().empty());

    // A scan that takes 2.9 s is reported and followed by the shortest pause.
    class SlowReader final : public AgentReader {
    public:
        explicit SlowReader(base::ManualClock& c) : m_clock(c) {}
        AgentKind kind() const override { return AgentKind::claude; }
        ScanResult scan(AgentDate, bool) override {
            m_clock.advance(2900ms);
            return {AgentStatus(AgentKind::claude), {}};
        }

    private:
        base::ManualClock& m_clock;
    };
    env.makeReaders = [&] {
        std::vector<std::unique_ptr<AgentReader>> readers;
        readers.push_back(std::make_unique<SlowReader>(clock));
        return readers;
    };
    pauses.clear();
    AgentReport::watch(1, env);
    ASSERT_EQ(pauses.size(), 1u);
    EXPECT_DOUBLE_EQ(pauses[0], 0.2);
    ASSERT_EQ(out.lines().size(), 1u);
    EXPECT_TRUE(out.lines()[0].ends_with(" slow scan: 2.90s")) << out.lines()[0];
}

TEST(AgentReport, WatchFollowsAppendedTranscriptLines) {
    TimeZoneGuard zone("UTC");
    ClaudeFixture fixture;
    base::ManualClock clock{kNow};
    EditorWorkspaces workspaces((fixture.home() / ".config").string(), clock);
    const auto log = fixture.transcript("watch-1");
    fixture.append(log, ClaudeFixture::user("Build the thing", kNow - 10s));
    Output out;
    AgentReport::Environment env;
    env.clock = &clock;
    env.out = out.file();
    env.makeReaders = [&] {
        ClaudeReader::Options o;
        o.home = fixture.home().string();
        o.configDir.reset();
        o.workspaces = &workspaces;
        o.running = [] { return true; };
        std::vector<std::unique_ptr<AgentReader>> readers;
        readers.push_back(std::make_unique<ClaudeReader>(o));
        return readers;
    };
    int round = 0;
    env.sleep = [&](double seconds) {
        clock.advance(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds)));
        if (++round == 1)
            fixture.append(log, ClaudeFixture::assistant(kNow + 2s, "end_turn", {30, 12}, "m", "r"));
    };
    AgentReport::watch(6, env);
    const std::vector<std::string> expected = {
        "2026-03-10T15:30:00Z claude: working=true runs=1 tokens=0 model=- chats=[watch-:working:-] since=10s last=10s ago",
        "2026-03-10T15:30:03Z claude: working=false runs=0 tokens=42 model=Sonnet 4.5 chats=[watch-:idle:-] since=- last=1s ago",
        "2026-03-10T15:30:03Z claude finished after 12s",
    };
    EXPECT_EQ(out.lines(), expected);
}
