// SPDX-License-Identifier: MIT
// The hook entries in Claude Code's settings file: added, repaired and removed, nothing else touched.
#include "TempFolder.h"

#include "agents/ClaudeHooks.h"
#include "agents/ClaudeReader.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <sys/stat.h>

using namespace pelmora;
using ostrel::JSONObject;
using ostrel::JSONValue;

namespace {

namespace fs = std::filesystem;

JSONValue parse(std::string_view text) {
    auto value = JSONValue::parse(text);
    EXPECT_TRUE(value.ok()) << text;
    return value ? *value : JSONValue();
}

std::string readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

mode_t modeOf(const fs::path& file) {
    struct stat info{};
    ::stat(file.c_str(), &info);
    return info.st_mode & 07777;
}

// An environment variable set (or unset) while the object lives.
class ClaudeHooksEnv {
public:
    ClaudeHooksEnv(const char* name, const std::optional<std::string>& value) : m_name(name) {
        if (const char* old = std::getenv(name))
            m_old = old;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~ClaudeHooksEnv() {
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::unsetenv(m_name);
    }
    ClaudeHooksEnv(const ClaudeHooksEnv&) = delete;
    ClaudeHooksEnv& operator=(const ClaudeHooksEnv&) = delete;

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

class ClaudeHooksFile : public ::testing::Test {
protected:
    ClaudeHooksFile() {
        TempFolder::write(folder / "bin" / "PELMORA", "#!/bin/sh\n");
        fs::create_directories(settings.parent_path());
        command = ClaudeHooks::commandFor((folder / "bin" / "PELMORA").string());
    }
    JSONValue stored() const { return parse(readAll(settings)); }
    void sync(bool enabled, bool results) { ClaudeHooks::syncFile(settings, enabled, results, command); }

    TempFolder folder;
    fs::path settings = folder / ".claude" / "settings.json";
    fs::path backup = folder / ".claude" / "settings.json.pelmora-backup";
    std::string command;
};

} // namespace

TEST_F(ClaudeHooksFile, NoFileIsCreatedWithTheTwoEntries) {
    sync(true, false);
    const JSONValue expected = parse(R"({"hooks":{
        "PermissionRequest":[{"hooks":[{"type":"command","command":)" + JSONValue(command).text() + R"(,"timeout":600}],"matcher":"*"}],
        "Notification":[{"hooks":[{"type":"command","command":)" + JSONValue(command).text() + R"(,"timeout":10}]}]}})");
    EXPECT_EQ(stored(), expected);
    EXPECT_FALSE(fs::exists(backup));
}

TEST_F(ClaudeHooksFile, NothingWantedAndNoFileCreatesNothing) {
    sync(false, false);
    EXPECT_FALSE(fs::exists(settings));
}

