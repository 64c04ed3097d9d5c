// SPDX-License-Identifier: MIT
#include "agents/CursorReader.h"
#include "agents/CursorTracking.h"

#include "TempFolder.h"
#include "TimeZoneGuard.h"
#include "TrackingDatabase.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

using namespace pelmora;
using namespace std::chrono_literals;

namespace {

// 2026-03-10 15:30:00 UTC.
const AgentDate kNow{std::chrono::seconds{1'773'156'600}};

const std::string kAsk = R"({"role":"user","message":{"content":[{"type":"text","text":"<user_query>\nFix the login bug\n</user_query>"}]}})";
const std::string kAnswer = R"({"role":"assistant","message":{"content":[{"type":"text","text":"Looking at it."}]}})";
const std::string kEnded = R"({"type":"turn_ended"})";

// "/tmp/x/code/my.app" as Cursor names its project folder: "tmp-x-code-my-app".
std::string encoded(const std::filesystem::path& folder) {
    std::string name = folder.string().substr(1);
    for (char& c : name)
        if (c == '/' || c == '.' || c == ' ' || c == '_')
            c = '-';
    return name;
}

void setModified(const std::filesystem::path& file, AgentDate date) {
    const auto us = date.time_since_epoch().count();
    const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(us / 1'000'000), static_cast<long>(us % 1'000'000) * 1000}};
    ::utimensat(AT_FDCWD, file.c_str(), times, 0);
}

class CursorReaderTest : public ::testing::Test {
protected:
    CursorReader::Options options() {
        CursorReader::Options o;
        o.home = home.path().string();
        o.tracking = &tracking;
        o.running = [this] { return running; };
        return o;
    }
    // A transcript of the project folder, its lines appended, modified at the given time.
    std::filesystem::path write(const std::filesystem::path& project, const std::string& id,
                                const std::vector<std::string>& lines, AgentDate modified, bool append = true) {
        const auto file = home / ".cursor/projects" / encoded(project) / "agent-transcripts" / (id + ".jsonl");
        std::string text;
        for (const auto& line : lines)
            text += line + "\n";
        TempFolder::write(file, text, append);
        setModified(file, modified);
        return file;
    }
    TimeZoneGuard zone{"UTC"};
    TempFolder home;
    TempFolder work;
    std::filesystem::path app = work / "code/my-app";
    CursorTracking tracking{CursorTracking::defaultPath(home.path().string()),
                            [](const std::string&) { return std::optional<AgentDate>(kNow - 1h); }};
    bool running = true;
};

} // namespace

TEST_F(CursorReaderTest, NotInstalledWithoutItsFolder) {
    CursorReader reader(options());
    EXPECT_EQ(reader.scan(kNow, true).first, AgentStatus(AgentKind::cursor));
    std::filesystem::create_directories(home / ".cursor");
    const auto [status, finishes] = reader.scan(kNow, false);
    EXPECT_TRUE(status.installed);
    EXPECT_FALSE(status.working);
    EXPECT_EQ(status.surface, AgentSurface::cursor);
    EXPECT_TRUE(status.chats.empty());
    EXPECT_TRUE(finishes.empty());
}

TEST_F(CursorReaderTest, LinkedProjectOrTranscriptFoldersAreNotFollowed) {
    std::filesystem::create_directories(app);
    // Transcripts elsewhere on the disk, reached through a linked project folder and through a
    // linked transcripts folder of a real project folder.
    TempFolder elsewhere;
    TempFolder::write(elsewhere / "project/agent-transcripts/chat.jsonl", kAsk + "\n");
    setModified(elsewhere / "project/agent-transcripts/chat.jsonl", kNow - 10s);
    std::filesystem::create_directories(home / ".cursor/projects");
    std::filesystem::create_directory_symlink(elsewhere / "project", home / ".cursor/projects" / encoded(app));
    std::filesystem::create_directories(home / ".cursor/projects/other");
    std::filesystem::create_directory_symlink(elsewhere / "project/agent-transcripts",
                                              home / ".cursor/projects/other/agent-transcripts");
    CursorReader reader(options());
    const auto status = reader.scan(kNow, true).first;
    EXPECT_TRUE(status.installed);
    EXPECT_FALSE(status.working);
    EXPECT_TRUE(status.chats.empty());
    EXPECT_FALSE(status.lastActive);
}

