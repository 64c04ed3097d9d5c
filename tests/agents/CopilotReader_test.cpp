// SPDX-License-Identifier: MIT
#include "agents/CopilotReader.h"

#include "ClaudeFixture.h"
#include "TempFolder.h"
#include "TimeZoneGuard.h"

#include <gtest/gtest.h>

using namespace pelmora;
using namespace std::chrono_literals;

namespace {

// 2026-03-10 15:30:00 UTC.
const AgentDate kCopilotReaderNow{std::chrono::seconds{1'773'156'600}};

class CopilotReaderTest : public ::testing::Test {
protected:
    CopilotReaderTest() { std::filesystem::create_directories(home / ".copilot"); }
    CopilotReader::Options options() const { return {home.path().string()}; }
    std::filesystem::path session(const std::string& name, const std::string& folder = "session-state") const {
        return home / (".copilot/" + folder + "/" + name);
    }
    // Appends lines to a session file and dates the file at.
    static void write(const std::filesystem::path& file, const std::string& lines, AgentDate at) {
        TempFolder::write(file, lines, true);
        ClaudeFixture::setModified(file, at);
    }
    std::vector<AgentFinish> finishes;
    AgentStatus scan(CopilotReader& reader, AgentDate now, bool initial = false) {
        auto [status, found] = reader.scan(now, initial);
        finishes = found;
        return status;
    }

    TimeZoneGuard zone{"UTC"};
    TempFolder home;
};

} // namespace

TEST(CopilotInstall, NotInstalledWithoutItsFolder) {
    TempFolder home;
    CopilotReader reader({home.path().string()});
    const auto [status, finishes] = reader.scan(kCopilotReaderNow, true);
    EXPECT_EQ(status, AgentStatus(AgentKind::copilot));
    EXPECT_TRUE(finishes.empty());
}

TEST_F(CopilotReaderTest, LinesGiveTokensModelAndFolder) {
    struct Case {
        const char* line;
        std::int64_t tokens;
        std::optional<std::string> model;
    };
    const Case cases[] = {
        {R"({"usage":{"input_tokens": 120,"output_tokens":30}})", 150, std::nullopt},
        {R"({"promptTokens":5,"completionTokens" : 6,"inputtokens":7,"outputTokens":8})", 26, std::nullopt},
        {R"({"cached_input_tokens":999,"input_tokens":"12","reasoning_tokens":4})", 0, std::nullopt},
        {R"({"input_tokens":99999999999999999999,"output_tokens":1})", 1, std::nullopt},
        {R"({"model":"gpt-5","x":{"model":"claude-sonnet-4.5"}})", 0, "gpt-5"},
        {R"({"model":"x"})", 0, std::nullopt},
        {R"({"model": "claude-sonnet-4.5"})", 0, "claude-sonnet-4.5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        TempFolder fresh;
        std::filesystem::create_directories(fresh / ".copilot");
        const auto file = fresh / ".copilot/session-state/s.jsonl";
        write(file, R"({"model":"before-model"})" + std::string("\n") + c.line + "\n", kCopilotReaderNow - 1h);
        CopilotReader reader({fresh.path().string()});
        const auto status = reader.scan(kCopilotReaderNow, true).first;
        EXPECT_EQ(status.tokensToday, c.tokens);
        EXPECT_EQ(status.model, c.model.value_or("before-model"));
    }
    // A model of more than 60 characters is not a model.
    const auto file = session("long.jsonl");
    write(file, "{\"model\":\"a-model\"}\n{\"model\":\"" + std::string(61, 'm') + "\"}\n", kCopilotReaderNow - 1h);
    write(file, R"({"workingDirectory":"/home/dev/my.app v2_final"})" "\n" R"({"cwd":"/"})" "\n", kCopilotReaderNow - 1h);
    CopilotReader reader(options());
    const auto status = scan(reader, kCopilotReaderNow, true);
    EXPECT_EQ(status.model, "a-model");
    EXPECT_EQ(status.projectPath, "/home/dev/my.app v2_final");
    EXPECT_EQ(status.project, "my.app v2_final");
}

TEST_F(CopilotReaderTest, AFreshWriteRunsUntilQuietFor75Seconds) {
    const auto a = session("a.jsonl");
    write(a, R"({"cwd":"/work/proj","model":"gpt-5","input_tokens":10})" "\n", kCopilotReaderNow - 5min);
    CopilotReader reader(options());
    // Already on disk at the first scan: a chat, but no run.
    auto status = scan(reader, kCopilotReaderNow, true);
    EXPECT_FALSE(status.working);
    ASSERT_EQ(status.chats.size(), 1u);
    EXPECT_EQ(status.chats[0].id, a.string());
    EXPECT_EQ(status.chats[0].project, "proj");
    EXPECT_EQ(status.chats[0].last, kCopilotReaderNow - 5min);
    EXPECT_FALSE(status.chats[0].working);
    EXPECT_EQ(status.tokensToday, 10);

    write(a, R"({"output_tokens":5})" "\n", kCopilotReaderNow + 10s);
    status = scan(reader, kCopilotReaderNow + 20s);
    EXPECT_TRUE(status.working);
    EXPECT_EQ(status.runs, 1);
    EXPECT_EQ(status.since, kCopilotReaderNow + 10s);
    EXPECT_TRUE(status.chats[0].working);
    EXPECT_EQ(status.tokensToday, 15);

    write(a, "{}\n", kCopilotReaderNow + 40s);
    const auto b = session("sub/b.json");
    write(b, "{}\n", kCopilotReaderNow + 40s);
    status = scan(reader, kCopilotReaderNow + 45s);
    EXPECT_EQ(status.runs, 2);
    EXPECT_EQ(status.since, kCopilotReaderNow + 10s);
    EXPECT_EQ(status.chats.size(), 2u);

    // Quiet for exactly 75 s: still running.
    status = scan(reader, kCopilotReaderNow + 115s);
    EXPECT_TRUE(finishes.empty());
    EXPECT_EQ(status.runs, 2);
    status = scan(reader, kCopilotReaderNow + 116s);
    EXPECT_FALSE(status.working);
    ASSERT_EQ(finishes.size(), 2u);
    // The finish names the whole folder, the status only its last part.
    EXPECT_EQ(finishes[0], (AgentFinish{AgentKind::copilot, "/work/proj", 30, false, std::nullopt, std::nullopt}));
    EXPECT_EQ(finishes[1].duration, 0);
    EXPECT_EQ(status.project, "proj");
    scan(reader, kCopilotReaderNow + 10min);
    EXPECT_TRUE(finishes.empty());
}

TEST_F(CopilotReaderTest, OldSessionsCountWithoutAChat) {
    TimeZoneGuard berlin("Europe/Berlin");
    write(session("old.jsonl", "history-session-state"), R"({"input_tokens":3})" "\n", kCopilotReaderNow - 40min);
    write(session("yesterday.json"), R"({"input_tokens":4})" "\n", kCopilotReaderNow - 20h);
    write(session("ignored.txt"), R"({"input_tokens":5})" "\n", kCopilotReaderNow - 1min);
    write(session("deep/er/c.jsonl"), R"({"input_tokens":6})" "\n", kCopilotReaderNow - 1min);
    write(session("too-old.jsonl"), R"({"input_tokens":7})" "\n", kCopilotReaderNow - 48h);
    CopilotReader reader(options());
    const auto status = scan(reader, kCopilotReaderNow, true);
    EXPECT_TRUE(status.chats.empty());
    EXPECT_EQ(status.sessionsToday, 1);
    EXPECT_EQ(status.lastActive, kCopilotReaderNow - 40min);
    EXPECT_EQ(status.tokensToday, 3);
    EXPECT_EQ(status.tokensWeek, 0);
}

TEST_F(CopilotReaderTest, AHugeBacklogIsReadFromItsLast4MiB) {
    const auto file = session("big.jsonl");
    std::string bytes = R"({"input_tokens":1000})" "\n";
    const std::string filler = "{\"text\":\"" + std::string(1000, 'f') + "\"}\n";
    while (bytes.size() < 5 * 1024 * 1024)
        bytes += filler;
    bytes += R"({"output_tokens":7})" "\n";
    write(file, bytes, kCopilotReaderNow - 1min);
    CopilotReader reader(options());
    EXPECT_EQ(scan(reader, kCopilotReaderNow, true).tokensToday, 7);
    // The next backlog above the cap is cut the same way.
    write(file, R"({"input_tokens":1000})" "\n" + bytes, kCopilotReaderNow);
    EXPECT_EQ(scan(reader, kCopilotReaderNow).tokensToday, 14);
}

TEST_F(CopilotReaderTest, ARewriteAtTheSameSizeAddsNothing) {
    const auto file = session("same.jsonl");
    const std::string first = R"({"input_tokens":11})" "\n";
    write(file, first, kCopilotReaderNow - 10min);
    CopilotReader reader(options());
    EXPECT_EQ(scan(reader, kCopilotReaderNow, true).tokensToday, 11);
    TempFolder::write(file, R"({"input_tokens":99})" "\n");
    ClaudeFixture::setModified(file, kCopilotReaderNow);
    const auto status = scan(reader, kCopilotReaderNow + 1s);
    EXPECT_EQ(status.tokensToday, 11);
    EXPECT_FALSE(status.working);
    EXPECT_EQ(status.lastActive, kCopilotReaderNow - 10min);
}