TEST_F(ClaudeHooksFile, WithoutClaudeCodesFolderNothingIsMadeAndClaudeStaysUninstalled) {
    fs::remove(settings.parent_path());
    for (const auto& [enabled, results] : {std::pair{true, false}, std::pair{false, true}, std::pair{true, true}}) {
        sync(enabled, results);
        EXPECT_FALSE(fs::exists(settings.parent_path()));
    }

    // The sync at start, in a fresh home: Claude Code's folder is still missing afterwards and
    // the reader does not take Claude Code for installed.
    const TempFolder home;
    const ClaudeHooksEnv homeVariable("HOME", home.path().string());
    const ClaudeHooksEnv configVariable("CLAUDE_CONFIG_DIR", std::nullopt);
    EXPECT_EQ(ClaudeHooks::file(), home / ".claude" / "settings.json");
    ClaudeHooks::sync(true, true).wait();
    EXPECT_TRUE(fs::is_empty(home.path()));
    ClaudeReader::Options options;
    options.home = home.path().string();
    options.configDir = std::nullopt;
    options.running = [] { return false; };
    ClaudeReader reader(options);
    EXPECT_FALSE(reader.scan(AgentDate{std::chrono::seconds{1'773'156'600}}, true).first.installed);

    // Once Claude Code has made its folder, the entries go in.
    fs::create_directories(home / ".claude");
    ClaudeHooks::sync(true, false).wait();
    EXPECT_TRUE(parse(readAll(home / ".claude" / "settings.json"))["hooks"]["PermissionRequest"].isArray());
}

TEST_F(ClaudeHooksFile, TheConfigurationFolderOfTheEnvironmentIsClaudeCodesFolder) {
    const TempFolder home;
    const ClaudeHooksEnv homeVariable("HOME", home.path().string());
    const ClaudeHooksEnv configVariable("CLAUDE_CONFIG_DIR", (home / "claude-config").string());
    EXPECT_EQ(ClaudeHooks::file(), home / "claude-config" / "settings.json");
    ClaudeHooks::sync(true, false).wait();
    EXPECT_TRUE(fs::is_empty(home.path()));

    fs::create_directories(home / "claude-config");
    ClaudeHooks::sync(true, false).wait();
    EXPECT_TRUE(parse(readAll(home / "claude-config" / "settings.json"))["hooks"]["Notification"].isArray());
    EXPECT_FALSE(fs::exists(home / ".claude"));
}

TEST_F(ClaudeHooksFile, ForeignKeysAndHooksStayAndTheBackupIsMadeOnce) {
    const std::string original = R"({"model":"opus","env":{"A":"1"},"hooks":{"Stop":[{"hooks":[{"type":"command","command":"notify-send done"}]}]}})";
    TempFolder::write(settings, original);
    ::chmod(settings.c_str(), 0640);
    sync(true, true);
    const JSONValue after = stored();
    EXPECT_EQ(after["model"], JSONValue("opus"));
    EXPECT_EQ(after["env"], parse(R"({"A":"1"})"));
    const auto& stop = *after["hooks"]["Stop"].asArray();
    ASSERT_EQ(stop.size(), 2u);
    EXPECT_EQ(stop[0]["hooks"][0]["command"], JSONValue("notify-send done"));
    EXPECT_EQ(stop[1]["hooks"][0]["command"], JSONValue(command));
    EXPECT_TRUE(after["hooks"]["UserPromptSubmit"].isArray());
    EXPECT_EQ(modeOf(settings), 0640u);
    EXPECT_EQ(readAll(backup), original);
    EXPECT_EQ(modeOf(backup), 0600u);

    // A second run with the same wishes changes nothing; a later change keeps the first backup.
    const auto written = fs::last_write_time(settings);
    const std::string first = readAll(settings);
    sync(true, true);
    EXPECT_EQ(readAll(settings), first);
    EXPECT_EQ(fs::last_write_time(settings), written);
    sync(false, false);
    EXPECT_EQ(readAll(backup), original);
}

TEST_F(ClaudeHooksFile, SwitchingOffRemovesOnlyOurs) {
    TempFolder::write(settings, R"({"hooks":{
        "Stop":[{"hooks":[{"type":"command","command":"mine"},{"type":"command","command":"'/old/PELMORA' --agent-hook"}]}],
        "Notification":[{"matcher":"x","hooks":[{"type":"command","command":"'/opt/other/PELMORA' --agent-hook"}]}],
        "PermissionRequest":[{"matcher":"*"}]}})");
    sync(false, false);
    // A group without hooks of an event that had none of ours is not ours to tidy.
    EXPECT_EQ(stored(), parse(R"({"hooks":{"Stop":[{"hooks":[{"type":"command","command":"mine"}]}],
                                  "PermissionRequest":[{"matcher":"*"}]}})"));

    TempFolder::write(settings, R"({"theme":"dark","hooks":{"Notification":[{"hooks":[{"command":"'/x/PELMORA' --agent-hook"}]}]}})");
    sync(false, false);
    EXPECT_EQ(stored(), parse(R"({"theme":"dark"})"));
}

TEST_F(ClaudeHooksFile, APersonsHookThatMentionsTheArgumentStaysTheirs) {
    const std::string theirs = R"({"hooks":{"Notification":[{"hooks":[
        {"type":"command","command":"notify-send --agent-hook"},
        {"type":"command","command":"/home/me/bin/log-event --agent-hook","timeout":3},
        {"type":"command","command":"/usr/bin/PELMORA --agent-hook"},
        {"type":"command","command":"'/gone/log-event' --agent-hook"},
        {"type":"command","command":"'/gone/PELMORA' --agent-hook --verbose"},
        {"type":"command","command":"'/gone/PELMORA' --agent-hook; say done"},
        {"type":"command","command":"'PELMORA' --agent-hook"}]}]}})";
    TempFolder::write(settings, theirs);
    sync(true, false);
    const JSONValue on = stored();
    const auto& groups = *on["hooks"]["Notification"].asArray();
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0], parse(theirs)["hooks"]["Notification"][0]);
    EXPECT_EQ(groups[1]["hooks"][0]["command"], JSONValue(command));

    sync(false, false);
    EXPECT_EQ(stored(), parse(theirs));
}

