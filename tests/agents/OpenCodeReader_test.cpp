// SPDX-License-Identifier: MIT
#include "agents/OpenCodeReader.h"

#include "ClaudeFixture.h"
#include "TempFolder.h"
#include "TimeZoneGuard.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace pelmora;
using namespace std::chrono_literals;
using JSON = ostrel::JSONValue;
using Object = ostrel::JSONObject;

namespace {

// 2026-03-10 15:30:00 UTC.
const AgentDate kOpenCodeReaderNow{std::chrono::seconds{1'773'156'600}};

double millis(AgentDate at) { return secondsSinceEpoch(at) * 1000; }

struct Tokens {
    std::int64_t input = 0, output = 0, reasoning = 0, read = 0, write = 0;
};

// One message file as OpenCode writes it.
Object message(const std::string& id, const std::string& session, const std::string& role, AgentDate created,
               std::optional<AgentDate> completed = std::nullopt, const Tokens& tokens = {}, double cost = 0,
               const std::string& cwd = "/work/proj") {
    Object time{{"created", millis(created)}};
    if (completed)
        time.set("completed", millis(*completed));
    Object object{{"id", id},
                  {"sessionID", session},
                  {"role", role},
                  {"time", time},
                  {"tokens", Object{{"input", tokens.input},
                                    {"output", tokens.output},
                                    {"reasoning", tokens.reasoning},
                                    {"cache", Object{{"read", tokens.read}, {"write", tokens.write}}}}},
                  {"cost", cost},
                  {"path", Object{{"cwd", cwd}, {"root", cwd}}}};
    if (role == "assistant")
        object.set("modelID", "claude-sonnet-4-5");
    return object;
}

class OpenCodeReaderTest : public ::testing::Test {
protected:
    OpenCodeReaderTest() { std::filesystem::create_directories(home / ".local/share/opencode"); }
    OpenCodeReader::Options options() const { return {home.path().string()}; }
    std::filesystem::path file(const std::string& session, const std::string& name) const {
        return home / (".local/share/opencode/storage/message/" + session + "/" + name + ".json");
    }
    // Writes the message under its session's folder, dated at.
    std::filesystem::path write(const Object& object, AgentDate at = kOpenCodeReaderNow) const {
        const JSON value(object);
        const std::string* session = value.find("sessionID") ? value.find("sessionID")->asString() : nullptr;
        const std::string* id = value.find("id") ? value.find("id")->asString() : nullptr;
        const auto path = file(session ? *session : "none", id ? *id : "unnamed");
        TempFolder::write(path, value.serialized());
        ClaudeFixture::setModified(path, at);
        return path;
    }
    AgentStatus scan(OpenCodeReader& reader, bool initial = false, std::vector<AgentFinish>* finishes = nullptr,
                     AgentDate now = kOpenCodeReaderNow) {
        auto [status, found] = reader.scan(now, initial);
        if (finishes)
            *finishes = found;
        return status;
    }

    TimeZoneGuard zone{"UTC"};
    TempFolder home;
};

AgentFinish finish(double duration, const std::optional<std::string>& project = "proj") {
    return {AgentKind::opencode, project, duration, false, std::nullopt, std::nullopt};
}

} // namespace

TEST(OpenCodeInstall, InstalledWithEitherFolder) {
    TempFolder home;
    OpenCodeReader reader({home.path().string()});
    EXPECT_EQ(reader.scan(kOpenCodeReaderNow, true).first, AgentStatus(AgentKind::opencode));
    std::filesystem::create_directories(home / ".config/opencode");
    AgentStatus expected(AgentKind::opencode);
    expected.installed = true;
    const auto [status, finishes] = reader.scan(kOpenCodeReaderNow, false);
    EXPECT_EQ(status, expected);
    EXPECT_TRUE(finishes.empty());
}

TEST_F(OpenCodeReaderTest, ARepliesCompletionFinishesOnce) {
    write(message("u0", "s1", "user", kOpenCodeReaderNow - 20min));
    const auto old = message("a0", "s1", "assistant", kOpenCodeReaderNow - 19min, kOpenCodeReaderNow - 18min);
    write(old);
    OpenCodeReader reader(options());
    std::vector<AgentFinish> finishes;
    scan(reader, true, &finishes);
    EXPECT_TRUE(finishes.empty());

    write(message("u1", "s1", "user", kOpenCodeReaderNow - 5min));
    write(message("a1", "s1", "assistant", kOpenCodeReaderNow - 4min), kOpenCodeReaderNow - 4min);
    auto status = scan(reader, false, &finishes);
    EXPECT_TRUE(finishes.empty());
    EXPECT_TRUE(status.working);
    EXPECT_EQ(status.runs, 1);
    EXPECT_EQ(status.since, kOpenCodeReaderNow - 4min);
    ASSERT_EQ(status.chats.size(), 1u);
    EXPECT_EQ(status.chats[0].id, "s1");
    EXPECT_TRUE(status.chats[0].working);
    EXPECT_EQ(status.chats[0].model, "claude-sonnet-4-5");

    write(message("a1", "s1", "assistant", kOpenCodeReaderNow - 4min, kOpenCodeReaderNow - 1min), kOpenCodeReaderNow - 1min);
    status = scan(reader, false, &finishes);
    EXPECT_EQ(finishes, std::vector<AgentFinish>{finish(240)});
    EXPECT_FALSE(status.working);
    EXPECT_EQ(status.lastActive, kOpenCodeReaderNow - 1min);
    scan(reader, false, &finishes);
    EXPECT_TRUE(finishes.empty());

    // Completed before the first scan: never a finish, even when its file changes later.
    Object changed = old;
    changed.set("cost", 0.5);
    write(changed, kOpenCodeReaderNow - 30s);
    scan(reader, false, &finishes);
    EXPECT_TRUE(finishes.empty());

    // A second reply to the same prompt is measured from that prompt too.
    write(message("a2", "s1", "assistant", kOpenCodeReaderNow - 3min, kOpenCodeReaderNow - 30s), kOpenCodeReaderNow - 30s);
    scan(reader, false, &finishes);
    EXPECT_EQ(finishes, std::vector<AgentFinish>{finish(270)});
}

TEST_F(OpenCodeReaderTest, RepliesWithoutTheirPromptAreMeasuredFromThemselves) {
    OpenCodeReader reader(options());
    scan(reader, true);
    write(message("a", "s2", "assistant", kOpenCodeReaderNow - 3min, kOpenCodeReaderNow - 2min, {}, 0, "/home/dev/my.app v2_final"));
    // Completed as soon as created: no run to report.
    write(message("z", "s3", "assistant", kOpenCodeReaderNow - 2min, kOpenCodeReaderNow - 2min));
    std::vector<AgentFinish> finishes;
    scan(reader, false, &finishes);
    EXPECT_EQ(finishes, std::vector<AgentFinish>{finish(60, "my.app v2_final")});
    write(message("u", "s2", "user", kOpenCodeReaderNow - 4min));
    scan(reader, false, &finishes);
    EXPECT_TRUE(finishes.empty());
}

TEST_F(OpenCodeReaderTest, TheStatusSumsTodaysMessages) {
    TimeZoneGuard berlin("Europe/Berlin");
    write(message("u1", "s1", "user", kOpenCodeReaderNow - 40min));
    write(message("a1", "s1", "assistant", kOpenCodeReaderNow - 39min, kOpenCodeReaderNow - 20min, {100, 20, 5, 9000, 50}, 0.25));
    write(message("u2", "s2", "user", kOpenCodeReaderNow - 10min, std::nullopt, {}, 0, "/work/other"));
    write(message("a2", "s2", "assistant", kOpenCodeReaderNow - 10min, std::nullopt, {1, 1, 0, 0, 0}, 0, "/work/other"));
    // Yesterday, and an active reply whose writer seems gone (created 900 s ago).
    write(message("a3", "s3", "assistant", kOpenCodeReaderNow - 24h, kOpenCodeReaderNow - 24h + 1min, {7, 0, 0, 0, 0}, 1));
    write(message("a4", "s4", "assistant", kOpenCodeReaderNow - 15min, std::nullopt, {}, 0, "/work/gone"));
    OpenCodeReader reader(options());
    auto status = scan(reader, true);
    EXPECT_TRUE(status.installed);
    EXPECT_TRUE(status.working);
    EXPECT_EQ(status.runs, 1);
    EXPECT_EQ(status.since, kOpenCodeReaderNow - 10min);
    EXPECT_EQ(status.tokensToday, 175 + 2);
    EXPECT_EQ(status.cacheToday, 0);
    EXPECT_EQ(status.costToday, 0.25);
    EXPECT_EQ(status.sessionsToday, 3);
    EXPECT_EQ(status.lastActive, kOpenCodeReaderNow - 10min);
    // The newest reply names the folder and model.
    EXPECT_EQ(status.projectPath, "/work/other");
    EXPECT_EQ(status.project, "other");
    EXPECT_EQ(status.model, "claude-sonnet-4-5");
    ASSERT_EQ(status.chats.size(), 3u);
    EXPECT_EQ(status.chats[0].id, "s2");
    EXPECT_TRUE(status.chats[0].working);
    EXPECT_EQ(status.chats[0].project, "other");
    EXPECT_EQ(status.chats[1].id, "s4");
    EXPECT_FALSE(status.chats[1].working);
    EXPECT_EQ(status.chats[2].id, "s1");

    // Half an hour later only the replies still being written keep a chat; no cost today.
    status = scan(reader, false, nullptr, kOpenCodeReaderNow + 25min);
    EXPECT_FALSE(status.working);
    EXPECT_TRUE(status.chats.empty());
    status = scan(reader, false, nullptr, kOpenCodeReaderNow + 24h);
    EXPECT_EQ(status.tokensToday, 0);
    EXPECT_FALSE(status.costToday);
}

TEST_F(OpenCodeReaderTest, BadFilesAreTriedAgainAndIdsAreOptional) {
    const auto broken = file("s1", "broken");
    TempFolder::write(broken, "{\"id\":\"m1\",\"sessionID\":\"s1\",\"role\":\"ass");
    ClaudeFixture::setModified(broken, kOpenCodeReaderNow - 1min);
    TempFolder::write(file("s1", "list"), "[1,2]");
    OpenCodeReader reader(options());
    auto status = scan(reader, true);
    EXPECT_EQ(status.lastActive, std::nullopt);
    // Finished writing within the same second: read although its date did not move.
    TempFolder::write(broken, JSON(message("m1", "s1", "assistant", kOpenCodeReaderNow - 2min, std::nullopt, {3, 0, 0, 0, 0})).serialized());
    ClaudeFixture::setModified(broken, kOpenCodeReaderNow - 1min);
    status = scan(reader, false);
    EXPECT_EQ(status.tokensToday, 3);

    // Without an id each file is its own message; without a session they share the empty one.
    Object first = message("x", "", "assistant", kOpenCodeReaderNow - 3min, std::nullopt, {10, 0, 0, 0, 0});
    first.erase("id");
    first.erase("sessionID");
    Object second = first;
    second.set("tokens", Object{{"input", 20}});
    TempFolder::write(file("loose", "one"), JSON(first).serialized());
    TempFolder::write(file("loose", "two"), JSON(second).serialized());
    status = scan(reader, false);
    EXPECT_EQ(status.tokensToday, 33);
    EXPECT_EQ(status.runs, 2);
    ASSERT_FALSE(status.chats.empty());
    EXPECT_EQ(status.chats[0].id, "");
}

TEST_F(OpenCodeReaderTest, ALaterFileOfTheSameMessageReplacesIt) {
    write(message("m", "s1", "assistant", kOpenCodeReaderNow - 2min, std::nullopt, {5, 0, 0, 0, 0}));
    OpenCodeReader reader(options());
    EXPECT_EQ(scan(reader, true).tokensToday, 5);
    TempFolder::write(file("s1", "copy"), JSON(message("m", "s1", "assistant", kOpenCodeReaderNow - 2min, std::nullopt, {8, 0, 0, 0, 0})).serialized());
    EXPECT_EQ(scan(reader, false).tokensToday, 8);
}

TEST_F(OpenCodeReaderTest, AFileReplacedAtTheSameSizeAndDateIsReadAgain) {
    const auto path = file("ses_1.a b", "m");
    std::vector<AgentFinish> finishes;
    // Other bytes of the same length, with a completion time, swapped in whole with the old date.
    const auto padded = [](Object object, std::size_t length) {
        object.set("summary", std::string(length, 'x'));
        return JSON(object).serialized();
    };
    const Object running = message("m", "ses_1.a b", "assistant", kOpenCodeReaderNow - 2min, std::nullopt, {5, 0, 0, 0, 0});
    const Object done = message("m", "ses_1.a b", "assistant", kOpenCodeReaderNow - 2min, kOpenCodeReaderNow - 1min, {6, 0, 0, 0, 0});
    const std::size_t grown = padded(done, 0).size() - padded(running, 0).size();
    const std::string before = padded(running, grown + 4);
    const std::string after = padded(done, 4);
    ASSERT_EQ(after.size(), before.size());
    TempFolder::write(path, before);
    ClaudeFixture::setModified(path, kOpenCodeReaderNow - 1min);
    OpenCodeReader reader(options());
    EXPECT_TRUE(scan(reader, true, &finishes).working);
    const auto swap = path.parent_path() / "swap.tmp";
    TempFolder::write(swap, after);
    ClaudeFixture::setModified(swap, kOpenCodeReaderNow - 1min);
    std::filesystem::rename(swap, path);
    const auto status = scan(reader, false, &finishes);
    EXPECT_EQ(status.tokensToday, 6);
    EXPECT_EQ(finishes, std::vector<AgentFinish>{finish(60)});
}
