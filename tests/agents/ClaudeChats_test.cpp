// SPDX-License-Identifier: MIT
#include "agents/ClaudeReader.h"
#include "agents/EditorWorkspaces.h"

#include "ClaudeFixture.h"
#include "TimeZoneGuard.h"

#include <gtest/gtest.h>

#include <set>

using namespace pelmora;
using namespace std::chrono_literals;
using Object = ostrel::JSONObject;

namespace {

const AgentDate kClaudeChatsNow{std::chrono::seconds{1'773'156'600}};

class ClaudeChatsTest : public ::testing::Test {
protected:
    ClaudeReader::Options options() {
        ClaudeReader::Options o;
        o.home = fixture.home().string();
        o.configDir.reset();
        o.workspaces = &workspaces;
        o.running = [this] { return running; };
        o.alive = [this](std::int32_t pid, const auto&) { return !dead.contains(pid); };
        o.pidDomain = "linux:test";
        return o;
    }
    std::vector<AgentChat> chats(ClaudeReader& reader, bool initial = false) { return reader.scan(kClaudeChatsNow, initial).first.chats; }

    TimeZoneGuard zone{"UTC"};
    ClaudeFixture fixture;
    base::ManualClock clock{kClaudeChatsNow};
    EditorWorkspaces workspaces{(fixture.home() / ".config").string(), clock};
    bool running = true;
    std::set<std::int32_t> dead;
};

} // namespace

TEST_F(ClaudeChatsTest, LiveSessionsCompletedFromTranscripts) {
    auto title = Object{{"type", "ai-title"}, {"aiTitle", "Refactor parser"}};
    fixture.append(fixture.transcript("s-live"), ClaudeFixture::user("Please refactor the parser", kClaudeChatsNow - 5min));
    fixture.append(fixture.transcript("s-live"), title);
    auto assistant = ClaudeFixture::assistant(kClaudeChatsNow - 4min, "tool_use", {1, 1}, "m", "r", "claude-opus-4-5");
    assistant.set("perTurnEffort", "X-High");
    fixture.append(fixture.transcript("s-live"), assistant);
    fixture.session(501, Object{{"sessionId", "s-live"}, {"status", "busy"}, {"entrypoint", "cli"}, {"statusUpdatedAt", "2026-03-10T15:26:00Z"}});
    fixture.session(502, Object{{"sessionId", "s-live"}, {"status", "idle"}}); // the same id again: skipped
    fixture.session(503, Object{{"sessionId", "s-named"}, {"name", "my chat"}, {"nameSource", "user"}, {"cwd", "/work/other"},
                                {"status", "waiting"}, {"waitingFor", "permission prompt"}});
    fixture.session(504, Object{{"sessionId", "s-quiet"}, {"cwd", "/work/q"}});
    ClaudeReader reader(options());
    auto status = reader.scan(kClaudeChatsNow, true).first;
    const auto& list = status.chats;
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].id, "s-named"); // waiting first
    EXPECT_EQ(list[0].title, "my chat");
    EXPECT_EQ(list[0].project, "other");
    EXPECT_EQ(list[0].pid, 503);
    EXPECT_TRUE(list[0].asksPermission());
    EXPECT_EQ(list[1].id, "s-live");
    EXPECT_TRUE(list[1].working);
    EXPECT_EQ(list[1].title, "Refactor parser");
    EXPECT_EQ(list[1].model, "Opus 4.5");
    EXPECT_EQ(list[1].effort, AgentEffort::xhigh);
    EXPECT_EQ(list[1].since, kClaudeChatsNow - 5min);
    EXPECT_EQ(list[1].task, "Please refactor the parser");
    EXPECT_EQ(list[1].surface, AgentSurface::terminal);
    EXPECT_EQ(list[1].last, kClaudeChatsNow - 4min);
    EXPECT_EQ(list[2].id, "s-quiet");
    EXPECT_FALSE(list[2].working); // no status: only a working transcript with "claude" running works
    EXPECT_TRUE(status.waiting);
    EXPECT_EQ(status.runs, 2);
    EXPECT_EQ(status.projectPath, "/work/other"); // the waiting chat is the chosen one
    EXPECT_FALSE(status.since);
}

TEST_F(ClaudeChatsTest, WorkingTranscriptsWithoutALiveEntry) {
    std::filesystem::create_directories(fixture.sessions());
    fixture.append(fixture.transcript("w"), ClaudeFixture::user("long job", kClaudeChatsNow - 9min));
    ClaudeReader reader(options());
    running = false;
    EXPECT_TRUE(chats(reader, true).empty());
    running = true;
    auto list = chats(reader);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_TRUE(list[0].working);
    EXPECT_FALSE(list[0].pid);
    fixture.append(fixture.transcript("old"), ClaudeFixture::user("older job", kClaudeChatsNow - 11min));
    EXPECT_EQ(chats(reader).size(), 1u);
}