TEST_F(CursorReaderTest, ATurnFromRequestToEnd) {
    std::filesystem::create_directories(app);
    CursorReader reader(options());
    const auto asked = kNow - 100s;
    const auto file = write(app, "chat-1", {kAsk}, asked);

    auto [status, finishes] = reader.scan(kNow, true);
    EXPECT_TRUE(status.working);
    EXPECT_EQ(status.runs, 1);
    EXPECT_EQ(status.since, asked);
    EXPECT_EQ(status.task, "Fix the login bug");
    EXPECT_EQ(status.project, "my-app");
    EXPECT_EQ(status.projectPath, app.string());
    EXPECT_EQ(status.lastActive, asked);
    EXPECT_EQ(status.sessionsToday, 1);
    ASSERT_EQ(status.chats.size(), 1u);
    const AgentChat& chat = status.chats[0];
    EXPECT_EQ(chat.id, file.string());
    EXPECT_EQ(chat.title, "Fix the login bug");
    EXPECT_EQ(chat.task, "Fix the login bug");
    EXPECT_TRUE(chat.working);
    EXPECT_FALSE(chat.waiting);
    EXPECT_EQ(chat.since, asked);
    EXPECT_EQ(chat.surface, AgentSurface::cursor);
    EXPECT_TRUE(finishes.empty());

    // The answer arrives: still the same turn.
    write(app, "chat-1", {kAnswer, kAnswer}, kNow + 20s);
    std::tie(status, finishes) = reader.scan(kNow + 25s, false);
    EXPECT_TRUE(status.working);
    EXPECT_EQ(status.since, asked);
    EXPECT_EQ(status.task, "Fix the login bug");
    EXPECT_EQ(status.chats.at(0).id, file.string());

    // The turn ends: one finish from the request to the file's last change.
    write(app, "chat-1", {kEnded}, kNow + 60s);
    std::tie(status, finishes) = reader.scan(kNow + 61s, false);
    EXPECT_FALSE(status.working);
    EXPECT_EQ(status.runs, 0);
    EXPECT_FALSE(status.since);
    EXPECT_FALSE(status.task);
    EXPECT_EQ(status.project, "my-app");
    ASSERT_EQ(finishes.size(), 1u);
    EXPECT_EQ(finishes[0], (AgentFinish{AgentKind::cursor, "my-app", 160, false, std::nullopt, "Fix the login bug"}));
    ASSERT_EQ(status.chats.size(), 1u);
    EXPECT_FALSE(status.chats[0].working);
    EXPECT_FALSE(status.chats[0].since);
    EXPECT_FALSE(status.chats[0].task);
    EXPECT_EQ(status.chats[0].title, "Fix the login bug");

    // Nothing changed: no second finish.
    EXPECT_TRUE(reader.scan(kNow + 70s, false).second.empty());
}

TEST_F(CursorReaderTest, AnEndingSeenOnTheInitialScanIsNoFinish) {
    CursorReader reader(options());
    write(app, "chat-1", {kAsk, kAnswer}, kNow - 50s);
    write(app, "chat-2", {kAsk, kAnswer, kEnded}, kNow - 40s);
    auto [status, finishes] = reader.scan(kNow, true);
    EXPECT_EQ(status.runs, 1);
    EXPECT_TRUE(finishes.empty());
    write(app, "chat-1", {kEnded}, kNow - 30s);
    std::tie(status, finishes) = reader.scan(kNow, true);
    EXPECT_FALSE(status.working);
    EXPECT_TRUE(finishes.empty());
}

