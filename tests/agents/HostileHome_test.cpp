// SPDX-License-Identifier: MIT
// The real executable's report over a home folder built to hurt its readers: named pipes and
// /dev/zero where files are expected, huge and endless files, a tracking database whose table
// never ends, linked folders and escape sequences in every text.
#include "agents/AgentTime.h"

#include "ClaudeFixture.h"
#include "TempFolder.h"
#include "TrackingDatabase.h"

#include <OstrelCore/JSONValue.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>

using namespace pelmora;
using namespace std::chrono_literals;
using JSON = ostrel::JSONValue;
using Object = ostrel::JSONObject;

namespace {

constexpr std::string_view kEscapes = "\x1b]0;owned\x07\x1b[2J\u009b";

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's own bookkeeping takes memory and time of its own.
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

void pipeAt(const std::filesystem::path& path) {
    std::filesystem::create_directories(path.parent_path());
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
}

void zeroAt(const std::filesystem::path& path) {
    std::filesystem::create_directories(path.parent_path());
    std::filesystem::create_symlink("/dev/zero", path);
}

// A file of the given size that takes no room on disk: zero bytes after the start given.
void sparse(const std::filesystem::path& path, const std::string& start, off_t size) {
    TempFolder::write(path, start);
    ASSERT_EQ(::truncate(path.c_str(), size), 0) << path;
}

struct Outcome {
    int status = -1;
    long maxKilobytes = 0;
    std::chrono::steady_clock::duration took{};
    std::string output;
};

// Runs PELMORA --agent-report with the home folder; kills it after the limit.
Outcome report(const std::filesystem::path& home, const std::filesystem::path& outputFile) {
    Outcome outcome;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::string program = std::string(PELMORA_PROGRAM);
    std::string flag = "--agent-report";
    char* argv[] = {program.data(), flag.data(), nullptr};
    std::vector<std::string> env = {"HOME=" + home.string(), "TZ=UTC", "PATH=/usr/bin:/bin", "QT_QPA_PLATFORM=offscreen"};
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    const auto start = std::chrono::steady_clock::now();
    const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return outcome;
    int status = 0;
    rusage usage {};
    while (::wait4(pid, &status, WNOHANG, &usage) == 0) {
        if (std::chrono::steady_clock::now() - start > 60s) {
            ::kill(pid, SIGKILL);
            ::wait4(pid, &status, 0, &usage);
            return outcome;
        }
        std::this_thread::sleep_for(20ms);
    }
    outcome.took = std::chrono::steady_clock::now() - start;
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    outcome.maxKilobytes = usage.ru_maxrss;
    std::ifstream in(outputFile, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    outcome.output = text.str();
    return outcome;
}

} // namespace

TEST(HostileHome, TheReportFinishesQuicklyInLittleMemory) {
    TempFolder home;
    TempFolder outside;
    const AgentDate now = agentDate(std::chrono::system_clock::now());
    const std::string hostile(kEscapes);

    // Claude Code: a transcript of one line with hostile texts and a prompt of 4 MiB, a sparse
    // 300 MiB one without a line end, and a pipe.
    const auto projects = home / ".claude/projects/-work-proj";
    std::string prompt = "Fix " + hostile + " now";
    prompt.resize(4 << 20, 'p');
    std::string transcript =
        JSON(ClaudeFixture::user(prompt, now - 2min, "/work/" + hostile)).serialized() + "\n" +
        JSON(ClaudeFixture::assistant(now - 1min, "end_turn", {-7, 3}, "m1", "r1", "claude-" + hostile)).serialized() + "\n";
    TempFolder::write(projects / "s1.jsonl", transcript);
    sparse(projects / "endless.jsonl", "{\"type\":\"user\"", 300 << 20);
    pipeAt(projects / "pipe.jsonl");
    pipeAt(home / ".claude/sessions/1.json");

    // Codex: the thread names as a pipe and as /dev/zero, a session log with a hostile title
    // and an absurd duration.
    const std::string codexDay = home / ".codex/sessions/2026/12/17";
    TempFolder::write(std::filesystem::path(codexDay) / "rollout-a.jsonl",
                      "{\"timestamp\":\"" + ClaudeFixture::stamp(now - 1min) +
                          "\",\"type\":\"session_meta\",\"payload\":{\"id\":\"a\",\"cwd\":\"/w/" + hostile.substr(0, 1) +
                          "x\"}}\n{\"timestamp\":\"" + ClaudeFixture::stamp(now - 1min) +
                          "\",\"type\":\"event_msg\",\"payload\":{\"type\":\"task_complete\",\"duration_ms\":1e300}}\n");
    zeroAt(home / ".codex/session_index.jsonl");
    pipeAt(std::filesystem::path(codexDay) / "rollout-pipe.jsonl");

    // OpenCode: a pipe and a sparse 500 MiB file as messages.
    const auto messages = home / ".local/share/opencode/storage/message/ses_1";
    pipeAt(messages / "msg_pipe.json");
    sparse(messages / "msg_huge.json", "{\"id\":", 500 << 20);

    // The studio: activity as /dev/zero, the month's usage log as a pipe.
    const auto studio = home / ".local/share/Ostrel Engine Studio";
    zeroAt(studio / "activity.json");
    char month[32];
    const auto seconds = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm utc {};
    ::gmtime_r(&seconds, &utc);
    std::snprintf(month, sizeof month, "%04d-%02d", utc.tm_year + 1900, utc.tm_mon + 1);
    pipeAt(studio / "Usage" / (std::string(month) + ".jsonl"));

    // Copilot: a sparse session log without a line end.
    sparse(home / ".copilot/session-state/s.jsonl", "{\"model\":\"", 300 << 20);

    // Cursor: a linked project folder and a tracking table that is an endless view.
    TempFolder::write(outside / "p/agent-transcripts/c.jsonl", R"({"role":"user","message":"<user_query>x</user_query>"})" "\n");
    std::filesystem::create_directories(home / ".cursor/projects");
    std::filesystem::create_directory_symlink(outside / "p", home / ".cursor/projects/linked");
    {
        TrackingDatabase db(home / ".cursor/ai-tracking/ai-code-tracking.db");
        db.exec("DROP TABLE ai_code_hashes; CREATE VIEW ai_code_hashes AS WITH RECURSIVE n(i) AS "
                "(SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT 'tab' AS source, i AS createdAt, "
                "'/p/' || i AS fileName, 'm' AS model FROM n");
    }

    // Editor workspaces: a pipe as a workspace description.
    pipeAt(home / ".config/Code/User/workspaceStorage/w/workspace.json");

    // What the program takes with nothing to read (its libraries, mostly) is the floor: the
    // hostile files may add little to it.
    TempFolder empty;
    const Outcome idle = report(empty.path(), outside / "idle.txt");
    ASSERT_EQ(idle.status, 0) << idle.output;
    const Outcome outcome = report(home.path(), outside / "report.txt");
    ASSERT_EQ(outcome.status, 0) << outcome.output;
    EXPECT_LT(outcome.took, kSanitized ? 60s : 20s);
    if (!kSanitized) {
        EXPECT_LT(outcome.maxKilobytes, idle.maxKilobytes + 48 * 1024)
            << "kilobytes at most, against " << idle.maxKilobytes << " with an empty home";
    }
    EXPECT_NE(outcome.output.find("scanned in"), std::string::npos) << outcome.output;
    // Every text reached the terminal with its controls shown, none obeyed.
    EXPECT_EQ(outcome.output.find('\x1b'), std::string::npos) << outcome.output;
    EXPECT_EQ(outcome.output.find('\x07'), std::string::npos) << outcome.output;
    EXPECT_EQ(outcome.output.find("\u009b"), std::string::npos) << outcome.output;
    EXPECT_NE(outcome.output.find("\\x1b]0;owned\\x07"), std::string::npos) << outcome.output;
    EXPECT_EQ(outcome.output.find("tokens=-"), std::string::npos) << outcome.output;
    // Nothing was read through the linked Cursor folder.
    EXPECT_EQ(outcome.output.find("chat c.jsonl"), std::string::npos) << outcome.output;
}