TEST_F(ClaudeHooksFile, StaleEntriesAreRepaired) {
    // A moved program gets the new command line; a wrong time-out is mended, a live command kept.
    const std::string live = ClaudeHooks::commandFor((folder / "bin" / "PELMORA").string());
    TempFolder::write(settings, R"({"hooks":{
        "PermissionRequest":[{"matcher":"*","hooks":[{"type":"command","command":"'/gone/PELMORA' --agent-hook","timeout":600}]}],
        "Notification":[{"hooks":[{"type":"command","command":)" + JSONValue(live).text() + R"(,"timeout":30}]}]}})");
    command = ClaudeHooks::commandFor("/new/place/PELMORA");
    sync(true, false);
    const JSONValue after = stored();
    EXPECT_EQ(after["hooks"]["PermissionRequest"][0]["hooks"][0]["command"], JSONValue(command));
    EXPECT_EQ(after["hooks"]["Notification"][0]["hooks"][0]["command"], JSONValue(live));
    EXPECT_EQ(after["hooks"]["Notification"][0]["hooks"][0]["timeout"], JSONValue(10));
}

TEST_F(ClaudeHooksFile, FilesItCannotUnderstandAreNeverTouched) {
    for (std::string_view content : {"[1,2,3]", "{\"hooks\": ", "\"text\"", ""}) {
        TempFolder::write(settings, content);
        sync(true, true);
        EXPECT_EQ(readAll(settings), content);
        EXPECT_FALSE(fs::exists(backup));
    }
}

TEST_F(ClaudeHooksFile, ClaudeCodesOwnChangeMeanwhileWins) {
    TempFolder::write(settings, R"({"model":"opus"})");
    const std::string theirs = R"j({"model":"sonnet","permissions":{"allow":["Bash(ls)"]}})j";
    ClaudeHooks::syncFile(settings, true, false, command, [&] { TempFolder::write(settings, theirs); });
    EXPECT_EQ(readAll(settings), theirs);
}

TEST_F(ClaudeHooksFile, ALinkStaysALink) {
    const fs::path real = folder / "dotfiles" / "claude.json";
    TempFolder::write(real, R"({"model":"sonnet"})");
    ::chmod(real.c_str(), 0600);
    fs::create_directories(settings.parent_path());
    fs::create_symlink(real, settings);
    sync(true, false);
    EXPECT_TRUE(fs::is_symlink(settings));
    EXPECT_EQ(parse(readAll(real))["model"], JSONValue("sonnet"));
    EXPECT_TRUE(parse(readAll(real))["hooks"]["PermissionRequest"].isArray());
    EXPECT_EQ(modeOf(real), 0600u);
}

TEST(ClaudeHooks, CommandLinesAndTheirExecutable) {
    const std::string path = "/home/o'neil/My Apps/PELMORA";
    const std::string line = ClaudeHooks::commandFor(path);
    EXPECT_EQ(line, "'/home/o'\\''neil/My Apps/PELMORA' --agent-hook");
    EXPECT_EQ(ClaudeHooks::executable(line), path);
    EXPECT_EQ(ClaudeHooks::executable("/usr/bin/PELMORA --agent-hook"), "/usr/bin/PELMORA");
    EXPECT_EQ(ClaudeHooks::executable("'"), "'");
    EXPECT_EQ(ClaudeHooks::executable("plain"), "plain");
    EXPECT_EQ(ClaudeHooks::timeout("PermissionRequest"), 600);
    EXPECT_EQ(ClaudeHooks::timeout("Stop"), 10);
    EXPECT_EQ(ClaudeHooks::timeout("Anything"), 10);
}

TEST(ClaudeHooks, MergedReportsNoChange) {
    EXPECT_FALSE(ClaudeHooks::merged(JSONObject{}, false, false, "'x' --agent-hook"));
    auto once = ClaudeHooks::merged(JSONObject{{"hooks", JSONValue(5)}}, true, false, "'/bin/sh' --agent-hook");
    ASSERT_TRUE(once);
    EXPECT_FALSE(ClaudeHooks::merged(*once, true, false, "'/bin/sh' --agent-hook"));
}