TEST_F(CursorReaderTest, TurnsExpireWithoutAFinish) {
    CursorReader reader(options());
    write(app, "answering", {kAsk, kAnswer}, kNow);
    const auto asking = write(app, "asking", {kAnswer, kAsk}, kNow);
    EXPECT_EQ(reader.scan(kNow, true).first.runs, 2);
    EXPECT_EQ(reader.scan(kNow + 600s, false).first.runs, 2);
    auto [status, finishes] = reader.scan(kNow + 601s, false);
    EXPECT_EQ(status.runs, 1);
    EXPECT_EQ(status.chats.at(0).id, asking.string());
    EXPECT_TRUE(status.chats.at(0).working);
    EXPECT_EQ(reader.scan(kNow + 900s, false).first.runs, 1);
    std::tie(status, finishes) = reader.scan(kNow + 901s, false);
    EXPECT_FALSE(status.working);
    EXPECT_TRUE(finishes.empty());
    // Idle chats stay listed for half an hour while Cursor runs.
    EXPECT_EQ(status.chats.size(), 2u);
    EXPECT_EQ(reader.scan(kNow + 1799s, false).first.chats.size(), 2u);
    EXPECT_TRUE(reader.scan(kNow + 1800s, false).first.chats.empty());
}

TEST_F(CursorReaderTest, QuittingCursorEndsTheTurnSilently) {
    std::filesystem::create_directories(app);
    CursorReader reader(options());
    write(app, "chat-1", {kAsk, kAnswer}, kNow - 10s);
    EXPECT_TRUE(reader.scan(kNow, true).first.working);
    running = false;
    const auto [status, finishes] = reader.scan(kNow + 3s, false);
    EXPECT_FALSE(status.working);
    EXPECT_TRUE(finishes.empty());
    EXPECT_TRUE(status.chats.empty());
    EXPECT_EQ(status.lastActive, kNow - 10s);
    EXPECT_EQ(status.projectPath, app.string());
}

TEST_F(CursorReaderTest, TheLatestWorkingTranscriptLeads) {
    const auto site = work / "docs.site";
    std::filesystem::create_directories(site);
    std::filesystem::create_directories(app);
    CursorReader reader(options());
    write(app, "a", {R"({"role":"user","text":"<user_query>Older request</user_query>"})"}, kNow - 300s);
    write(site, "b", {R"({"role":"user","text":"<user_query>Newer request</user_query>"})", kAnswer}, kNow - 100s);
    write(app, "c", {kAsk, kEnded}, kNow - 10s); // the latest change, but idle
    const auto [status, finishes] = reader.scan(kNow, true);
    EXPECT_EQ(status.runs, 2);
    EXPECT_EQ(status.project, "docs.site");
    EXPECT_EQ(status.projectPath, site.string());
    EXPECT_EQ(status.since, kNow - 100s);
    EXPECT_EQ(status.task, "Newer request");
    EXPECT_EQ(status.lastActive, kNow - 10s);
    EXPECT_EQ(status.sessionsToday, 3);
    // Working chats first, the earliest start first; then the idle one.
    ASSERT_EQ(status.chats.size(), 3u);
    EXPECT_EQ(status.chats[0].title, "Older request");
    EXPECT_EQ(status.chats[1].title, "Newer request");
    EXPECT_FALSE(status.chats[2].working);
}

