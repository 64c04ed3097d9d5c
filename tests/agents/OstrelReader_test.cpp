// SPDX-License-Identifier: MIT
#include "agents/OstrelReader.h"

#include "TempFolder.h"
#include "TimeZoneGuard.h"

#include <gtest/gtest.h>

#include <Base/SystemReader.h>

#include <sys/wait.h>
#include <unistd.h>

using namespace pelmora;
using namespace std::chrono_literals;

namespace {

// 2026-03-10 15:30:00 UTC.
const AgentDate kOstrelReaderNow{std::chrono::seconds{1'773'156'600}};

std::string stamp(AgentDate date) { return "\"" + AgentTime::isoStamp(date) + "\""; }

class OstrelReaderTest : public ::testing::Test {
protected:
    OstrelReader::Options options() {
        OstrelReader::Options o;
        o.support = support.string();
        o.alive = [this](std::int32_t pid, AgentDate) { return !dead.contains(pid); };
        return o;
    }
    void activity(const std::string& json) { TempFolder::write(support / "activity.json", json); }
    // A working run's file, written at updated, with more members.
    void working(AgentDate updated, const std::string& more = "") {
        activity("{\"working\":true,\"updated\":" + stamp(updated) + more + "}");
    }
    void usage(const std::string& month, const std::string& lines, bool append = true) {
        TempFolder::write(support / "Usage" / (month + ".jsonl"), lines, append);
    }

    TimeZoneGuard zone{"UTC"};
    TempFolder folder;
    std::filesystem::path support = folder / "Ostrel Engine Studio";
    std::set<std::int32_t> dead;
};

} // namespace

TEST_F(OstrelReaderTest, NotInstalledWithoutItsFolder) {
    OstrelReader reader(options());
    const auto [status, finishes] = reader.scan(kOstrelReaderNow, false);
    EXPECT_EQ(status, AgentStatus(AgentKind::ostrel));
    EXPECT_TRUE(finishes.empty());
}

TEST_F(OstrelReaderTest, DefaultFolderFollowsTheDataHome) {
    const char* old = std::getenv("XDG_DATA_HOME");
    const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
    setenv("XDG_DATA_HOME", "/data/home", 1);
    EXPECT_EQ(OstrelReader::defaultSupport(), "/data/home/Ostrel Engine Studio");
    setenv("XDG_DATA_HOME", "relative/ignored", 1);
    EXPECT_EQ(OstrelReader::defaultSupport(), agentHome() + "/.local/share/Ostrel Engine Studio");
    if (saved)
        setenv("XDG_DATA_HOME", saved->c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
}

TEST_F(OstrelReaderTest, AWorkingRunAndItsChat) {
    std::filesystem::create_directories(support);
    OstrelReader reader(options());
    working(kOstrelReaderNow - 899s, R"(,"since":)" + stamp(kOstrelReaderNow - 1200s) +
                             R"(,"projectPath":"/home/me/code/engine","task":"Port the\nparser","tokens":500,)"
                             R"("model":"Sonnet","modelID":"anthropic:claude-sonnet","question":"unused")");
    const auto [status, finishes] = reader.scan(kOstrelReaderNow, false);
    EXPECT_TRUE(status.installed);
    EXPECT_TRUE(status.working);
    EXPECT_EQ(status.runs, 1);
    EXPECT_EQ(status.surface, AgentSurface::desktop);
    EXPECT_EQ(status.since, kOstrelReaderNow - 1200s);
    EXPECT_EQ(status.model, "Sonnet");
    EXPECT_EQ(status.project, "engine");
    EXPECT_EQ(status.projectPath, "/home/me/code/engine");
    EXPECT_EQ(status.task, "Port the parser");
    EXPECT_FALSE(status.waiting);
    EXPECT_FALSE(status.question);
    EXPECT_EQ(status.tokensToday, 500);
    EXPECT_EQ(status.tokensWeek, 500);
    EXPECT_EQ(status.lastActive, kOstrelReaderNow - 899s);
    ASSERT_EQ(status.chats.size(), 1u);
    AgentChat chat("/home/me/code/engine");
    chat.title = "Port the parser";
    chat.project = "engine";
    chat.projectPath = "/home/me/code/engine";
    chat.surface = AgentSurface::desktop;
    chat.model = "Sonnet";
    chat.working = true;
    chat.since = kOstrelReaderNow - 1200s;
    chat.last = kOstrelReaderNow - 899s;
    chat.task = "Port the parser";
    EXPECT_EQ(status.chats[0], chat);
    EXPECT_TRUE(finishes.empty());
}

TEST_F(OstrelReaderTest, AStaleFileEndsTheRun) {
    std::filesystem::create_directories(support);
    OstrelReader reader(options());
    working(kOstrelReaderNow - 899s, R"(,"project":"Engine","task":"Refactor")");
    auto [status, finishes] = reader.scan(kOstrelReaderNow, false);
    EXPECT_TRUE(status.working);
    ASSERT_EQ(status.chats.size(), 1u);
    EXPECT_EQ(status.chats[0].id, "studio");
    EXPECT_EQ(status.since, kOstrelReaderNow - 899s);
    std::tie(status, finishes) = reader.scan(kOstrelReaderNow + 1s, false);
    EXPECT_FALSE(status.working);
    EXPECT_TRUE(status.chats.empty());
    ASSERT_EQ(finishes.size(), 1u);
    EXPECT_EQ(finishes[0], (AgentFinish{AgentKind::ostrel, "Engine", 900, false, std::nullopt, "Refactor"}));
    EXPECT_TRUE(reader.scan(kOstrelReaderNow + 2s, false).second.empty());
}

TEST_F(OstrelReaderTest, AWaitingRunStaysWorkingHoweverOld) {
    std::filesystem::create_directories(support);
    OstrelReader reader(options());
    working(kOstrelReaderNow - 24h, R"(,"waiting":true,"question":"Allow\nthe write?","task":"Write files")");
    const auto status = reader.scan(kOstrelReaderNow, false).first;
    EXPECT_TRUE(status.working);
    EXPECT_TRUE(status.waiting);
    EXPECT_EQ(status.question, "Allow the write?");
    ASSERT_EQ(status.chats.size(), 1u);
    EXPECT_FALSE(status.chats[0].working);
    EXPECT_TRUE(status.chats[0].waiting);
    EXPECT_EQ(status.chats[0].task, "Allow the write?");
    EXPECT_EQ(status.chats[0].title, "Write files");
}

TEST_F(OstrelReaderTest, AProcessThatIsGoneEndsTheRun) {
    std::filesystem::create_directories(support);
    OstrelReader reader(options());
    working(kOstrelReaderNow - 10s, R"(,"pid":4242,"since":)" + stamp(kOstrelReaderNow - 100s));
    EXPECT_TRUE(reader.scan(kOstrelReaderNow, false).first.working);
    dead.insert(4242);
    const auto [status, finishes] = reader.scan(kOstrelReaderNow + 20s, false);
    EXPECT_FALSE(status.working);
    ASSERT_EQ(finishes.size(), 1u);
    EXPECT_EQ(finishes[0].duration, 120);
    // A pid below 1 is not checked.
    working(kOstrelReaderNow - 10s, R"(,"pid":0)");
    dead.insert(0);
    EXPECT_TRUE(reader.scan(kOstrelReaderNow, false).first.working);
}

TEST_F(OstrelReaderTest, TheInitialScanReportsNoFinish) {
    std::filesystem::create_directories(support);
    OstrelReader reader(options());
    working(kOstrelReaderNow - 10s);
    EXPECT_TRUE(reader.scan(kOstrelReaderNow, false).first.working);
    activity(R"({"working":false,"updated":)" + stamp(kOstrelReaderNow) + "}");
    EXPECT_TRUE(reader.scan(kOstrelReaderNow + 3s, true).second.empty());
    EXPECT_TRUE(reader.scan(kOstrelReaderNow + 6s, false).second.empty());
}

TEST_F(OstrelReaderTest, UndecodableFilesCountAsNotWorking) {
    std::filesystem::create_directories(support);
    const std::string updated = stamp(kOstrelReaderNow - 10s);
    const std::vector<std::string> files = {
        "",
        "not json",
        "[true]",
        R"({"working":true})",
        R"({"updated":)" + updated + "}",
        R"({"working":"yes","updated":)" + updated + "}",
        R"({"working":true,"updated":"10 March 2026"})",
        R"({"working":true,"updated":1773156590})",
        R"({"working":true,"updated":)" + updated + R"(,"pid":"12"})",
        R"({"working":true,"updated":)" + updated + R"(,"pid":4294967296})",
        R"({"working":true,"updated":)" + updated + R"(,"tokens":3.5})",
        R"({"working":true,"updated":)" + updated + R"(,"waiting":1})",
        R"({"working":true,"updated":)" + updated + R"(,"since":"yesterday"})",
        R"({"working":true,"updated":)" + updated + R"(,"task":["a"]})",
        "{\"working\":true,\"updated\":" + updated + ",\"task\":\"\xff\xfe\"}",
    };
    for (const std::string& file : files) {
        OstrelReader reader(options());
        working(kOstrelReaderNow - 10s);
        ASSERT_TRUE(reader.scan(kOstrelReaderNow, false).first.working);
        activity(file);
        const auto [status, finishes] = reader.scan(kOstrelReaderNow, false);
        EXPECT_FALSE(status.working) << file;
        EXPECT_EQ(finishes.size(), 1u) << file;
    }
    // Missing or null optional members and unknown keys are fine.
    OstrelReader reader(options());
    activity(R"({"working":true,"updated":)" + updated + R"(,"pid":null,"task":null,"extra":{"x":1}})");
    EXPECT_TRUE(reader.scan(kOstrelReaderNow, false).first.working);
    std::filesystem::remove(support / "activity.json");
    EXPECT_EQ(reader.scan(kOstrelReaderNow, false).second.size(), 1u);
}

TEST_F(OstrelReaderTest, ModelNames) {
    std::filesystem::create_directories(support);
    OstrelReader reader(options());
    working(kOstrelReaderNow - 10s, R"(,"modelID":"anthropic:claude-sonnet")");
    EXPECT_EQ(reader.scan(kOstrelReaderNow, false).first.model, "claude-sonnet");
    working(kOstrelReaderNow - 10s, R"(,"modelID":"anthropic:claude-sonnet","model":"openai:Shown As Is")");
    EXPECT_EQ(reader.scan(kOstrelReaderNow, false).first.model, "openai:Shown As Is");

    const std::vector<std::pair<std::string, std::string>> cases = {
        {"openai:gpt-4o", "gpt-4o"}, {"a:b:c", "b:c"}, {":x", "x"},   {"x:", "x"},
        {"plain", "plain"},          {"", ""},         {":", ":"},    {"::x", "x"},
        {"a::b", ":b"},
    };
    for (const auto& [model, shown] : cases)
        EXPECT_EQ(OstrelReader::readable(model), shown) << model;
}

TEST_F(OstrelReaderTest, UsageOfTheDayAndTheWeek) {
    std::filesystem::create_directories(support);
    usage("2026-03", "{\"date\":" + stamp(kOstrelReaderNow - 1h) + R"(,"input":100,"output":50,"cost":0.25,"model":"openai:gpt-4o"})" "\n"
                     "{\"date\":" + stamp(kOstrelReaderNow - 2h) + R"(,"input":7.9,"output":"x","model":"other"})" "\n"
                     "{\"date\":" + stamp(kOstrelReaderNow - 48h) + R"(,"input":1000,"output":1,"cost":1})" "\n"
                     "{\"date\":" + stamp(kOstrelReaderNow - 7 * 24h) + R"(,"input":99999})" "\n"
                     R"({"input":5})" "\n"
                     "[1,2]\n"
                     "garbage\n"
                     "\n");
    OstrelReader reader(options());
    auto status = reader.scan(kOstrelReaderNow, false).first;
    EXPECT_FALSE(status.working);
    EXPECT_EQ(status.tokensToday, 157);
    EXPECT_EQ(status.costToday, 0.25);
    EXPECT_EQ(status.sessionsToday, 2);
    EXPECT_EQ(status.lastActive, kOstrelReaderNow - 1h);
    EXPECT_EQ(status.model, "gpt-4o");
    EXPECT_EQ(status.tokensWeek, 1158);

    // A working run adds its tokens and may be the latest activity.
    working(kOstrelReaderNow - 10s, R"(,"tokens":40)");
    status = reader.scan(kOstrelReaderNow, false).first;
    EXPECT_EQ(status.tokensToday, 197);
    EXPECT_EQ(status.tokensWeek, 1198);
    EXPECT_EQ(status.lastActive, kOstrelReaderNow - 10s);
    EXPECT_EQ(status.model, "gpt-4o");
}

TEST_F(OstrelReaderTest, ADayWithoutCostHasNoCost) {
    std::filesystem::create_directories(support);
    usage("2026-03", "{\"date\":" + stamp(kOstrelReaderNow - 1h) + R"(,"input":1,"output":2,"cost":0})" "\n");
    OstrelReader reader(options());
    const auto status = reader.scan(kOstrelReaderNow, false).first;
    EXPECT_EQ(status.tokensToday, 3);
    EXPECT_FALSE(status.costToday);
}

TEST_F(OstrelReaderTest, EqualDatesLetTheLaterLineWin) {
    std::filesystem::create_directories(support);
    const std::string date = stamp(kOstrelReaderNow - 1h);
    usage("2026-03", "{\"date\":" + date + R"(,"model":"first"})" "\n{\"date\":" + date + R"(,"model":"second"})" "\n" +
                         "{\"date\":" + stamp(kOstrelReaderNow - 2h) + R"(,"model":"earlier"})" "\n");
    OstrelReader reader(options());
    EXPECT_EQ(reader.scan(kOstrelReaderNow, false).first.model, "second");
    // A newest line without a text model leaves the day without one.
    usage("2026-03", "{\"date\":" + stamp(kOstrelReaderNow - 30min) + R"(,"model":7})" "\n");
    EXPECT_FALSE(reader.scan(kOstrelReaderNow, false).first.model);
}

TEST_F(OstrelReaderTest, MonthFilesAroundTheMonthsStart) {
    std::filesystem::create_directories(support);
    const AgentDate third{std::chrono::seconds{1'772'539'200}}; // 2026-03-03 12:00 UTC
    const AgentDate twentieth = third + 17 * 24h;
    usage("2026-02", "{\"date\":\"2026-02-27T10:00:00Z\",\"input\":10}\n");
    usage("2026-03", "{\"date\":\"2026-03-03T10:00:00Z\",\"input\":1}\n");
    OstrelReader reader(options());
    auto status = reader.scan(third, false).first;
    EXPECT_EQ(reader.logCount(), 2u);
    EXPECT_EQ(status.tokensToday, 1);
    EXPECT_EQ(status.tokensWeek, 11);
    status = reader.scan(twentieth, false).first;
    EXPECT_EQ(reader.logCount(), 1u);
    EXPECT_EQ(status.tokensWeek, 0);
}

TEST_F(OstrelReaderTest, MonthsFollowTheLocalZone) {
    TimeZoneGuard tokyo("Asia/Tokyo");
    std::filesystem::create_directories(support);
    // 2026-03-31 20:00 UTC is already April in Tokyo, and the usage of that day is April's.
    const AgentDate evening{std::chrono::seconds{1'774'987'200}};
    usage("2026-04", "{\"date\":\"2026-03-31T19:00:00Z\",\"input\":4}\n");
    OstrelReader reader(options());
    EXPECT_EQ(reader.scan(evening, false).first.tokensToday, 4);
}

TEST_F(OstrelReaderTest, AFileOfTheSameSizeIsNotReadAgain) {
    std::filesystem::create_directories(support);
    usage("2026-03", "{\"date\":" + stamp(kOstrelReaderNow - 1h) + R"(,"input":10})" "\n");
    OstrelReader reader(options());
    EXPECT_EQ(reader.scan(kOstrelReaderNow, false).first.tokensToday, 10);
    usage("2026-03", "{\"date\":" + stamp(kOstrelReaderNow - 1h) + R"(,"input":20})" "\n", false);
    EXPECT_EQ(reader.scan(kOstrelReaderNow, false).first.tokensToday, 10);
    usage("2026-03", "{\"date\":" + stamp(kOstrelReaderNow - 1h) + R"(,"input":300})" "\n", false);
    EXPECT_EQ(reader.scan(kOstrelReaderNow, false).first.tokensToday, 300);
    std::filesystem::remove(support / "Usage/2026-03.jsonl");
    EXPECT_EQ(reader.scan(kOstrelReaderNow, false).first.tokensToday, 0);
    EXPECT_EQ(reader.logCount(), 0u);
}

TEST_F(OstrelReaderTest, AFolderThatVanishesKeepsTheRunUntilItIsBack) {
    std::filesystem::create_directories(support);
    OstrelReader reader(options());
    working(kOstrelReaderNow - 10s);
    EXPECT_TRUE(reader.scan(kOstrelReaderNow, false).first.working);
    std::filesystem::rename(support, folder / "away");
    const auto [status, finishes] = reader.scan(kOstrelReaderNow + 3s, false);
    EXPECT_FALSE(status.installed);
    EXPECT_TRUE(finishes.empty());
    std::filesystem::rename(folder / "away", support);
    std::filesystem::remove(support / "activity.json");
    EXPECT_EQ(reader.scan(kOstrelReaderNow + 6s, false).second.size(), 1u);
}

// The real process table: the studio's id is trusted only for a process that already ran
// when the studio last wrote its file.
TEST(OstrelStudioProcess, AProcessIdIsTrustedOnlyForTheProcessThatWrote) {
    const auto self = base::SystemReader().process(::getpid());
    ASSERT_TRUE(self);
    const AgentDate started = agentDate(self->startTime);
    EXPECT_TRUE(OstrelReader::studioAlive(::getpid(), started + 5s));
    // The file was written an hour before this process began: its id was recycled.
    EXPECT_FALSE(OstrelReader::studioAlive(::getpid(), started - 1h));

    // A process that has ended.
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ASSERT_GT(child, 0);
    ::waitpid(child, nullptr, 0);
    EXPECT_FALSE(OstrelReader::studioAlive(child, agentDate(std::chrono::system_clock::now())));
    // Another user's process (init) is alive and older than any file.
    EXPECT_TRUE(OstrelReader::studioAlive(1, agentDate(std::chrono::system_clock::now())));
}

TEST(OstrelStudioProcess, ACrashedStudioWhoseIdWasReusedEndsTheRun) {
    TimeZoneGuard zone("UTC");
    TempFolder folder;
    const auto support = folder / "Ostrel Engine Studio";
    const auto self = base::SystemReader().process(::getpid());
    ASSERT_TRUE(self);
    const AgentDate started = agentDate(self->startTime);
    OstrelReader::Options options;
    options.support = support.string();
    OstrelReader reader(options);
    const std::string pid = std::to_string(::getpid());
    // Waiting runs stay working however old the file is, unless their process is another one.
    TempFolder::write(support / "activity.json", R"({"working":true,"waiting":true,"pid":)" + pid +
                                                     ",\"updated\":" + stamp(started + 1s) + "}");
    EXPECT_TRUE(reader.scan(started + 48h, false).first.working);
    TempFolder::write(support / "activity.json", R"({"working":true,"waiting":true,"pid":)" + pid +
                                                     ",\"updated\":" + stamp(started - 2h) + "}");
    const auto [status, finishes] = reader.scan(started + 48h, false);
    EXPECT_FALSE(status.working);
    EXPECT_EQ(finishes.size(), 1u);
}

TEST_F(OstrelReaderTest, AHalfWrittenLineCountsOnceItIsComplete) {
    std::filesystem::create_directories(support);
    const std::string line = "{\"date\":" + stamp(kOstrelReaderNow - 1h) + R"(,"input":10,"output":5})";
    usage("2026-03", line + "\n" + line.substr(0, 20));
    OstrelReader reader(options());
    EXPECT_EQ(reader.scan(kOstrelReaderNow, false).first.sessionsToday, 1);
    usage("2026-03", line.substr(20) + "\n");
    const auto status = reader.scan(kOstrelReaderNow, false).first;
    EXPECT_EQ(status.sessionsToday, 2);
    EXPECT_EQ(status.tokensToday, 30);
}
