// SPDX-License-Identifier: MIT
// The real executable's report over a home folder with Cursor's and the studio's files, while a
// process named "cursor" runs.
#include "ReportProgram.h"
#include "TempFolder.h"
#include "TrackingDatabase.h"

#include "agents/AgentTime.h"
#include "agents/CursorTracking.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>

using namespace pelmora;
using namespace std::chrono_literals;

namespace {

pid_t spawn(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
            int out = -1) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (out >= 0)
        posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
    std::vector<std::string> args = arguments, env = environment;
    std::vector<char*> argv, envp;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Runs the program to its end and returns its standard output's lines.
std::vector<std::string> report(const std::filesystem::path& home) {
    int ends[2];
    if (::pipe(ends) != 0)
        return {};
    const pid_t pid = spawn({std::string(PELMORA_PROGRAM), "--agent-report"},
                            {"HOME=" + home.string(), "TZ=UTC", "PATH=/usr/bin:/bin", "QT_QPA_PLATFORM=offscreen"}, ends[1]);
    ::close(ends[1]);
    std::vector<std::string> lines;
    std::FILE* in = ::fdopen(ends[0], "r");
    char buffer[8192];
    while (in && std::fgets(buffer, sizeof buffer, in)) {
        std::string line(buffer);
        if (line.ends_with('\n'))
            line.pop_back();
        lines.push_back(line);
    }
    if (in)
        std::fclose(in);
    if (pid > 0)
        ::waitpid(pid, nullptr, 0);
    return lines;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Ages move with the clock: they become "N".
std::string masked(std::string line) {
    for (const char* marker : {"lastActive=", "working "}) {
        for (auto at = line.find(marker); at != std::string::npos; at = line.find(marker, at + 1)) {
            const std::size_t start = at + std::strlen(marker);
            std::size_t end = start;
            while (end < line.size() && isDigit(line[end]))
                ++end;
            if (end > start && end < line.size() && line[end] == 's')
                line.replace(start, end - start, "N");
        }
    }
    return line;
}

} // namespace

TEST(StudioCursorReport, BothAgentsInTheReport) {
    if (report_program::justAfterMidnightUTC(std::chrono::seconds(600)))
        GTEST_SKIP() << "files dated before midnight UTC would not count as today";
    TempFolder home;
    const AgentDate now = agentDate(std::chrono::system_clock::now());
    const std::string stampNow = AgentTime::isoStamp(now - 20s);

    // Cursor: one chat whose request waits for the model, and code in the tracking database.
    const auto project = home / "code/web.site";
    std::filesystem::create_directories(project);
    std::string folderName = project.string().substr(1);
    for (char& c : folderName)
        if (c == '/' || c == '.')
            c = '-';
    const auto transcript = home / ".cursor/projects" / folderName / "agent-transcripts/chat-1.jsonl";
    TempFolder::write(transcript, R"({"role":"user","message":{"content":[{"type":"text","text":"<user_query>\nShip the page\n</user_query>"}]}})" "\n");
    {
        TrackingDatabase db(CursorTracking::defaultPath(home.path().string()));
        db.add("tab", TrackingDatabase::ms(now - 10min), "/nowhere/a.ts", "default");
        db.add("composer", TrackingDatabase::ms(now - 5min), "/nowhere/b.ts", std::nullopt);
    }
    // A program that the process table names "cursor".
    const auto cursor = home / "bin/cursor";
    std::filesystem::create_directories(cursor.parent_path());
    std::filesystem::copy_file("/bin/sleep", cursor);
    const pid_t editor = spawn({cursor.string(), "60"}, {});
    ASSERT_GT(editor, 0);

    // The studio: a working run and today's usage.
    const auto studio = home / ".local/share/Ostrel Engine Studio";
    TempFolder::write(studio / "activity.json",
                      R"({"working":true,"updated":")" + stampNow +
                          R"(","projectPath":"/srv/engine","task":"Port the parser","modelID":"openai:gpt-4o","tokens":40})");
    TempFolder::write(studio / "Usage" / (AgentTime::isoStamp(now).substr(0, 7) + ".jsonl"),
                      R"({"date":")" + stampNow + R"(","input":100,"output":50,"cost":0.25,"model":"openai:gpt-4o"})" "\n");

    const auto lines = report(home.path());
    ::kill(editor, SIGTERM);
    ::waitpid(editor, nullptr, 0);

    std::vector<std::string> shown;
    for (const auto& line : lines)
        shown.push_back(masked(line));
    const std::string dot = " \u00B7 ";
    const std::vector<std::string> expected = {
        "claude: not installed",
        "codex: not installed",
        "cursor: working=true runs=1 waiting=false model=Auto effort=- surface=cursor",
        "  project=" + project.string() + " lastActive=Ns ago",
        "  chat " + transcript.string().substr(0, 8) + " [working Ns] \"Ship the page\" web.site" + dot + "cursor" + dot +
            "Auto" + dot + "-",
        "  today: tokens=0 cache=0 cost=- sessions=1",
        "  code today: +2 -0 new=0 edited=2",
        "  week: tokens=0 code=+2 -0 new=0",
        "  cursor: tokens=0 cache=0 model=Auto code=+2 -0 new=0",
        "opencode: not installed",
        "copilot: not installed",
        "ostrel: working=true runs=1 waiting=false model=gpt-4o effort=- surface=desktop",
        "  project=/srv/engine lastActive=Ns ago",
        "  chat /srv/eng [working Ns] \"Port the parser\" engine" + dot + "desktop" + dot + "gpt-4o" + dot + "-",
        "  today: tokens=190 cache=0 cost=0.25 sessions=1",
        "  code today: +0 -0 new=0 edited=0",
        "  week: tokens=190 code=+0 -0 new=0",
    };
    ASSERT_EQ(shown.size(), expected.size() + 1);
    EXPECT_EQ(std::vector<std::string>(shown.begin(), shown.end() - 1), expected);
    EXPECT_TRUE(shown.back().starts_with("scanned in ")) << shown.back();
}
