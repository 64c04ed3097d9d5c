// SPDX-License-Identifier: MIT
#include "agents/AgentPricing.h"
#include "agents/CodexReader.h"
#include "agents/EditorWorkspaces.h"

#include "ClaudeFixture.h"
#include "TempFolder.h"
#include "TimeZoneGuard.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <sys/stat.h>

using namespace pelmora;
using namespace std::chrono_literals;
using JSON = ostrel::JSONValue;
using Object = ostrel::JSONObject;

namespace {

// 2026-03-10 15:30:00 UTC.
const AgentDate kNow{std::chrono::seconds{1'773'156'600}};

// Lines in the form Codex writes them: time stamp and type ahead of the payload.
std::string line(const std::string& type, const Object& payload, AgentDate at) {
    return "{\"timestamp\":\"" + ClaudeFixture::stamp(at) + "\",\"type\":\"" + type +
           "\",\"payload\":" + JSON(payload).serialized() + "}\n";
}
std::string meta(const std::string& id, AgentDate at, const std::string& cwd = "/work/proj",
                 const std::string& originator = "codex_cli_rs") {
    return line("session_meta", Object{{"id", id}, {"cwd", cwd}, {"originator", originator}, {"source", "cli"}}, at);
}
std::string context(const std::string& model, const std::string& effort, AgentDate at) {
    return line("turn_context", Object{{"model", model}, {"effort", effort}, {"cwd", "/work/proj"}}, at);
}
std::string event(Object payload, const std::string& type, AgentDate at) {
    payload.set("type", type);
    return line("event_msg", payload, at);
}
std::string started(const std::string& turn, AgentDate at) {
    return event(Object{{"turn_id", turn}, {"started_at", secondsSinceEpoch(at)}}, "task_started", at);
}
std::string prompt(const std::string& text, AgentDate at) { return event(Object{{"message", text}}, "user_message", at); }
std::string complete(AgentDate at, std::optional<double> ms = std::nullopt, std::optional<Object> error = std::nullopt) {
    Object payload{{"turn_id", "t"}};
    if (ms)
        payload.set("duration_ms", *ms);
    if (error)
        payload.set("error", *error);
    return event(payload, "task_complete", at);
}
struct Usage {
    std::int64_t input = 0, cached = 0, written = 0, output = 0;
};
std::string tokens(std::int64_t total, const Usage& u, AgentDate at, std::optional<Object> rates = std::nullopt) {
    Object payload{{"info", Object{{"total_token_usage", Object{{"total_tokens", total}}},
                                   {"last_token_usage", Object{{"input_tokens", u.input},
                                                               {"cached_input_tokens", u.cached},
                                                               {"cache_write_input_tokens", u.written},
                                                               {"output_tokens", u.output}}}}}};
    if (rates)
        payload.set("rate_limits", *rates);
    return event(payload, "token_count", at);
}
Object window(std::int64_t minutes, double used, AgentDate resets) {
    return Object{{"window_minutes", minutes}, {"used_percent", used}, {"resets_at", secondsSinceEpoch(resets)}};
}
std::string rates(const Object& limits, AgentDate at) {
    return event(Object{{"info", nullptr}, {"rate_limits", limits}}, "token_count", at);
}

class CodexReaderTest : public ::testing::Test {
protected:
    CodexReader::Options options() {
        CodexReader::Options o;
        o.home = home.path().string();
        o.workspaces = &workspaces;
        o.running = [this] { return running; };
        return o;
    }
    std::filesystem::path log(const std::string& name, const std::string& day = "2026/03/10") const {
        return home / (".codex/sessions/" + day + "/rollout-" + name + ".jsonl");
    }
    static void append(const std::filesystem::path& file, const std::string& bytes) { TempFolder::write(file, bytes, true); }
    AgentStatus scan(CodexReader& reader, bool initial = false, std::vector<AgentFinish>* finishes = nullptr,
                     AgentDate now = kNow) {
        auto [status, found] = reader.scan(now, initial);
        if (finishes)
            *finishes = found;
        return status;
    }

    TimeZoneGuard zone{"UTC"};
    TempFolder home;
    base::ManualClock clock{kNow};
    EditorWorkspaces workspaces{(home / ".config").string(), clock};
    bool running = true;
};

} // namespace

TEST_F(CodexReaderTest, InstalledOnlyWithItsFolder) {
    CodexReader reader(options());
    std::vector<AgentFinish> finishes;
    EXPECT_EQ(scan(reader, true, &finishes), AgentStatus(AgentKind::codex));
    std::filesystem::create_directories(home / ".codex");
    AgentStatus expected(AgentKind::codex);
    expected.installed = true;
    EXPECT_EQ(scan(reader, false, &finishes), expected);
    EXPECT_TRUE(finishes.empty());
}

TEST_F(CodexReaderTest, RunsFinishOnceAndNeverFromTheInitialScan) {
    const auto file = log("a");
    append(file, meta("sess-a", kNow - 30min) + context("gpt-5-codex", "high", kNow - 30min) +
                     started("t1", kNow - 29min) + prompt("Old task", kNow - 29min) + complete(kNow - 28min, 60'000) +
                     // A completion without a started run gives nothing either.
                     complete(kNow - 27min, 5'000));
    CodexReader reader(options());
    std::vector<AgentFinish> finishes;
    auto status = scan(reader, true, &finishes);
    EXPECT_TRUE(finishes.empty());
    EXPECT_FALSE(status.working);
    ASSERT_EQ(status.chats.size(), 1u);
    EXPECT_EQ(status.chats[0].id, "sess-a");
    EXPECT_EQ(status.chats[0].title, "Old task");
    EXPECT_EQ(status.model, "gpt-5-codex");
    EXPECT_EQ(status.effort, AgentEffort::high);
    EXPECT_EQ(status.project, "proj");
    EXPECT_EQ(status.surface, AgentSurface::terminal);
    EXPECT_EQ(status.sessionsToday, 1);

    append(file, started("t2", kNow - 2min) + prompt("Write the parser\nand its tests", kNow - 2min));
    status = scan(reader, false, &finishes);
    EXPECT_TRUE(finishes.empty());
    EXPECT_TRUE(status.working);
    EXPECT_EQ(status.runs, 1);
    EXPECT_EQ(status.since, kNow - 2min);
    EXPECT_EQ(status.task, "Write the parser and its tests");
    ASSERT_EQ(status.chats.size(), 1u);
    EXPECT_TRUE(status.chats[0].working);
    EXPECT_EQ(status.chats[0].task, "Write the parser and its tests");

    // Codex not running: the run is not shown as working and no chat is listed.
    running = false;
    status = scan(reader, false, &finishes);
    EXPECT_FALSE(status.working);
    EXPECT_TRUE(status.chats.empty());
    running = true;

    append(file, complete(kNow - 1min, std::nullopt));
    status = scan(reader, false, &finishes);
    ASSERT_EQ(finishes.size(), 1u);
    EXPECT_EQ(finishes[0], (AgentFinish{AgentKind::codex, "proj", 60, false, std::nullopt,
                                        "Write the parser and its tests"}));
    EXPECT_FALSE(status.working);
    EXPECT_FALSE(status.since);
    EXPECT_FALSE(status.task);
    scan(reader, false, &finishes);
    EXPECT_TRUE(finishes.empty());

    // An aborted run closes without a finish.
    append(file, started("t3", kNow - 50s) + event(Object{}, "turn_aborted", kNow - 40s) + complete(kNow - 30s, 1000));
    scan(reader, false, &finishes);
    EXPECT_TRUE(finishes.empty());
}

TEST_F(CodexReaderTest, RepeatedReportsAndLargeCacheCountsCountOnce) {
    const auto file = log("t");
    append(file, meta("s", kNow - 10min) +
                     // A first report whose total is 0 still counts.
                     tokens(0, {0, 0, 0, 0}, kNow - 9min) + tokens(1500, {1000, 400, 100, 500}, kNow - 8min) +
                     tokens(1500, {1000, 400, 100, 500}, kNow - 7min) +
                     // More cached tokens than input tokens count as all of the input.
                     tokens(2000, {300, 900, 0, 200}, kNow - 6min));
    CodexReader reader(options());
    const auto status = scan(reader, true);
    EXPECT_EQ(status.tokensToday, (1000 - 400 + 500) + (0 + 200));
    EXPECT_EQ(status.cacheToday, 400 + 300);
    EXPECT_EQ(status.tokensWeek, status.tokensToday);
    // No model seen: priced as gpt-5; the uncached input never goes below 0.
    const auto rate = AgentPricing::openAI("gpt-5");
    ASSERT_TRUE(status.costToday);
    EXPECT_DOUBLE_EQ(*status.costToday, AgentPricing::cost(rate, 500, 500, 400, 100, 0) +
                                            AgentPricing::cost(rate, 0, 200, 300, 0, 0));
    ASSERT_EQ(status.surfaces.size(), 1u);
    EXPECT_EQ(status.surfaces.at(AgentSurface::terminal).tokens, 1300);
    EXPECT_EQ(status.surfaces.at(AgentSurface::terminal).cache, 700);
}

TEST_F(CodexReaderTest, CountsTooLargeFor64BitsStopAtTheLargest) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    const auto file = log("huge");
    append(file, meta("h", kNow - 10min) + tokens(1, {kMax - 10, 0, 0, 100}, kNow - 9min) +
                     tokens(2, {5, 0, 0, 5}, kNow - 8min) + tokens(3, {kMax, kMax, 0, 0}, kNow - 7min) +
                     tokens(4, {kMax, kMax, 0, 0}, kNow - 6min));
    CodexReader reader(options());
    const auto status = scan(reader, true);
    EXPECT_EQ(status.tokensToday, kMax);
    EXPECT_EQ(status.tokensWeek, kMax);
    EXPECT_EQ(status.cacheToday, kMax);
    EXPECT_EQ(status.surfaces.at(AgentSurface::terminal).tokens, kMax);
    EXPECT_EQ(status.surfaces.at(AgentSurface::terminal).cache, kMax);
    EXPECT_EQ(status.surfacesWeek.at(AgentSurface::terminal).tokens, kMax);
}

TEST_F(CodexReaderTest, SubAgentsCountButAreNeverShown) {
    const std::vector<std::string> subMetas = {
        line("session_meta", Object{{"id", "sub1"}, {"cwd", "/work/proj"}, {"source", Object{{"subagent", "review"}}}},
             kNow - 5min),
        line("session_meta", Object{{"id", "sub2"}, {"cwd", "/work/proj"}, {"parent_thread_id", "main"}}, kNow - 5min),
    };
    for (const auto& subMeta : subMetas) {
        TempFolder fresh;
        CodexReader::Options o = options();
        o.home = fresh.path().string();
        const auto file = fresh / ".codex/sessions/2026/03/10/sub.jsonl";
        append(file, subMeta + started("x", kNow - 4min) + tokens(10, {10, 0, 0, 5}, kNow - 4min));
        CodexReader reader(o);
        std::vector<AgentFinish> finishes;
        auto status = scan(reader, true, &finishes);
        append(file, complete(kNow - 1min, 1000));
        status = scan(reader, false, &finishes);
        EXPECT_TRUE(finishes.empty());
        EXPECT_FALSE(status.working);
        EXPECT_TRUE(status.chats.empty());
        EXPECT_FALSE(status.projectPath);
        EXPECT_EQ(status.tokensToday, 15);
        EXPECT_EQ(status.lastActive, kNow - 1min);
    }
}

TEST_F(CodexReaderTest, RateLimitsFollowTheNewestReport) {
    const auto file = log("r");
    const Object fresh{{"plan_type", "pro plus"},
                       {"primary", window(300, 99.5, kNow + 1h)},
                       {"secondary", window(10080, 99.4, kNow + 2h)}};
    append(file, meta("r", kNow - 20min) + rates(fresh, kNow - 10min) +
                     // An older report and one without windows change nothing.
                     rates(Object{{"plan_type", "free"}, {"primary", window(300, 1, kNow + 3h)}}, kNow - 15min) +
                     rates(Object{{"plan_type", "team"}}, kNow - 5min));
    CodexReader reader(options());
    auto status = scan(reader, true);
    EXPECT_EQ(status.plan, "Pro Plus");
    ASSERT_EQ(status.limits.size(), 2u);
    EXPECT_EQ(status.limits[0], (AgentLimit{AgentLimit::Window::minutes(300), 99.5 / 100, kNow + 1h, std::nullopt}));
    EXPECT_EQ(status.limits[1], (AgentLimit{AgentLimit::Window::minutes(10080), 99.4 / 100, kNow + 2h, std::nullopt}));
    // A window at 99.5 % is hit, but without a reported stop nothing holds Codex.
    EXPECT_FALSE(status.limitHit);

    // A window whose reset time has passed reads as unused.
    status = scan(reader, false, nullptr, kNow + 90min);
    EXPECT_EQ(status.limits[0], (AgentLimit{AgentLimit::Window::minutes(300), 0.0, std::nullopt, std::nullopt}));
    EXPECT_EQ(status.limits[1].resets, kNow + 2h);
}

TEST_F(CodexReaderTest, AUsageLimitStopHoldsWhileAWindowIsFull) {
    const Object limitError{{"message", std::string(150, 'x')}, {"codex_error_info", "usage_limit_exceeded"}};
    struct Case {
        const char* name;
        double used;
        double after; // seconds after the stop
        bool hit;
        std::optional<AgentDate> until;
    };
    const Case cases[] = {
        {"no full window, early", 50, 1'799, true, std::nullopt},
        {"no full window, late", 50, 1'800, false, std::nullopt},
        {"full window", 99.9, 21'000, true, kNow + 8h},
        {"full window, too late", 99.9, 21'600, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder fresh;
        CodexReader::Options o = options();
        o.home = fresh.path().string();
        const auto file = fresh / ".codex/sessions/2026/03/10/limit.jsonl";
        append(file, meta("l", kNow - 1min) + rates(Object{{"primary", window(300, c.used, kNow + 8h)}}, kNow - 1min) +
                         // Read during the initial scan and from a run never started: it still counts.
                         complete(kNow, 1000, limitError));
        CodexReader reader(o);
        const auto at = kNow + std::chrono::microseconds{static_cast<std::int64_t>(c.after * 1e6)};
        const auto status = scan(reader, true, nullptr, at);
        EXPECT_EQ(status.limitHit, c.hit);
        EXPECT_EQ(status.limitUntil, c.until);
    }

    // The finish of a stopped run carries the limit and the first 120 characters of the error.
    const auto file = log("stop");
    append(file, meta("stop", kNow - 5min) + started("t", kNow - 5min));
    CodexReader reader(options());
    std::vector<AgentFinish> finishes;
    scan(reader, true);
    append(file, complete(kNow - 1min, 2000, limitError));
    scan(reader, false, &finishes);
    ASSERT_EQ(finishes.size(), 1u);
    EXPECT_TRUE(finishes[0].limitHit);
    EXPECT_EQ(finishes[0].error, std::string(120, 'x'));
    EXPECT_EQ(finishes[0].duration, 2);
}

TEST_F(CodexReaderTest, TheLatestUsageLimitStopHoldsWhateverOrderLogsAreRead) {
    const Object limitError{{"message", "limit"}, {"codex_error_info", "usage_limit_exceeded"}};
    append(log("recent"), meta("recent", kNow - 11min) + complete(kNow - 10min, 1000, limitError));
    CodexReader reader(options());
    EXPECT_TRUE(scan(reader, true).limitHit);
    // Another log, read after it, holds an older stop: the recent one still holds Codex.
    append(log("older"), meta("older", kNow - 6h) + complete(kNow - 5h, 1000, limitError));
    const auto status = scan(reader, false);
    EXPECT_TRUE(status.limitHit);
    EXPECT_FALSE(status.limitUntil);
    EXPECT_FALSE(scan(reader, false, nullptr, kNow + 21min).limitHit);
}

TEST_F(CodexReaderTest, PatchesCountOncePerCall) {
    const std::string patch = "*** Begin Patch\n*** Add File: /work/proj/a.txt\n+one\n+two\n"
                              "*** Update File: /work/proj/b.txt\n@@\n-old\n+new\n*** End Patch\n";
    const std::string outside = "*** Begin Patch\n*** Add File: /elsewhere/c.txt\n+x\n*** End Patch";
    // The shell form holds the patch inside JSON text, its line breaks escaped.
    std::string escaped;
    for (char c : "*** Begin Patch\n*** Add File: /work/proj/d.txt\n+one\n+two\n*** End Patch\n")
        if (c == '\n')
            escaped += "\\n";
        else if (c)
            escaped += c;
    const std::string arguments = "{\"command\":[\"apply_patch\",\"" + escaped + "\"],\"workdir\":\"/work/proj\"}";
    const auto file = log("p");
    append(file, meta("p", kNow - 10min) +
                     line("response_item", Object{{"type", "custom_tool_call"}, {"call_id", "c1"}, {"input", patch}}, kNow - 9min) +
                     line("response_item", Object{{"type", "custom_tool_call"}, {"call_id", "c1"}, {"input", patch}}, kNow - 8min) +
                     line("response_item", Object{{"type", "custom_tool_call"}, {"call_id", "c2"}, {"input", outside}}, kNow - 8min) +
                     line("response_item", Object{{"type", "function_call"}, {"call_id", "c3"}, {"arguments", arguments}}, kNow - 7min) +
                     // Other response items are passed over unparsed.
                     line("response_item", Object{{"type", "message"}, {"content", "Begin nothing"}}, kNow - 1min));
    CodexReader reader(options());
    const auto status = scan(reader, true);
    CodeTally expected;
    expected.added = 5;
    expected.removed = 1;
    expected.created = {"/work/proj/a.txt", "/work/proj/d.txt"};
    expected.edited = {"/work/proj/b.txt"};
    EXPECT_EQ(status.code, expected);
    EXPECT_EQ(status.codeWeek, expected);
    EXPECT_EQ(status.surfaces.at(AgentSurface::terminal).code, expected);
    EXPECT_EQ(status.lastActive, kNow - 7min);
}

TEST_F(CodexReaderTest, TheSessionIndexNamesChats) {
    append(log("a"), meta("id-a", kNow - 3min) + prompt("First prompt of a", kNow - 3min));
    append(log("b"), meta("id-b", kNow - 2min) + prompt("First prompt of b", kNow - 2min));
    const auto index = home / ".codex/session_index.jsonl";
    TempFolder::write(index, "{\"id\":\"id-a\",\"thread_name\":\"Named a\"}\nnot json\n{\"id\":\"id-b\",\"thread_name\":\"\"}\n");
    CodexReader reader(options());
    auto status = scan(reader, true);
    ASSERT_EQ(status.chats.size(), 2u);
    EXPECT_EQ(status.chats[0].title, "First prompt of b");
    EXPECT_EQ(status.chats[1].title, "Named a");
    // A rewritten index replaces the names whole.
    TempFolder::write(index, "{\"id\":\"id-b\",\"thread_name\":\"Named b\"}\n");
    status = scan(reader, false);
    EXPECT_EQ(status.chats[0].title, "Named b");
    EXPECT_EQ(status.chats[1].title, "First prompt of a");
    // A missing index keeps the names read before.
    std::filesystem::remove(index);
    status = scan(reader, false);
    EXPECT_EQ(status.chats[0].title, "Named b");
}

TEST_F(CodexReaderTest, DurationsOutsideAnyCalendarAreHeldAtItsSpan) {
    const auto file = log("a");
    append(file, meta("sess-a", kNow - 30min));
    CodexReader reader(options());
    scan(reader, true);
    std::vector<AgentFinish> finishes;
    for (double ms : {1e300, -1e300}) {
        append(file, started("t", kNow - 2min) + complete(kNow - 1min, ms));
        scan(reader, false, &finishes);
        ASSERT_EQ(finishes.size(), 1u);
        EXPECT_EQ(finishes[0].duration, ms > 0 ? 126'227'808'000.0 : -126'227'808'000.0);
    }
}

TEST_F(CodexReaderTest, AnIndexThatIsNoFileNamesNothingAndNeverBlocks) {
    append(log("a"), meta("id-a", kNow - 3min) + prompt("First prompt of a", kNow - 3min));
    const auto index = home / ".codex/session_index.jsonl";
    ASSERT_EQ(::mkfifo(index.c_str(), 0600), 0);
    CodexReader reader(options());
    auto status = scan(reader, true);
    ASSERT_EQ(status.chats.size(), 1u);
    EXPECT_EQ(status.chats[0].title, "First prompt of a");
    std::filesystem::remove(index);
    std::filesystem::create_symlink("/dev/zero", index);
    status = scan(reader, false);
    ASSERT_EQ(status.chats.size(), 1u);
    EXPECT_EQ(status.chats[0].title, "First prompt of a");
}

TEST_F(CodexReaderTest, SessionsWithoutIdsKeepTheirLogAsIdentity) {
    const auto first = log("no-id-1");
    const auto second = log("no-id-2");
    append(first, line("session_meta", Object{{"originator", "Codex Desktop"}}, kNow - 3min) + started("t", kNow - 3min));
    append(second, line("session_meta", Object{{"cwd", "/work/other"}}, kNow - 2min) + started("t", kNow - 2min));
    CodexReader reader(options());
    auto status = scan(reader, true);
    ASSERT_EQ(status.chats.size(), 2u);
    EXPECT_EQ(status.chats[0].id, first.string());
    EXPECT_EQ(status.chats[0].surface, AgentSurface::desktop);
    EXPECT_EQ(status.chats[1].id, "/work/other");
    EXPECT_EQ(status.sessionsToday, 2);
    const auto again = scan(reader, false);
    EXPECT_EQ(again.chats, status.chats);
}

TEST_F(CodexReaderTest, BrokenAndUnfinishedLinesAreSkippedOrWaitedFor) {
    const auto file = log("broken");
    const std::string report = tokens(100, {60, 0, 0, 40}, kNow - 1min);
    append(file, meta("b", kNow - 5min) + "{\"timestamp\":\"x\",\"type\":\"event_msg\",\"payload\":{\n" +
                     "{\"type\":\"event_msg\"}\n" + report.substr(0, 50));
    CodexReader reader(options());
    auto status = scan(reader, true);
    EXPECT_EQ(status.tokensToday, 0);
    append(file, report.substr(50));
    status = scan(reader, false);
    EXPECT_EQ(status.tokensToday, 100);

    // Rewritten in place at the same size: nothing new to read, nothing counted twice.
    const auto size = std::filesystem::file_size(file);
    std::string same(size, ' ');
    same.back() = '\n';
    TempFolder::write(file, same);
    ClaudeFixture::setModified(file, kNow);
    status = scan(reader, false);
    EXPECT_EQ(status.tokensToday, 100);
}

TEST_F(CodexReaderTest, ALogReplacedByACopyOfItselfCountsOnce) {
    const auto file = log("copy");
    const std::string history = meta("c", kNow - 10min) + started("t1", kNow - 9min) +
                                tokens(100, {60, 0, 0, 40}, kNow - 9min) + complete(kNow - 8min, 1000);
    append(file, history.substr(0, history.size() - complete(kNow - 8min, 1000).size()));
    CodexReader reader(options());
    std::vector<AgentFinish> finishes;
    scan(reader, true);
    append(file, complete(kNow - 8min, 1000));
    scan(reader, false, &finishes);
    EXPECT_EQ(finishes.size(), 1u);

    // Swapped whole for the same bytes: read again from the start, counted and finished once.
    const auto swap = file.parent_path() / "swap.tmp";
    TempFolder::write(swap, history);
    std::filesystem::rename(swap, file);
    auto status = scan(reader, false, &finishes);
    EXPECT_TRUE(finishes.empty());
    EXPECT_EQ(status.tokensToday, 100);

    // Afterwards it grows as before.
    append(file, started("t2", kNow - 2min) + tokens(250, {100, 0, 0, 50}, kNow - 2min) + complete(kNow - 1min, 3000));
    status = scan(reader, false, &finishes);
    EXPECT_EQ(finishes.size(), 1u);
    EXPECT_EQ(status.tokensToday, 250);
}

TEST_F(CodexReaderTest, ALogCutBackIntoItsUnfinishedLineFinishesNothingTwice) {
    const auto file = log("cut");
    const std::string head = meta("c", kNow - 10min) + started("t1", kNow - 9min);
    const std::string done = tokens(100, {60, 0, 0, 40}, kNow - 8min) + complete(kNow - 8min, 1000);
    const std::string unfinished = tokens(300, {100, 0, 0, 100}, kNow - 7min);
    append(file, head);
    CodexReader reader(options());
    std::vector<AgentFinish> finishes;
    scan(reader, true);
    // The run completes while the next line is still being written.
    append(file, done + unfinished.substr(0, 60));
    scan(reader, false, &finishes);
    EXPECT_EQ(finishes.size(), 1u);

    // Rewritten in place a little shorter, within the unfinished line: read again from the
    // start, the run already reported is not reported again.
    TempFolder::write(file, head + done + unfinished.substr(0, 30));
    auto status = scan(reader, false, &finishes);
    EXPECT_TRUE(finishes.empty());
    EXPECT_EQ(status.tokensToday, 100);

    append(file, unfinished.substr(30));
    status = scan(reader, false, &finishes);
    EXPECT_TRUE(finishes.empty());
    EXPECT_EQ(status.tokensToday, 300);
}

TEST_F(CodexReaderTest, DaysAndWeeksCrossMonthFolders) {
    TimeZoneGuard berlin("Europe/Berlin");
    // 2026-03-01 00:30 local is 2026-02-28 23:30 UTC.
    const AgentDate morning{std::chrono::seconds{1'772'321'400}};
    append(log("feb", "2026/02/28"), meta("feb", morning - 2h) + tokens(10, {10, 0, 0, 0}, morning - 2h));
    append(log("mar", "2026/03/01"), meta("mar", morning - 10min, "/home/dev/my.app v2_final") +
                                         tokens(100, {100, 0, 0, 0}, morning - 10min));
    CodexReader reader(options());
    const auto status = scan(reader, true, nullptr, morning);
    EXPECT_EQ(status.tokensToday, 100);
    EXPECT_EQ(status.tokensWeek, 110);
    EXPECT_EQ(status.project, "my.app v2_final");
    EXPECT_EQ(status.projectPath, "/home/dev/my.app v2_final");
}

TEST_F(CodexReaderTest, SurfacesFollowTheFrontEnd) {
    CodexReader::Session session;
    session.cwd = "/work/proj";
    for (const auto& [originator, surface] : std::vector<std::pair<std::optional<std::string>, AgentSurface>>{
             {std::nullopt, AgentSurface::terminal},
             {"codex_cli_rs", AgentSurface::terminal},
             {"codex_vscode", AgentSurface::vscode},
             {"Codex Desktop", AgentSurface::desktop},
             {"codex_mac_app", AgentSurface::desktop}}) {
        session.originator = originator;
        EXPECT_EQ(CodexReader::surface(session, workspaces), surface) << originator.value_or("-");
    }
}

TEST(CodexApps, TheLaunchersScopeNamesTheApplication) {
    TempFolder proc;
    TempFolder::write(proc / "1/cgroup", "0::/init.scope\n");
    TempFolder::write(proc / "self/cgroup", "0::/app-gnome-com.openai.codex-1.scope\n");
    TempFolder::write(proc / "20/cgroup", "0::/user.slice/user@1000.service/app.slice/app-gnome-com.openai.codexer-7.scope\n");
    EXPECT_FALSE(CodexReader::appRunning("com.openai.codex", proc.path().string()));
    TempFolder::write(proc / "31/cgroup", "0::/user.slice/user@1000.service/app.slice/app-flatpak-com.openai.codex-4242.scope\n");
    EXPECT_TRUE(CodexReader::appRunning("com.openai.codex", proc.path().string()));
    EXPECT_FALSE(CodexReader::appRunning("com.openai.codex", (proc / "missing").string()));
}