TEST_F(CursorReaderTest, OnlyRecentTranscriptsAreRead) {
    CursorReader reader(options());
    write(app, "old", {kAsk}, kNow - 172'800s);
    write(app, "nested/deeper", {kAsk}, kNow - 5s); // one folder below "agent-transcripts"
    const auto status = reader.scan(kNow, true).first;
    EXPECT_EQ(status.runs, 1);
    ASSERT_EQ(status.chats.size(), 1u);
    EXPECT_TRUE(status.chats[0].id.ends_with("/nested/deeper.jsonl"));
    EXPECT_EQ(status.sessionsToday, 1);
}

TEST_F(CursorReaderTest, AFileRewrittenAtTheSameSizeIsReadAgain) {
    CursorReader reader(options());
    const std::string working = R"({"role":"assistant","step":"__________"})";
    const std::string ended = R"({"role":"assistant","type":"turn_ended"})";
    ASSERT_EQ(working.size(), ended.size());
    write(app, "chat", {kAsk, working}, kNow - 20s);
    EXPECT_TRUE(reader.scan(kNow, false).first.working);
    write(app, "chat", {kAsk, ended}, kNow - 5s, false);
    const auto [status, finishes] = reader.scan(kNow + 1s, false);
    EXPECT_FALSE(status.working);
    ASSERT_EQ(finishes.size(), 1u);
    EXPECT_EQ(finishes[0].duration, 15);
}

TEST_F(CursorReaderTest, FolderNamesAreDecodedByProbingTheDisk) {
    CursorReader reader(options());
    const auto base = work.path();
    std::filesystem::create_directories(base / "docs.site");
    std::filesystem::create_directories(base / "my app");
    std::filesystem::create_directories(base / "snake_case/inner-part");
    std::filesystem::create_directories(base / "code");
    const std::vector<std::pair<std::string, std::string>> cases = {
        {encoded(base / "docs.site"), (base / "docs.site").string()},
        {encoded(base / "my app"), (base / "my app").string()},
        {encoded(base / "snake_case/inner-part"), (base / "snake_case/inner-part").string()},
        // Nothing past "code" exists: the rest joined with "-".
        {encoded(base / "code/not/there"), (base / "code/not-there").string()},
        {"---", "/"},
        {"", "/"},
    };
    for (const auto& [name, path] : cases)
        EXPECT_EQ(reader.path(name), path) << name;
    // Decoded once: a folder made later does not change the answer.
    std::filesystem::create_directories(base / "code/not/there");
    EXPECT_EQ(reader.path(encoded(base / "code/not/there")), (base / "code/not-there").string());
}

TEST_F(CursorReaderTest, CodeFromTheTrackingDatabase) {
    std::filesystem::create_directories(home / ".cursor");
    {
        TrackingDatabase db(tracking.path());
        db.add("tab", TrackingDatabase::ms(kNow - 2h), "/p/a.ts", "claude-sonnet-4-5");
        db.add("composer", TrackingDatabase::ms(kNow - 1h), "/p/b.ts", "default");
        db.add("composer", TrackingDatabase::ms(kNow - 72h), "/p/c.ts", std::nullopt);
    }
    CursorReader reader(options());
    const auto [status, finishes] = reader.scan(kNow, true);
    EXPECT_FALSE(status.working);
    EXPECT_TRUE(status.chats.empty());
    EXPECT_EQ(status.model, "Auto");
    EXPECT_EQ(status.code.added, 2);
    EXPECT_EQ(status.code.removed, 0);
    EXPECT_EQ(status.code.edited, (std::set<std::string>{"/p/a.ts", "/p/b.ts"}));
    EXPECT_EQ(status.code.created, (std::set<std::string>{"/p/a.ts", "/p/b.ts"}));
    ASSERT_TRUE(status.surfaces.contains(AgentSurface::cursor));
    const SurfaceUsage& today = status.surfaces.at(AgentSurface::cursor);
    EXPECT_EQ(today.tokens, 0);
    EXPECT_EQ(today.code, status.code);
    EXPECT_EQ(today.model, "Auto");
    EXPECT_EQ(today.last, kNow - 1h);
    EXPECT_EQ(status.codeWeek.added, 3);
    EXPECT_EQ(status.codeWeek.created, (std::set<std::string>{"/p/a.ts", "/p/b.ts", "/p/c.ts"}));
    EXPECT_EQ(status.surfacesWeek.at(AgentSurface::cursor).code, status.codeWeek);
    EXPECT_EQ(status.tokensToday, 0);
    EXPECT_FALSE(status.costToday);
}

TEST_F(CursorReaderTest, NoCodeNoSurface) {
    std::filesystem::create_directories(home / ".cursor");
    CursorReader reader(options());
    const auto status = reader.scan(kNow, true).first;
    EXPECT_TRUE(status.surfaces.empty());
    EXPECT_TRUE(status.surfacesWeek.empty());
    EXPECT_FALSE(status.model);
}