// A run in the middle of a turn whose process goes, while another "claude" runs: its transcript
// stays open, but the run is not at work, whether its session file was left behind (killed) or
// removed (ended), and whether it went before the program looked or while it watched.
TEST_F(ClaudeChatsTest, ARunWhoseProcessWentIsNotAtWorkThoughItsTranscriptIsOpen) {
    struct Row {
        const char* name;
        bool seenAlive;  // scanned once while the run was alive
        bool fileLeft;   // the session file stays behind
    };
    const Row rows[] = {
        {"killed before the first scan", false, true},
        {"killed while watched", true, true},
        {"ended while watched", true, false},
    };
    for (const Row& row : rows) {
        std::filesystem::remove_all(fixture.projects());
        std::filesystem::remove_all(fixture.sessions());
        dead.clear();
        fixture.append(fixture.transcript("gone"), ClaudeFixture::user("long job", kClaudeChatsNow - 2min));
        fixture.session(601, Object{{"sessionId", "gone"}, {"status", "busy"}});
        fixture.append(fixture.transcript("other"), ClaudeFixture::user("other job", kClaudeChatsNow - 1min));
        fixture.session(602, Object{{"sessionId", "other"}, {"status", "busy"}});
        ClaudeReader reader(options());
        if (row.seenAlive) {
            ASSERT_EQ(reader.scan(kClaudeChatsNow, true).first.runs, 2) << row.name;
        }
        dead.insert(601);
        if (!row.fileLeft)
            std::filesystem::remove(fixture.sessions() / "601.json");
        const AgentStatus status = reader.scan(kClaudeChatsNow, !row.seenAlive).first;
        std::vector<std::string> atWork;
        for (const AgentChat& chat : status.chats)
            if (chat.working || chat.waiting)
                atWork.push_back(chat.id);
        EXPECT_EQ(atWork, std::vector<std::string>{"other"}) << row.name;
        EXPECT_EQ(status.runs, 1) << row.name;
        // Resumed, the session is at work again.
        fixture.session(603, Object{{"sessionId", "gone"}, {"status", "busy"}});
        EXPECT_EQ(reader.scan(kClaudeChatsNow, false).first.runs, 2) << row.name << ": resumed";
    }
}

TEST_F(ClaudeChatsTest, WithoutASessionFolderRecentTranscriptsAreTheChats) {
    fixture.append(fixture.transcript("idle20"), ClaudeFixture::assistant(kClaudeChatsNow - 20min, "end_turn", {1, 1}, "a", "1"));
    fixture.append(fixture.transcript("idle40"), ClaudeFixture::assistant(kClaudeChatsNow - 40min, "end_turn", {1, 1}, "b", "2"));
    const auto sub = fixture.projects() / "-work-proj/idle20/subagents/agent-1.jsonl";
    fixture.append(sub, ClaudeFixture::assistant(kClaudeChatsNow - 1min, "end_turn", {1, 1}, "c", "3"));
    ClaudeReader reader(options());
    auto list = chats(reader, true);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].id, "idle20");
    EXPECT_FALSE(list[0].working);
}

TEST_F(ClaudeChatsTest, GlimpsesOfOldTranscripts) {
    const auto old = fixture.transcript("s-old", "-elsewhere");
    auto titled = Object{{"type", "ai-title"}, {"aiTitle", "Old work"}};
    fixture.append(old, ClaudeFixture::assistant(kClaudeChatsNow - 30 * 24h, "end_turn", {1, 1}, "a", "1", "claude-haiku-4-5-20251001"));
    fixture.append(old, titled);
    ClaudeFixture::setModified(old, kClaudeChatsNow - 30 * 24h);
    fixture.session(700, Object{{"sessionId", "s-old"}, {"status", "idle"}, {"cwd", "/live/cwd"}});
    ClaudeReader reader(options());
    auto list = chats(reader, true);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].title, "Old work");
    EXPECT_EQ(list[0].model, "Haiku 4.5");
    EXPECT_EQ(list[0].projectPath, "/work/proj");
    EXPECT_EQ(list[0].last, kClaudeChatsNow - 30 * 24h);
    EXPECT_EQ(reader.glimpseCount(), 1u);
    chats(reader);
    EXPECT_EQ(reader.glimpseCount(), 1u);

    // The 65th glimpse empties the cache down to itself.
    for (int i = 0; i < 64; ++i)
        fixture.append(fixture.transcript("g" + std::to_string(i), "-elsewhere"), titled);
    for (int i = 0; i < 64; ++i)
        reader.glimpse("g" + std::to_string(i));
    EXPECT_EQ(reader.glimpseCount(), 1u);
}

