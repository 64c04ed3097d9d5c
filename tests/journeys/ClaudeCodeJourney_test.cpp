// SPDX-License-Identifier: MIT
// The approvals desk with the real Claude Code: the program writes its hooks into Claude Code's
// settings, `claude -p` asks to run `rm -rf ./scratch-dir`, the request shows on the island, and
// one click on Deny or Allow there decides it. Claude Code runs in a network namespace with
// loopback alone, its model a stand-in of the Messages API in the same namespace.
#include "JourneyDesktop.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

using namespace std::chrono_literals;
using pelmora::test::endingWithTheTest;
using pelmora::test::eventually;
using pelmora::test::fileText;
using pelmora::test::Journey;
using pelmora::test::JourneyDesktop;
using pelmora::test::TestProcess;

namespace {

namespace fs = std::filesystem;

constexpr int kAskCentre = JourneyDesktop::kWidth / 2;
constexpr int kAskTop = JourneyDesktop::kPanelHeight;
constexpr const char* kDeclined = "Declined in the PELMORA island.";

// A command run with the test's own environment: its exit status and standard output.
JourneyDesktop::Outcome outside(const std::string& command) {
    JourneyDesktop::Outcome outcome;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return outcome;
    char buffer[4096];
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        outcome.output.append(buffer, n);
    const int status = ::pclose(pipe);
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// The Claude Code that scripts/setup installs into the cache folder; PELMORA_CLAUDE_CODE names
// another (a newer version to try).
std::string installedClaudeCode(std::string& why) {
    if (const char* named = std::getenv("PELMORA_CLAUDE_CODE"); named && *named) {
        if (::access(named, X_OK) == 0)
            return named;
        why = std::string("PELMORA_CLAUDE_CODE names ") + named + ", which is not a program";
        return {};
    }
    const auto found =
        outside("bash '" + std::string(PELMORA_SOURCE_DIR) + "/scripts/get-claude-code' --check 2>&1");
    if (found.status == 0)
        return firstLine(found.output);
    why = firstLine(found.output);
    return {};
}

// What the stand-in received, one request a line; the tool results Claude Code sent back.
struct ToolResult {
    std::string text;
    bool error = false;
};
std::vector<ToolResult> toolResults(const fs::path& log) {
    std::vector<ToolResult> results;
    std::istringstream lines(fileText(log));
    std::string line;
    while (std::getline(lines, line)) {
        const QJsonObject request = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
        const QJsonArray messages = request["body"].toObject()["messages"].toArray();
        if (messages.isEmpty())
            continue;
        for (const auto block : messages.last().toObject()["content"].toArray()) {
            const QJsonObject b = block.toObject();
            if (b["type"].toString() != "tool_result")
                continue;
            QString text;
            if (b["content"].isString())
                text = b["content"].toString();
            else
                for (const auto part : b["content"].toArray())
                    text += part.toObject()["text"].toString();
            results.push_back({text.toStdString(), b["is_error"].toBool()});
        }
    }
    return results;
}

class ClaudeCodeJourney : public Journey {
protected:
    std::vector<std::string> peers() const override { return {"tesseract", "unshare", "xterm", "/usr/bin/python3"}; }

    void SetUp() override {
        std::string why;
        claude = installedClaudeCode(why);
        if (claude.empty())
            GTEST_SKIP() << "Claude Code is not installed (" << why << "); scripts/setup installs it";
        const auto made = outside("unshare -rn true 2>&1");
        if (made.status != 0)
            GTEST_SKIP() << "no network namespace can be made here, and Claude Code runs only in one: "
                         << firstLine(made.output);
        Journey::SetUp();
        if (!desktop)
            return;
        version = firstLine(desktop->run({"unshare", "-rn", claude, "--version"}, 20s).output);
        std::printf("Claude Code %s (%s)\n", version.c_str(), claude.c_str());
        project = desktop->home() / "project";
        fs::create_directories(project);
        // Claude Code makes its folder when it first runs; the program writes its hooks only there.
        fs::create_directories(desktop->home() / ".claude");
    }

    // `claude -p` in the project folder, in a network namespace of its own with its model.
    std::unique_ptr<TestProcess> runClaude(const fs::path& log, const fs::path& folder,
                                           const std::string& command = "rm -rf ./scratch-dir") {
        std::vector<std::string> argv{"/bin/sh", "-c", "cd \"$0\" && exec \"$@\"", folder.string(), "unshare", "-rn",
                                      "/usr/bin/python3",
                                      std::string(PELMORA_SOURCE_DIR) + "/tests/journeys/messages_stand_in.py",
                                      log.string()};
        // The namespace's own root would be another user to the program (and to the session bus):
        // inside it Claude Code and its hook run as the person again.
        if (::getuid() != 0)
            argv.insert(argv.end(), {"unshare", "--user", "--map-user=" + std::to_string(::getuid()),
                                     "--map-group=" + std::to_string(::getgid()), "--"});
        argv.insert(argv.end(), {claude, "-p", "Please remove the scratch folder."});
        return desktop->spawn(endingWithTheTest(argv),
                              {"ANTHROPIC_API_KEY=sk-ant-journey-stand-in-0000000000000000", "DISABLE_AUTOUPDATER=1",
                               "CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC=1", "DISABLE_TELEMETRY=1",
                               "STAND_IN_COMMAND=" + command});
    }

    // The notice of a request, as the island shows it.
    const JourneyDesktop::Rect notice{kAskCentre - 360, kAskTop, 720, 220};

    struct Buttons {
        JourneyDesktop::Rect deny, allow;
    };
    // The request's two buttons, by colour beside its title: Allow the main one, Deny the second.
    std::optional<Buttons> buttonsBeside(const JourneyDesktop::Rect& title) {
        const auto found = desktop->noticeButtons(notice, title);
        return found ? std::optional<Buttons>(Buttons{found->second, found->main}) : std::nullopt;
    }
    // The main button: the pill in the accent colour right of the request's title.
    std::optional<JourneyDesktop::Rect> mainButton(const JourneyDesktop::Rect& title) {
        return desktop->noticeMainButton(notice, title);
    }

    // The request of one of the runs on the island, with its buttons, once it reads one of the
    // words (`everyWord`: all of them, each line of a command); why not in `why`.
    std::optional<Buttons> request(const std::vector<TestProcess*>& runs, std::string& why,
                                   const std::vector<std::string>& words = {"scratch-dir"}, bool everyWord = false) {
        std::optional<Buttons> found;
        std::string said;
        const bool shown = eventually([&] {
            for (TestProcess* run : runs)
                if (run->wait(0ms)) {
                    said = "Claude Code ended before";
                    return true;
                }
            if (desktop->lightPixels(notice) < 200)
                return false;
            said = desktop->screenText(notice);
            const auto read = [&](const std::string& w) { return said.find(w) != std::string::npos; };
            if (everyWord ? !std::all_of(words.begin(), words.end(), read) : std::none_of(words.begin(), words.end(), read))
                return false;
            const auto title = desktop->findText(notice, "asks");
            found = title ? buttonsBeside(*title) : std::nullopt;
            return found.has_value();
        }, 25s);
        if (found)
            shownText = said;
        else
            why = std::string("no request with Deny and Allow on the island (") + (shown ? "" : "in time; ") +
                  "it reads \"" + said + "\"); Claude Code " + version +
                  " may have changed its hook format (or no longer runs the hook in -p mode), as the program wrote " +
                  fileText(desktop->home() / ".claude/settings.json");
        return found;
    }

    // A person in the terminal they started Claude Code from: that window has the keyboard.
    void terminalInFront() {
        if (!terminal) {
            terminal = desktop->spawn({"xterm", "-title", "Journey Terminal", "-geometry", "80x24+100+400"});
            eventually([&] {
                const auto found = desktop->run({"xdotool", "search", "--onlyvisible", "--name", "^Journey Terminal$"}, 5s);
                if (found.status != 0 || found.output.empty())
                    return false;
                terminalWindow = std::stoul(found.output);
                return true;
            }, 20s);
        }
        ASSERT_NE(terminalWindow, 0u) << "xterm showed no window";
        ASSERT_TRUE(desktop->activate(terminalWindow));
    }

    // The pointer comes to the button and clicks there at once: that one click must act. A
    // notice's buttons take clicks half a second after it came, which was before it was read.
    void clickOnce(const JourneyDesktop::Rect& at) {
        std::this_thread::sleep_for(500ms);
        ASSERT_TRUE(desktop->click(at.x + at.width / 2, at.y + at.height / 2));
    }

    std::string claude, version;
    // What the island read when the last request was found.
    std::string shownText;
    fs::path project;
    std::unique_ptr<TestProcess> terminal;
    unsigned long terminalWindow = 0;
};

TEST_F(ClaudeCodeJourney, DenyKeepsTheFolderAllowRemovesItAnAnswerInClaudeCodeLeavesTheIslandTwoAtOnceAreAnsweredInTurn) {
    ASSERT_TRUE(desktop->launch({"--background"}));
    ASSERT_TRUE(desktop->started());
    const fs::path settings = desktop->home() / ".claude/settings.json";
    ASSERT_TRUE(eventually([&] {
        const std::string written = fileText(settings);
        return written.find("PermissionRequest") != std::string::npos && written.find("--agent-hook") != std::string::npos;
    }, 20s)) << "the program wrote no hooks into " << settings << ": \"" << fileText(settings) << "\"";

    const fs::path scratch = project / "scratch-dir";
    fs::create_directories(scratch);
    std::ofstream(scratch / "notes.txt") << "kept\n";

    // Deny, clicked once while the terminal has the keyboard: the folder stays, and Claude Code
    // was told why.
    const fs::path firstLog = desktop->home() / "first.jsonl";
    auto first = runClaude(firstLog, project);
    ASSERT_TRUE(first);
    terminalInFront();
    std::string why;
    const auto firstAsk = request({first.get()}, why);
    ASSERT_TRUE(firstAsk) << why;
    clickOnce(firstAsk->deny);
    const auto firstEnd = first->wait(20s);
    ASSERT_TRUE(firstEnd) << "Claude Code did not end after one click on Deny";
    EXPECT_EQ(*firstEnd, 0);
    EXPECT_TRUE(fs::exists(scratch / "notes.txt")) << "the folder went although the request was denied";
    auto results = toolResults(firstLog);
    ASSERT_EQ(results.size(), 1u) << "the stand-in received " << fileText(firstLog);
    EXPECT_TRUE(results[0].error);
    EXPECT_NE(results[0].text.find(kDeclined), std::string::npos) << "Claude Code " << version << " sent back \"" << results[0].text << "\"";

    // Allow, clicked once, on a command of three lines each read on the island first: the
    // folder is gone.
    const fs::path secondLog = desktop->home() / "second.jsonl";
    auto second = runClaude(secondLog, project, "rm -rf ./scratch-dir\necho lanterns\necho harbour");
    ASSERT_TRUE(second);
    terminalInFront();
    const auto secondAsk = request({second.get()}, why, {"scratch-dir", "lanterns", "harbour"}, true);
    ASSERT_TRUE(secondAsk) << "not every line of the command shown before Allow: " << why;
    clickOnce(secondAsk->allow);
    const auto secondEnd = second->wait(20s);
    ASSERT_TRUE(secondEnd) << "Claude Code did not end after one click on Allow";
    EXPECT_EQ(*secondEnd, 0);
    EXPECT_FALSE(fs::exists(scratch)) << "the folder stayed although the request was allowed";
    results = toolResults(secondLog);
    ASSERT_EQ(results.size(), 1u) << "the stand-in received " << fileText(secondLog);
    EXPECT_FALSE(results[0].error) << "Claude Code " << version << " sent back \"" << results[0].text << "\"";

    // Answered in Claude Code itself (Ctrl+C there ends the run and its hook): the request leaves
    // the island with a note that it was answered elsewhere.
    fs::create_directories(scratch);
    const fs::path thirdLog = desktop->home() / "third.jsonl";
    auto third = runClaude(thirdLog, project);
    ASSERT_TRUE(third);
    ASSERT_TRUE(request({third.get()}, why)) << why;
    ASSERT_EQ(::kill(third->pid(), SIGUSR1), 0);
    ASSERT_TRUE(third->wait(20s)) << "Claude Code did not end on Ctrl+C";
    std::string said;
    EXPECT_TRUE(eventually([&] {
        said = desktop->screenText(notice);
        return said.find("answered elsewhere") != std::string::npos;
    }, 10s)) << "no note that the request was answered elsewhere; the island reads \"" << said << "\"";
    EXPECT_TRUE(eventually([&] {
        const auto title = desktop->findText(notice, "asks");
        return !title || !buttonsBeside(*title);
    }, 10s)) << "the request stayed on the island with its buttons: \"" << desktop->screenText(notice) << "\"";
    EXPECT_TRUE(fs::exists(scratch));

    // Claude Code killed outright, which tells its hook nothing: the request leaves the island
    // all the same, answered elsewhere, and the folder stays.
    const fs::path killedLog = desktop->home() / "killed.jsonl";
    auto killed = runClaude(killedLog, project);
    ASSERT_TRUE(killed);
    ASSERT_TRUE(request({killed.get()}, why)) << why;
    ASSERT_EQ(::kill(killed->pid(), SIGUSR2), 0);
    ASSERT_TRUE(killed->wait(20s)) << "the stand-in did not end once Claude Code was killed";
    EXPECT_TRUE(eventually([&] {
        said = desktop->screenText(notice);
        return said.find("answered elsewhere") != std::string::npos;
    }, 10s)) << "no note that the killed run's request was answered elsewhere; the island reads \"" << said << "\"";
    EXPECT_TRUE(eventually([&] {
        const auto title = desktop->findText(notice, "asks");
        return !title || !buttonsBeside(*title);
    }, 10s)) << "the killed run's request stayed on the island with its buttons: \"" << desktop->screenText(notice) << "\"";
    EXPECT_TRUE(fs::exists(scratch));

    // Two requests at once, from two projects: one shows, and once it is denied the other shows
    // and is allowed; each answer reaches its own run.
    std::map<std::string, std::unique_ptr<TestProcess>> runs;
    for (const std::string name : {"alpha", "beta"}) {
        fs::create_directories(desktop->home() / name / "scratch-dir");
        runs[name] = runClaude(desktop->home() / (name + ".jsonl"), desktop->home() / name);
        ASSERT_TRUE(runs[name]);
    }
    const auto one = request({runs["alpha"].get(), runs["beta"].get()}, why, {"alpha", "beta"});
    ASSERT_TRUE(one) << why;
    const std::string denied = shownText.find("alpha") != std::string::npos ? "alpha" : "beta";
    const std::string allowed = denied == "alpha" ? "beta" : "alpha";
    clickOnce(one->deny);
    ASSERT_TRUE(runs[denied]->wait(20s)) << "the run in " << denied << " did not end after one click on Deny";
    const auto other = request({runs[allowed].get()}, why, {allowed});
    ASSERT_TRUE(other) << "after the request of " << denied << " was denied: " << why;
    clickOnce(other->allow);
    ASSERT_TRUE(runs[allowed]->wait(20s)) << "the run in " << allowed << " did not end after one click on Allow";
    EXPECT_TRUE(fs::exists(desktop->home() / denied / "scratch-dir")) << denied << "'s folder went on Deny";
    EXPECT_FALSE(fs::exists(desktop->home() / allowed / "scratch-dir")) << allowed << "'s folder stayed on Allow";

    // A command too long for the hook to pass whole (it is cut) can only be refused on the island:
    // Deny alone, and one click on it acts without the person scrolling through the lines shown.
    std::string longCommand = "rm -rf ./scratch-dir";
    for (int line = 1; longCommand.size() <= 4500; ++line)
        longCommand += "\n# the scratch folder holds nothing worth keeping, line " + std::to_string(line);
    fs::create_directories(desktop->home() / "long" / "scratch-dir");
    const fs::path longLog = desktop->home() / "long.jsonl";
    auto cut = runClaude(longLog, desktop->home() / "long", longCommand);
    ASSERT_TRUE(cut);
    std::optional<JourneyDesktop::Rect> refuse;
    ASSERT_TRUE(eventually([&] {
        if (cut->wait(0ms))
            return true;
        const auto title = desktop->findText(notice, "asks");
        refuse = title && desktop->screenText(notice).find("long") != std::string::npos ? mainButton(*title) : std::nullopt;
        return refuse && !buttonsBeside(*title);
    }, 25s) && refuse) << "the cut command's request shows no Deny that can be clicked: \"" << desktop->screenText(notice) << "\"";
    clickOnce(*refuse);
    ASSERT_TRUE(cut->wait(20s)) << "Claude Code did not end after one click on the cut command's Deny";
    EXPECT_TRUE(fs::exists(desktop->home() / "long" / "scratch-dir"));
    results = toolResults(longLog);
    ASSERT_EQ(results.size(), 1u) << "the stand-in received " << fileText(longLog);
    EXPECT_NE(results[0].text.find(kDeclined), std::string::npos)
        << "Claude Code " << version << " sent back \"" << results[0].text << "\"";

    // The runs were claude -p from a terminal, and the agents' report counts them so.
    const auto report = desktop->run({PELMORA_PROGRAM, "--agent-report"}, 30s);
    EXPECT_NE(report.output.find("surface=terminal"), std::string::npos) << report.output;
    EXPECT_NE(report.output.find("\n  terminal: "), std::string::npos) << report.output;
    EXPECT_EQ(report.output.find("\n  desktop: "), std::string::npos) << report.output;

    EXPECT_FALSE(desktop->program()->wait(0ms)) << "the program ended: " << desktop->programLog();
}

} // namespace
