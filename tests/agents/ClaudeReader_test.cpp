// SPDX-License-Identifier: MIT
#include "agents/AgentPricing.h"
#include "agents/AgentReport.h"
#include "agents/ClaudeReader.h"
#include "agents/EditorWorkspaces.h"

#include "ClaudeFixture.h"
#include "TimeZoneGuard.h"

#include <gtest/gtest.h>

#include <limits>

using namespace pelmora;
using namespace std::chrono_literals;
using JSON = ostrel::JSONValue;
using Object = ostrel::JSONObject;
using Array = ostrel::JSONArray;

namespace {

// 2026-03-10 15:30:00 UTC.
const AgentDate kClaudeReaderNow{std::chrono::seconds{1'773'156'600}};

class ClaudeReaderTest : public ::testing::Test {
protected:
    ClaudeReader::Options options() {
        ClaudeReader::Options o;
        o.home = fixture.home().string();
        o.configDir.reset();
        o.workspaces = &workspaces;
        o.running = [this] { return running; };
        o.alive = [](std::int32_t, const auto&) { return true; };
        o.pidDomain = "linux:test";
        return o;
    }
    AgentStatus scan(ClaudeReader& reader, bool initial = false, std::vector<AgentFinish>* finishes = nullptr,
                     AgentDate now = kClaudeReaderNow) {
        auto [status, found] = reader.scan(now, initial);
        if (finishes)
            *finishes = found;
        return status;
    }

    TimeZoneGuard zone{"UTC"};
    ClaudeFixture fixture;
    base::ManualClock clock{kClaudeReaderNow};
    EditorWorkspaces workspaces{(fixture.home() / ".config").string(), clock};
    bool running = true;
    std::filesystem::path log = fixture.transcript("s1");
};

} // namespace

TEST_F(ClaudeReaderTest, InstalledOnlyWithAFolderOrTheProgram) {
    ClaudeReader reader(options());
    EXPECT_EQ(scan(reader), AgentStatus(AgentKind::claude));
    TempFolder::write(fixture.home() / ".local/bin/claude", "#!/bin/sh\n");
    EXPECT_TRUE(scan(reader).installed);

    // The configuration folder's transcripts count, and its folder alone makes the agent installed.
    ClaudeFixture other;
    auto o = options();
    o.home = other.home().string();
    o.configDir = (other.home() / "alt").string();
    other.append(other.home() / "alt/projects/p/s.jsonl", ClaudeFixture::assistant(kClaudeReaderNow - 1min, "end_turn", {10, 5}));
    ClaudeReader configured(o);
    const auto status = scan(configured);
    EXPECT_TRUE(status.installed);
    EXPECT_EQ(status.tokensToday, 15);
    EXPECT_EQ(ClaudeReader::defaultRoots("/h", std::string("/c")).front(), "/c/projects");
}

TEST_F(ClaudeReaderTest, UsageCountsOncePerMessageAndRequest) {
    fixture.append(log, ClaudeFixture::assistant(kClaudeReaderNow - 10min, "tool_use", {100, 10, 1000, 0}, "m1", "r1"));
    fixture.append(log, ClaudeFixture::assistant(kClaudeReaderNow - 10min, "tool_use", {100, 10, 1000, 0}, "m1", "r1"));
    fixture.append(log, ClaudeFixture::assistant(kClaudeReaderNow - 9min, "tool_use", {1, 1, 0, 0}));
    fixture.append(log, ClaudeFixture::assistant(kClaudeReaderNow - 8min, "tool_use", {1, 1, 0, 0}));
    // 1,000 cache writes of which "1,500" are one-hour ones: all 1,000 are priced as one-hour writes.
    fixture.append(log, ClaudeFixture::assistant(kClaudeReaderNow - 7min, "end_turn", {0, 0, 0, 1000, 1500}, "m2", "r2"));
    ClaudeReader reader(options());
    const auto status = scan(reader, true);
    EXPECT_EQ(status.tokensToday, 110 + 2 + 2 + 1000);
    EXPECT_EQ(status.cacheToday, 1000);
    const auto rate = AgentPricing::claude("claude-sonnet-4-5");
    const double expected = AgentPricing::cost(rate, 100, 10, 1000, 0, 0) + 2 * AgentPricing::cost(rate, 1, 1, 0, 0, 0) +
                            AgentPricing::cost(rate, 0, 0, 0, 0, 1000);
    ASSERT_TRUE(status.costToday);
    EXPECT_DOUBLE_EQ(*status.costToday, expected);
    EXPECT_DOUBLE_EQ(AgentPricing::cost(rate, 0, 0, 0, 0, 1000), 0.006);
    EXPECT_EQ(status.model, "Sonnet 4.5");
    EXPECT_EQ(status.surfaces.at(AgentSurface::terminal).tokens, 1114);
    EXPECT_EQ(status.tokensWeek, 1114);
}

TEST_F(ClaudeReaderTest, CacheReadsAloneHaveNoCost) {
    fixture.append(log, ClaudeFixture::assistant(kClaudeReaderNow - 1min, "end_turn", {0, 0, 5000, 0}, "m", "r"));
    ClaudeReader reader(options());
    const auto status = scan(reader, true);
    EXPECT_EQ(status.cacheToday, 5000);
    EXPECT_FALSE(status.costToday);
}

TEST_F(ClaudeReaderTest, HugeTokenCountsStopAtTheLargestCount) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    fixture.append(log, ClaudeFixture::assistant(kClaudeReaderNow - 3min, "tool_use", {kMax, 5, 0, 0}, "m1", "r1"));
    fixture.append(log, ClaudeFixture::assistant(kClaudeReaderNow - 2min, "tool_use", {7, 0, kMax, kMax, std::numeric_limits<std::int64_t>::min()}, "m2", "r2"));
    ClaudeReader reader(options());
    const auto status = scan(reader, true);
    EXPECT_EQ(status.tokensToday, kMax);
    EXPECT_EQ(status.cacheToday, kMax);
    EXPECT_EQ(status.tokensWeek, kMax);
    EXPECT_EQ(status.surfaces.at(AgentSurface::terminal).tokens, kMax);
    ASSERT_EQ(status.limits.size(), 2u);
    EXPECT_EQ(status.limits[0].tokens, kMax);
    EXPECT_EQ(status.limits[1].tokens, kMax);
}

TEST_F(ClaudeReaderTest, CountsBelowZeroReadAsNoneAndSyntheticRecordsNameNoModel) {
    fixture.append(log, ClaudeFixture::assistant(kClaudeReaderNow - 3min, "tool_use", {100, 10, 50, 0}, "m1", "r1"));
    fixture.append(log, ClaudeFixture::assistant(kClaudeReaderNow - 2min, "tool_use", {-7, -1, -50, -3, -2}, "m2", "r2"));
    // Claude Code's own record of a failed call: no usage, and "<synthetic>" for a model.
    fixture.append(log, ClaudeFixture::assistant(kClaudeReaderNow - 1min, "end_turn", {}, "m3", "r3", "<synthetic>"));
    ClaudeReader reader(options());
    const auto status = scan(reader, true);
    EXPECT_EQ(status.tokensToday, 110);
    EXPECT_EQ(status.cacheToday, 50);
    EXPECT_EQ(status.tokensWeek, 110);
    EXPECT_EQ(status.model, "Sonnet 4.5");
    const SurfaceUsage& terminal = status.surfaces.at(AgentSurface::terminal);
    EXPECT_EQ(terminal.tokens, 110);
    EXPECT_EQ(terminal.cache, 50);
    EXPECT_EQ(terminal.model, "Sonnet 4.5");
}

TEST_F(ClaudeReaderTest, RunsFinishOnceAndNeverDuringTheInitialScan) {
    fixture.append(log, ClaudeFixture::user("first task", kClaudeReaderNow - 20min));
    fixture.append(log, ClaudeFixture::assistant(kClaudeReaderNow - 19min, "end_turn", {1, 1}, "a", "1"));
    ClaudeReader reader(options());
    std::vector<AgentFinish> finishes;
    scan(reader, true, &finishes);
    EXPECT_TRUE(finishes.empty());

    fixture.append(log, ClaudeFixture::user("Fix the\nlogin bug", kClaudeReaderNow - 2min));
    fixture.append(log, ClaudeFixture::assistant(kClaudeReaderNow - 110s, "tool_use", {1, 1}, "b", "2"));
    auto status = scan(reader, false, &finishes);
    EXPECT_TRUE(finishes.empty());
    ASSERT_EQ(status.chats.size(), 1u); // no session folder: recent transcripts give the chats
    EXPECT_TRUE(status.working);
    EXPECT_EQ(status.task, "Fix the login bug");
    EXPECT_EQ(status.since, kClaudeReaderNow - 2min);

    fixture.append(log, ClaudeFixture::assistant(kClaudeReaderNow - 60s, "end_turn", {1, 1}, "c", "3"));
    status = scan(reader, false, &finishes);
    ASSERT_EQ(finishes.size(), 1u);
    EXPECT_EQ(finishes[0], (AgentFinish{AgentKind::claude, "proj", 60.0, false, std::nullopt, "Fix the login bug"}));
    EXPECT_FALSE(status.working);
    scan(reader, false, &finishes);
    EXPECT_TRUE(finishes.empty());
}

TEST_F(ClaudeReaderTest, InterruptsSidechainsAndToolUse) {
    ClaudeReader reader(options());
    scan(reader, true);
    fixture.append(log, ClaudeFixture::user("do it", kClaudeReaderNow - 5min));
    fixture.append(log, ClaudeFixture::user("[Request interrupted by user]", kClaudeReaderNow - 4min));
    fixture.append(log, ClaudeFixture::assistant(kClaudeReaderNow - 3min, "end_turn", {1, 1}, "x", "1"));
    std::vector<AgentFinish> finishes;
    auto status = scan(reader, false, &finishes);
    EXPECT_TRUE(finishes.empty());
    EXPECT_FALSE(status.working);

    auto side = ClaudeFixture::assistant(kClaudeReaderNow - 2min, "tool_use", {7, 3}, "y", "2", "claude-opus-4-5");
    side.set("isSidechain", true);
    fixture.append(log, side);
    status = scan(reader, false, &finishes);
    EXPECT_EQ(status.tokensToday, 2 + 10);
    EXPECT_EQ(status.model, "Sonnet 4.5");
    EXPECT_FALSE(status.working);

    fixture.append(log, ClaudeFixture::user("go on", kClaudeReaderNow - 1min));
    fixture.append(log, ClaudeFixture::assistant(kClaudeReaderNow - 50s, "tool_use", {1, 1}, "z", "3"));
    status = scan(reader, false, &finishes);
    EXPECT_TRUE(status.working);
    EXPECT_EQ(status.runs, 1);
}

TEST_F(ClaudeReaderTest, CodeFromToolResults) {
    fixture.append(log, ClaudeFixture::created("/work/proj/new.txt", "one\ntwo\n", kClaudeReaderNow - 5min, "u1"));
    fixture.append(log, ClaudeFixture::created("/work/proj/new.txt", "one\ntwo\n", kClaudeReaderNow - 5min, "u1"));
    fixture.append(log, ClaudeFixture::edited("src/a.c", Array{" ctx", "-old", "+new", "+more"}, kClaudeReaderNow - 4min, "u2"));
    fixture.append(log, ClaudeFixture::created("/elsewhere/x.txt", "x", kClaudeReaderNow - 3min, "u3"));
    auto side = ClaudeFixture::edited("/work/proj/b.c", Array{"+side"}, kClaudeReaderNow - 2min, "u4");
    side.set("isSidechain", true);
    fixture.append(log, side);
    ClaudeReader reader(options());
    const auto status = scan(reader, true);
    EXPECT_EQ(status.code.added, 3 + 2 + 1);
    EXPECT_EQ(status.code.removed, 1);
    EXPECT_EQ(status.code.created, std::set<std::string>{"/work/proj/new.txt"});
    EXPECT_EQ(status.code.edited, (std::set<std::string>{"/work/proj/b.c", "src/a.c"}));
    EXPECT_EQ(status.surfaces.at(AgentSurface::terminal).code, status.code);
    EXPECT_EQ(status.codeWeek, status.code);
}

TEST_F(ClaudeReaderTest, UsageWindowsAndLimitMessages) {
    const auto currentBlock = &ClaudeReader::currentBlock;
    const AgentDate day{std::chrono::seconds{1'773'100'800}}; // 2026-03-10 00:00 UTC
    const auto [tokens, end] = currentBlock({{day + 10h + 20min, 1}, {day + 14h + 59min, 2}, {day + 15h + 5min, 4}},
                                            day + 15h + 30min);
    EXPECT_EQ(tokens, 4);
    EXPECT_EQ(end, day + 20h);
    EXPECT_EQ(currentBlock({}, kClaudeReaderNow).second, std::nullopt);

    auto limited = ClaudeFixture::assistant(kClaudeReaderNow - 1min, "end_turn", {10, 0}, "m", "r");
    limited["message"].asObject()->set(
        "content", Array{JSON(Object{{"type", "text"}, {"text", "Claude usage limit reached|1773170000"}})});
    fixture.append(log, limited);
    auto noise = ClaudeFixture::assistant(kClaudeReaderNow - 30s, "end_turn", {5, 0}, "n", "s");
    noise["message"].asObject()->set("content", Array{JSON(Object{{"text", "usage limit reached|soon"}})});
    fixture.append(log, noise);
    ClaudeReader reader(options());
    const auto status = scan(reader, true);
    EXPECT_TRUE(status.limitHit);
    EXPECT_EQ(status.limitUntil, AgentDate{std::chrono::seconds{1'773'170'000}});
    ASSERT_EQ(status.limits.size(), 2u);
    EXPECT_EQ(status.limits[0], (AgentLimit{AgentLimit::Window::minutes(300), std::nullopt, day + 20h, 15}));
    EXPECT_EQ(status.limits[1], (AgentLimit{AgentLimit::Window::days(7), std::nullopt, std::nullopt, 15}));
    EXPECT_FALSE(scan(reader, false, nullptr, AgentDate{std::chrono::seconds{1'773'170'001}}).limitHit);
}

TEST_F(ClaudeReaderTest, SubagentTranscriptsCountTokensButAreNoSession) {
    const auto sub = fixture.projects() / "-work-proj/s1/subagents/agent-1.jsonl";
    fixture.append(sub, ClaudeFixture::assistant(kClaudeReaderNow - 1min, "end_turn", {20, 0}, "sa", "1", "claude-haiku-4-5"));
    fixture.append(sub, ClaudeFixture::created("/work/proj/sub.txt", "a", kClaudeReaderNow - 1min, "su"));
    ClaudeReader reader(options());
    auto status = scan(reader, true);
    EXPECT_EQ(status.tokensToday, 20);
    EXPECT_EQ(status.code.added, 1);
    EXPECT_EQ(status.sessionsToday, 0);
    EXPECT_FALSE(status.model); // never the fallback session
    EXPECT_EQ(status.lastActive, kClaudeReaderNow - 1min);
    EXPECT_TRUE(status.chats.empty());
}

TEST_F(ClaudeReaderTest, BadLinesAreSkippedAndPartialLinesWait) {
    fixture.appendRaw(log, "[\"type\":\"user\"]\n{\"type\":\"user\" broken\n\xff\xfe{\"type\":\"user\"}\n");
    fixture.appendRaw(log, "{\"type\":\"summary\",\"leaf\":{\"type\":\"user\"}}\n");
    auto prompt = ClaudeFixture::user("caf\xc3\xa9 \xff task", kClaudeReaderNow - 3min);
    fixture.append(log, prompt);
    const std::string tail = JSON(ClaudeFixture::assistant(kClaudeReaderNow - 2min, "tool_use", {3, 4}, "m", "r")).serialized();
    fixture.appendRaw(log, tail.substr(0, 40));
    ClaudeReader reader(options());
    auto status = scan(reader, true);
    EXPECT_EQ(status.tokensToday, 0);
    EXPECT_EQ(status.sessionsToday, 1);
    fixture.appendRaw(log, tail.substr(40)); // still no line feed
    status = scan(reader, false);
    EXPECT_EQ(status.tokensToday, 0);
    fixture.appendRaw(log, "\n");
    status = scan(reader, false);
    EXPECT_EQ(status.tokensToday, 7);

    // A transcript replaced by a shorter one is read again; usage already counted stays counted once.
    TempFolder::write(log, JSON(ClaudeFixture::assistant(kClaudeReaderNow - 1min, "end_turn", {3, 4}, "m", "r")).serialized() + "\n");
    status = scan(reader, false);
    EXPECT_EQ(status.tokensToday, 7);
}

TEST_F(ClaudeReaderTest, DaysFollowTheLocalZoneAcrossDaylightSaving) {
    TimeZoneGuard berlin("Europe/Berlin");
    // 2026-03-29 01:30 local (00:30 UTC) and 03:30 local (01:30 UTC), the night clocks spring forward.
    const AgentDate morning{std::chrono::seconds{1'774'747'800}};
    const AgentDate evening{std::chrono::seconds{1'774'738'740}}; // 2026-03-28 23:59 local
    fixture.append(log, ClaudeFixture::assistant(evening, "end_turn", {1, 0}, "e", "1"));
    fixture.append(log, ClaudeFixture::assistant(morning - 1h, "end_turn", {10, 0}, "f", "2"));
    fixture.append(log, ClaudeFixture::assistant(morning, "end_turn", {100, 0}, "g", "3"));
    ClaudeReader reader(options());
    const auto status = scan(reader, true, nullptr, morning + 1min);
    EXPECT_EQ(status.tokensToday, 110);
    EXPECT_EQ(status.tokensWeek, 111);
}

// Transcripts read on a pool of workers give exactly what one thread gives: the same status and
// the same finished runs in the same order, on the first scan and on scans of files that grew,
// a line left unfinished by one scan included. The pool reads in small chunks and hands over
// small batches, so lines cross reads and workers wait for the scanning thread.
TEST_F(ClaudeReaderTest, WorkersReadExactlyWhatOneThreadReads) {
    const std::string bigResult(10'000, 'x');
    auto write = [&](int round) {
        for (int s = 0; s < 12; ++s) {
            const auto file = fixture.transcript("s" + std::to_string(s), "-work-p" + std::to_string(s % 3));
            for (int turn = 0; turn < 6; ++turn) {
                const auto at = kClaudeReaderNow - std::chrono::hours(30 * ((turn + s) % 4)) - std::chrono::minutes(50 - 10 * round - turn);
                const std::string tag = std::to_string(round) + "-" + std::to_string(s) + "-" + std::to_string(turn);
                fixture.append(file, ClaudeFixture::user("task " + tag, at));
                // The same message and request in every fourth file, on other days and models:
                // which file counts it depends on the order of reading.
                const bool shared = s % 4 == 0;
                fixture.append(file, ClaudeFixture::assistant(at + 10s, "tool_use", {10 + s, 1, 5, 2},
                                                              shared ? "m-shared-" + std::to_string(turn) : "m-" + tag,
                                                              shared ? "r-shared" : "r-" + tag,
                                                              s == 4 ? "claude-opus-4-1" : "claude-sonnet-4-5"));
                fixture.append(file, ClaudeFixture::created("/work/proj/f" + tag + ".txt", bigResult, at + 20s, "u-" + tag));
                fixture.append(file, ClaudeFixture::assistant(at + 30s, turn % 2 ? "end_turn" : "tool_use", {1, 2},
                                                              "e-" + tag, "q-" + tag));
            }
        }
    };
    write(0);
    const auto recorded = std::filesystem::path(PELMORA_TEST_DATA) / "claude-code/projects/-home-dev-code-proj";
    for (const auto& entry : std::filesystem::directory_iterator(recorded))
        if (entry.path().extension() == ".jsonl")
            std::filesystem::copy_file(entry.path(), fixture.projects() / "-work-p1" / entry.path().filename());
    // A run whose last line is left unfinished: it ends only once the line's end arrives.
    const auto growing = fixture.transcript("late", "-work-p2");
    fixture.append(growing, ClaudeFixture::user("late task", kClaudeReaderNow - 3min));
    const std::string pending =
        JSON(ClaudeFixture::assistant(kClaudeReaderNow - 1min, "end_turn", {7, 7}, "m-late", "r-late")).serialized();
    fixture.appendRaw(growing, pending.substr(0, 100));

    auto withWorkers = [&](unsigned workers) {
        auto o = options();
        // The configuration folder is the default one: its transcripts are listed twice.
        o.configDir = (fixture.home() / ".claude").string();
        o.reading.workers = workers;
        if (workers > 1) {
            o.reading.poolFrom = 0;
            o.reading.chunk = 4096;
            o.reading.batchBytes = 3000;
        }
        return o;
    };
    ClaudeReader one(withWorkers(1));
    ClaudeReader pool(withWorkers(4));
    auto both = [&](bool initial) {
        std::vector<AgentFinish> fromOne, fromPool;
        const auto status = scan(one, initial, &fromOne);
        EXPECT_EQ(scan(pool, initial, &fromPool), status);
        EXPECT_EQ(fromPool, fromOne);
        return std::make_pair(status, fromOne);
    };
    const auto [first, none] = both(true);
    EXPECT_GT(first.tokensToday, 0);
    EXPECT_GT(first.code.added, 0);
    EXPECT_TRUE(none.empty());

    write(1);
    fixture.appendRaw(growing, pending.substr(100));
    const auto [grown, finished] = both(false);
    EXPECT_GT(grown.tokensToday, first.tokensToday);
    EXPECT_GT(finished.size(), 10u);

    fixture.appendRaw(growing, "\n");
    const auto [ended, last] = both(false);
    EXPECT_EQ(ended.tokensToday, grown.tokensToday + 14);
    EXPECT_EQ(last, (std::vector<AgentFinish>{{AgentKind::claude, "proj", 120.0, false, std::nullopt, "late task"}}));
}

namespace {

// A line of a transcript: which root it lies under (0: the configuration folder's, listed first;
// 1: the home's), its session, and the line.
struct PlacedLine {
    int root;
    std::string session;
    JSON line;
};

ClaudeFixture::Object withText(ClaudeFixture::Object line, const std::string& text) {
    line["message"].asObject()->set("content", Array{JSON(Object{{"type", "text"}, {"text", text}})});
    return line;
}

ClaudeFixture::Object withCwd(ClaudeFixture::Object line, const std::string& cwd) {
    line.set("cwd", cwd);
    return line;
}

struct OrderCase {
    std::string name;
    std::vector<PlacedLine> first;  // read by the first scan
    std::vector<PlacedLine> second; // appended before a second one
    std::int64_t tokensToday;
    std::int64_t tokensWeek;
    std::optional<std::string> model; // of the terminal's latest use today
    std::int64_t codeAdded;           // over the week
    std::optional<AgentDate> limitUntil;
    std::vector<std::string> tasks; // of the runs the second scan saw finish, in order
};

} // namespace

// What counts when the same message, tool result or notice turns up in several places: files are
// taken in the order listed (the configuration folder's before the home's), lines in file order
// and scans in turn; the first copy of a message or result counts with its own values, a
// session's state is that of its last line, and the last limit notice read holds. The same on
// one thread and on a pool of workers.
TEST_F(ClaudeReaderTest, CopiesCountOnceInTheOrderFilesAndLinesAreRead) {
    const AgentDate t = kClaudeReaderNow - 20min;
    const AgentDate yesterday = kClaudeReaderNow - 24h;
    using F = ClaudeFixture;
    const auto limit = [&](AgentDate at, std::int64_t until, const std::string& id) {
        return withText(F::assistant(at, "end_turn", {1, 0}, id, "r-" + id), "Claude usage limit reached|" + std::to_string(until));
    };
    const std::vector<OrderCase> cases = {
        {"a message in both roots counts with the configuration folder's copy",
         {{1, "b", F::assistant(yesterday, "tool_use", {7, 0}, "m", "r", "claude-haiku-4-5")},
          {0, "a", F::assistant(t, "tool_use", {100, 0}, "m", "r", "claude-opus-4-1")}},
         {}, 100, 100, "Opus 4.1", 0, std::nullopt, {}},
        {"within a file the first copy counts",
         {{0, "a", F::assistant(t, "tool_use", {5, 0}, "m", "r", "claude-opus-4-1")},
          {0, "a", F::assistant(t + 1min, "tool_use", {50, 0}, "m", "r")}},
         {}, 5, 5, "Opus 4.1", 0, std::nullopt, {}},
        {"a copy counted by an earlier scan stays counted",
         {{1, "b", F::assistant(yesterday, "tool_use", {3, 0}, "m", "r")}},
         {{0, "a", F::assistant(t, "tool_use", {30, 0}, "m", "r")}},
         0, 3, std::nullopt, 0, std::nullopt, {}},
        {"a message with neither id counts every time",
         {{0, "a", F::assistant(t, "tool_use", {2, 0})}, {1, "b", F::assistant(t, "tool_use", {2, 0})}},
         {{1, "b", F::assistant(t + 1min, "tool_use", {2, 0})}},
         6, 6, "Sonnet 4.5", 0, std::nullopt, {}},
        {"the same id with another request is another message",
         {{0, "a", F::assistant(t, "tool_use", {2, 0}, "m", "r1")}, {1, "b", F::assistant(t, "tool_use", {3, 0}, "m", "r2")}},
         {}, 5, 5, "Sonnet 4.5", 0, std::nullopt, {}},
        {"a tool result counts once, with the first file's count",
         {{1, "b", F::created("/work/proj/x.txt", "1\n2\n3", t, "u")},
          {0, "a", F::created("/work/proj/x.txt", "1", t, "u")}},
         {}, 0, 0, std::nullopt, 1, std::nullopt, {}},
        {"a result outside the first file's folder is not taken, so the next file's copy counts",
         {{0, "a", withCwd(F::created("/work/proj/x.txt", "1", t, "u"), "/elsewhere")},
          {1, "b", F::created("/work/proj/x.txt", "1\n2", t, "u")}},
         {}, 0, 0, std::nullopt, 2, std::nullopt, {}},
        {"a result that is neither a new file nor a patch still takes its id",
         {{0, "a", F::edited("/work/proj/x.txt", Array{}, t, "u")},
          {1, "b", F::edited("/work/proj/x.txt", Array{JSON("+a"), JSON("+b")}, t, "u")}},
         {}, 0, 0, std::nullopt, 0, std::nullopt, {}},
        {"the last limit notice read holds, whatever its time",
         {{0, "a", limit(t, 1'773'170'000, "l1")}, {1, "b", limit(t - 5min, 1'773'165'000, "l2")}},
         {}, 2, 2, "Sonnet 4.5", 0, AgentDate{std::chrono::seconds{1'773'165'000}}, {}},
        {"a later scan's notice replaces the earlier one",
         {{1, "b", limit(t, 1'773'170'000, "l1")}},
         {{0, "a", limit(t + 1min, 1'773'160'000, "l2")}},
         2, 2, "Sonnet 4.5", 0, AgentDate{std::chrono::seconds{1'773'160'000}}, {}},
        {"runs finish file by file in the order read, each from its own session's state",
         {{1, "b", F::user("task b", t)}, {0, "a", F::user("task a", t)}},
         {{1, "b", F::assistant(t + 2min, "end_turn", {1, 0}, "mb", "rb")},
          {0, "a", F::user("task a2", t + 1min)},
          {0, "a", F::assistant(t + 3min, "end_turn", {1, 0}, "ma", "ra")}},
         2, 2, "Sonnet 4.5", 0, std::nullopt, {"task a2", "task b"}},
    };
    for (const OrderCase& c : cases) {
        for (const unsigned workers : {1u, 4u}) {
            SCOPED_TRACE(c.name + (workers > 1 ? " (workers)" : " (one thread)"));
            ClaudeFixture home;
            auto o = options();
            o.home = home.home().string();
            o.configDir = (home.home() / "alt").string();
            o.reading.workers = workers;
            o.reading.poolFrom = 0;
            const auto place = [&](const std::vector<PlacedLine>& lines) {
                for (const PlacedLine& placed : lines) {
                    const auto root = placed.root == 0 ? home.home() / "alt/projects" : home.projects();
                    home.append(root / "-work-proj" / (placed.session + ".jsonl"), *placed.line.asObject());
                }
            };
            ClaudeReader reader(o);
            place(c.first);
            auto status = scan(reader, true);
            std::vector<AgentFinish> finishes;
            if (!c.second.empty()) {
                place(c.second);
                status = scan(reader, false, &finishes);
            }
            EXPECT_EQ(status.tokensToday, c.tokensToday);
            EXPECT_EQ(status.tokensWeek, c.tokensWeek);
            const auto terminal = status.surfaces.find(AgentSurface::terminal);
            EXPECT_EQ(terminal != status.surfaces.end() ? terminal->second.model : std::nullopt, c.model);
            EXPECT_EQ(status.codeWeek.added, c.codeAdded);
            EXPECT_EQ(status.limitUntil, c.limitUntil);
            std::vector<std::string> tasks;
            for (const AgentFinish& finish : finishes)
                tasks.push_back(finish.task.value_or("-"));
            EXPECT_EQ(tasks, c.tasks);
        }
    }
}

// A session's state is its last line's: the model of the last assistant line, the title of the
// last title line, the last prompt, and whether a run goes on from the last turn's end.
TEST_F(ClaudeReaderTest, ASessionsStateIsItsLastLines) {
    for (const unsigned workers : {1u, 4u}) {
        SCOPED_TRACE(workers);
        ClaudeFixture home;
        auto o = options();
        o.home = home.home().string();
        o.reading.workers = workers;
        o.reading.poolFrom = 0;
        const auto file = home.transcript("s");
        home.append(file, Object{{"type", "ai-title"}, {"aiTitle", "first title"}});
        home.append(file, ClaudeFixture::user("first prompt", kClaudeReaderNow - 9min));
        home.append(file, ClaudeFixture::assistant(kClaudeReaderNow - 8min, "end_turn", {1, 0}, "m1", "r1", "claude-opus-4-1"));
        home.append(file, Object{{"type", "ai-title"}, {"aiTitle", "last title"}});
        home.append(file, withCwd(ClaudeFixture::user("second prompt", kClaudeReaderNow - 7min), "/work/other"));
        home.append(file, ClaudeFixture::assistant(kClaudeReaderNow - 6min, "tool_use", {1, 0}, "m2", "r2", "claude-haiku-4-5"));
        home.append(home.transcript("older"), ClaudeFixture::assistant(kClaudeReaderNow - 25min, "end_turn", {1, 0}, "m3", "r3"));
        ClaudeReader reader(o);
        const auto status = scan(reader, true);
        EXPECT_EQ(status.model, "Haiku 4.5");
        EXPECT_TRUE(status.working);
        EXPECT_EQ(status.task, "second prompt");
        EXPECT_EQ(status.since, kClaudeReaderNow - 7min);
        ASSERT_EQ(status.chats.size(), 2u);
        EXPECT_EQ(status.chats[0].id, "s");
        EXPECT_EQ(status.chats[0].title, "last title");
        // The folder is the first line's, the working folder the last's.
        EXPECT_EQ(status.chats[0].projectPath, "/work/proj");
        EXPECT_EQ(status.lastActive, kClaudeReaderNow - 6min);
        EXPECT_EQ(status.sessionsToday, 2);
    }
}

// Each use counts on the surface of its own line's session state: a session that moves from the
// terminal to the editor extension counts its earlier tokens and code on the terminal, and the
// extension's on the editor whose workspace holds the folder (Cursor's here).
TEST_F(ClaudeReaderTest, UsesCountWhereTheirLineWasWritten) {
    TempFolder::write(fixture.home() / ".config/Cursor/User/workspaceStorage/w1/workspace.json",
                      R"({"folder":"file:///work/proj"})");
    const auto inEditor = [](ClaudeFixture::Object line) {
        line.set("entrypoint", "claude-vscode");
        return line;
    };
    for (const unsigned workers : {1u, 4u}) {
        SCOPED_TRACE(workers);
        const auto file = fixture.transcript("moved-" + std::to_string(workers));
        fixture.append(file, ClaudeFixture::assistant(kClaudeReaderNow - 9min, "tool_use", {10, 0}, "m1", "r1"));
        fixture.append(file, ClaudeFixture::created("/work/proj/a.txt", "1\n2", kClaudeReaderNow - 8min, "u1"));
        fixture.append(file, inEditor(ClaudeFixture::assistant(kClaudeReaderNow - 7min, "tool_use", {200, 0}, "m2", "r2",
                                                               "claude-haiku-4-5")));
        fixture.append(file, inEditor(ClaudeFixture::created("/work/proj/b.txt", "1\n2\n3", kClaudeReaderNow - 6min, "u2")));
        auto o = options();
        o.reading.workers = workers;
        o.reading.poolFrom = 0;
        ClaudeReader reader(o);
        const auto status = scan(reader, true);
        ASSERT_EQ(status.surfaces.size(), 2u);
        const SurfaceUsage& terminal = status.surfaces.at(AgentSurface::terminal);
        EXPECT_EQ(terminal.tokens, 10);
        EXPECT_EQ(terminal.model, "Sonnet 4.5");
        EXPECT_EQ(terminal.code.added, 2);
        const SurfaceUsage& cursor = status.surfaces.at(AgentSurface::cursor);
        EXPECT_EQ(cursor.tokens, 200);
        EXPECT_EQ(cursor.model, "Haiku 4.5");
        EXPECT_EQ(cursor.code.added, 3);
        EXPECT_EQ(status.surface, AgentSurface::cursor);
        std::filesystem::remove(file);
    }
}

// Lines found by their type marks across each read give the report that cutting out and testing
// every line gives, on one thread and on a pool, whatever the read size: over the recorded
// transcripts, long tool results that cross reads, marks nested in lines of other types, bad
// lines, and a last line that arrives in pieces.
TEST_F(ClaudeReaderTest, LinesFoundByTheirMarksGiveTheSameReport) {
    const std::string bigResult(20'000, 'y');
    auto write = [&](int round) {
        for (int s = 0; s < 8; ++s) {
            const auto file = fixture.transcript("s" + std::to_string(s), "-work-p" + std::to_string(s % 3));
            for (int turn = 0; turn < 5; ++turn) {
                const auto at = kClaudeReaderNow - std::chrono::hours(30 * ((turn + s) % 4)) - std::chrono::minutes(50 - 10 * round - turn);
                const std::string tag = std::to_string(round) + "-" + std::to_string(s) + "-" + std::to_string(turn);
                fixture.append(file, ClaudeFixture::user("task " + tag, at));
                // A record of another type that quotes a user line: read, then passed over.
                fixture.appendRaw(file, "{\"type\":\"attachment\",\"attachment\":{\"content\":[{\"type\":\"user\"," +
                                            std::string(static_cast<std::size_t>(300 * turn), 'q') + "\"x\":1}]}}\n");
                fixture.append(file, ClaudeFixture::assistant(at + 10s, "tool_use", {10 + s, 1, 5, 2}, "m-" + tag, "r-" + tag,
                                                              s == 4 ? "claude-opus-4-1" : "claude-sonnet-4-5"));
                fixture.append(file, ClaudeFixture::created("/work/proj/f" + tag + ".txt", bigResult.substr(0, 1000u * (turn + s)),
                                                            at + 20s, "u-" + tag));
                fixture.appendRaw(file, "{\"type\":\"user\", broken\n\n{\"type\":\"progress\",\"data\":\"" + bigResult + "\"}\n");
                fixture.append(file, withText(ClaudeFixture::assistant(at + 30s, turn % 2 ? "end_turn" : "tool_use", {1, 2},
                                                                       "e-" + tag, "q-" + tag),
                                              "done " + tag));
            }
        }
    };
    write(0);
    const auto recorded = std::filesystem::path(PELMORA_TEST_DATA) / "claude-code/projects/-home-dev-code-proj";
    for (const auto& entry : std::filesystem::directory_iterator(recorded))
        if (entry.path().extension() == ".jsonl")
            std::filesystem::copy_file(entry.path(), fixture.projects() / "-work-p1" / entry.path().filename());
    const auto growing = fixture.transcript("late", "-work-p2");
    fixture.append(growing, ClaudeFixture::user("late task", kClaudeReaderNow - 3min));
    const std::string pending =
        JSON(ClaudeFixture::assistant(kClaudeReaderNow - 1min, "end_turn", {7, 7}, "m-late", "r-late")).serialized();
    fixture.appendRaw(growing, pending.substr(0, 30));

    struct Way {
        bool byMarks;
        unsigned workers;
        std::size_t chunk;
    };
    const std::vector<Way> ways = {{false, 1, 256u << 10}, {true, 1, 256u << 10}, {true, 1, 777},  {false, 1, 777},
                                   {true, 4, 4096},        {true, 4, 100},        {false, 4, 4096}};
    std::vector<std::unique_ptr<ClaudeReader>> readers;
    for (const Way& way : ways) {
        auto o = options();
        o.reading.byMarks = way.byMarks;
        o.reading.workers = way.workers;
        o.reading.chunk = way.chunk;
        if (way.workers > 1) {
            o.reading.poolFrom = 0;
            o.reading.batchBytes = 3000;
        }
        readers.push_back(std::make_unique<ClaudeReader>(o));
    }
    auto all = [&](bool initial) {
        std::vector<std::string> first;
        for (std::size_t i = 0; i < readers.size(); ++i) {
            std::vector<AgentFinish> finishes;
            const AgentStatus status = scan(*readers[i], initial, &finishes);
            std::vector<std::string> report = AgentReport::reportLines(status, kClaudeReaderNow);
            report.push_back(AgentReport::statusText(status));
            for (const AgentFinish& finish : finishes)
                report.push_back(AgentReport::finishLine(finish, kClaudeReaderNow));
            if (i == 0) {
                EXPECT_GT(status.tokensWeek, 0);
                EXPECT_GT(status.code.added, 0);
                first = report;
            } else
                EXPECT_EQ(report, first) << "way " << i;
        }
        return first;
    };
    const auto before = all(true);
    EXPECT_GT(before.size(), 3u);
    write(1);
    fixture.appendRaw(growing, pending.substr(30, 100));
    all(false);
    fixture.appendRaw(growing, pending.substr(130) + "\n");
    const auto ended = all(false);
    EXPECT_NE(ended, before);
}