TEST_F(ClaudeChatsTest, GlimpsesStayInsideTheProjectFolders) {
    // A session id that climbs out of the project folders, or a transcript that is a link to a
    // file elsewhere, gives no glimpse: the chat keeps what its live entry says.
    TempFolder outside;
    const auto secret = outside / "secret.jsonl";
    fixture.append(secret, Object{{"type", "ai-title"}, {"aiTitle", "not yours"}});
    fixture.append(fixture.transcript("s-real"), Object{{"type", "ai-title"}, {"aiTitle", "mine"}});
    ClaudeFixture::setModified(fixture.transcript("s-real"), kClaudeChatsNow - 30 * 24h);
    std::filesystem::create_symlink(secret, fixture.projects() / "-work-proj/s-link.jsonl");
    const auto climb = std::filesystem::relative(outside / "secret", fixture.projects() / "-work-proj").string();
    fixture.session(801, Object{{"sessionId", climb}, {"cwd", "/live/a"}});
    fixture.session(802, Object{{"sessionId", "s-link"}, {"cwd", "/live/b"}});
    fixture.session(803, Object{{"sessionId", "s-real"}, {"cwd", "/live/c"}});
    ClaudeReader reader(options());
    EXPECT_FALSE(reader.glimpse(climb));
    EXPECT_FALSE(reader.glimpse("s-link"));
    const auto list = chats(reader, true);
    ASSERT_EQ(list.size(), 3u);
    for (const auto& chat : list) {
        EXPECT_NE(chat.title, "not yours") << chat.id;
        if (chat.id == "s-real") {
            EXPECT_EQ(chat.title, "mine");
        }
    }
}

TEST_F(ClaudeChatsTest, RealTranscriptsAndSessionFiles) {
    const std::filesystem::path shared = std::filesystem::path(PELMORA_TEST_DATA) / "claude-code";
    std::filesystem::create_directories(fixture.projects().parent_path());
    std::filesystem::copy(shared / "projects", fixture.projects(), std::filesystem::copy_options::recursive);
    std::filesystem::create_directories(fixture.sessions());
    std::filesystem::copy_file(shared / "sessions/17-interactive/27140.5.json", fixture.sessions() / "27140.json");
    std::filesystem::copy_file(shared / "sessions/11-permissionrequest-allow-hook/26061.2.json", fixture.sessions() / "26061.json");
    auto o = options();
    o.pidDomain = "linux:3d1219c7c4c5404aaa1f6d2a48adfda4:pid:[4026531836]";
    o.home = "/home/dev";
    o.roots = std::vector<std::filesystem::path>{fixture.projects()};
    ClaudeReader reader(o);
    const AgentDate now = *AgentTime::parseText("2026-12-16T20:00:00Z");
    const auto status = reader.scan(now, true).first;
    EXPECT_TRUE(status.installed);
    EXPECT_EQ(status.tokensToday, 6107);
    EXPECT_EQ(status.cacheToday, 132300);
    ASSERT_TRUE(status.costToday);
    EXPECT_NEAR(*status.costToday, 0.0689775, 1e-12);
    EXPECT_EQ(status.sessionsToday, 4);
    EXPECT_EQ(status.code.added, 1);
    EXPECT_EQ(status.code.removed, 1);
    EXPECT_EQ(status.code.edited, std::set<std::string>{"/home/dev/code/proj/README.md"});
    ASSERT_EQ(status.chats.size(), 2u);
    const AgentChat& waiting = status.chats[0];
    EXPECT_EQ(waiting.id, "e57a591c-c72f-40ae-ab44-9f164cc32345");
    EXPECT_EQ(waiting.title, "Please create NOTES.md with a");
    EXPECT_EQ(waiting.waitingFor, "permission prompt");
    EXPECT_EQ(waiting.surface, AgentSurface::terminal);
    EXPECT_EQ(waiting.project, "proj");
    const AgentChat& busy = status.chats[1];
    EXPECT_EQ(busy.id, "832a7123-f605-4223-a216-c11bd0cfe293");
    EXPECT_TRUE(busy.working);
    EXPECT_EQ(busy.model, "Sonnet 4.5");
    EXPECT_EQ(busy.surface, AgentSurface::terminal); // recorded by `claude -p` (entry point "sdk-cli")
    EXPECT_EQ(busy.title, "[scenario:bashperm] Record the current date in\u2026"); // the first prompt, cut to 48
}
