// SPDX-License-Identifier: MIT
#include "agents/AgentLauncher.h"
#include "agents/AgentMonitor.h"
#include "agents/AgentPhrases.h"

#include "host/ManualRunLoop.h"
#include "spine/Language.h"

#include "RecordingDesktop.h"
#include "TempFolder.h"

#include <Base/ChildProcess.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace pelmora;
using Target = AgentLauncher::Target;
using Style = Target::Style;
using Outcome = AgentLauncher::Outcome;

namespace {

std::string readAll(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void executable(const std::filesystem::path& path, const std::string& body) {
    TempFolder::write(path, "#!/bin/sh\n" + body + "\n");
    ::chmod(path.c_str(), 0755);
}

struct Harness {
    TempFolder root;
    ManualRunLoop loop;
    MemoryDefaults defaults;
    RecordingDesktop desktop;
    std::unique_ptr<AgentLauncher> launcher;
    std::filesystem::path home = root / "home";
    std::filesystem::path bin = root / "bin";
    std::filesystem::path record = root / "record";

    explicit Harness(std::string shellBody = "exit 0") {
        std::filesystem::create_directories(home);
        desktop.home = home;
        // The login shell's lookup answers with the body; launch scripts run in a real shell.
        executable(root / "shell", "if [ \"$1\" = -lic ]; then\n" + shellBody + "\nexit 0\nfi\nexec /bin/sh \"$@\"");
        AgentLauncher::Options options;
        options.home = home.string();
        options.scripts = root / "support/Agent Runs";
        options.shell = (root / "shell").string();
        options.fallbacks = {bin, root / "more"};
        options.shellTimeout = 2;
        options.probeTimeout = 2;
        launcher = std::make_unique<AgentLauncher>(loop, &defaults, &desktop, options);
    }
    // A tool that writes each argument it gets, NUL-terminated, and where it ran.
    std::filesystem::path tool(const std::string& name, const std::string& help = "") {
        const auto path = bin / name;
        executable(path, "if [ \"$1\" = --help ]; then echo '" + help + "'; exit 0; fi\npwd > '" + record.string() +
                             ".pwd'\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > '" + record.string() + "'");
        return path;
    }
    std::vector<std::string> recorded() const {
        std::ifstream in(record, std::ios::binary);
        std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<std::string> arguments;
        std::size_t start = 0;
        for (std::size_t end = all.find('\0'); end != std::string::npos; end = all.find('\0', start)) {
            arguments.push_back(all.substr(start, end - start));
            start = end + 1;
        }
        return arguments;
    }
    void settle() {
        launcher->drain();
        loop.runPending();
    }
    std::filesystem::path folder(const std::string& name) {
        const auto path = root / "projects" / name;
        std::filesystem::create_directories(path);
        return path;
    }
};

} // namespace

TEST(AgentLauncherSearch, FindsToolsThroughTheShellAndTheFallbackFolders) {
    TempFolder elsewhere;
    executable(elsewhere / "codex", "exit 0");
    executable(elsewhere / "claude", "exit 0");
    // Garbage, a relative path and a name that is not asked for are all passed over.
    Harness h("printf 'Welcome!\\r\\nclaude=" + (elsewhere / "claude").string() + "\\ncodex=" +
              (elsewhere / "codex").string() + "\\vnope=/bin/sh\\nopencode=relative\\n=/x\\n'");
    h.tool("claude");
    h.tool("agent");
    h.tool("opencode", "usage: opencode [--model]");
    h.tool("copilot", "  --interactive  start with a prompt");
    const auto targets = h.launcher->resolve({});
    const std::vector<Target> expected = {
        {AgentKind::claude, elsewhere / "claude", {}},
        {AgentKind::codex, elsewhere / "codex", {}},
        {AgentKind::cursor, h.bin / "agent", {}},
        {AgentKind::opencode, h.bin / "opencode", {Style::Kind::clipboard, {}}},
        {AgentKind::copilot, h.bin / "copilot", {Style::Kind::flag, "--interactive"}},
    };
    EXPECT_EQ(targets, expected);
}

TEST(AgentLauncherSearch, AShellThatHangsLeavesTheFallbacksAndAppsStandIn) {
    Harness h("exec sleep 30");
    h.tool("opencode", "  --prompt <text>");
    h.tool("cursor-agent");
    h.tool("agent");
    const auto targets = h.launcher->resolve({{AgentKind::cursor, "/opt/Cursor"}, {AgentKind::codex, "/nowhere"}});
    const std::vector<Target> expected = {
        {AgentKind::cursor, h.bin / "cursor-agent", {}},
        {AgentKind::opencode, h.bin / "opencode", {Style::Kind::flag, "--prompt"}},
    };
    EXPECT_EQ(targets, expected);
    std::filesystem::remove(h.bin / "cursor-agent");
    std::filesystem::remove(h.bin / "agent");
    EXPECT_EQ(h.launcher->resolve({{AgentKind::cursor, "/opt/Cursor"}}).front(),
              (Target{AgentKind::cursor, "/opt/Cursor", {Style::Kind::app, {}}}));
}

TEST(AgentLauncherSearch, RefreshRunsAtMostOncePerMinuteAndKeepsTheSelectionValid) {
    Harness h;
    h.tool("claude");
    h.tool("cursor-agent");
    h.launcher->refresh(false);
    EXPECT_TRUE(h.launcher->resolving());
    h.launcher->refresh(true); // a search runs: nothing
    h.settle();
    EXPECT_FALSE(h.launcher->resolving());
    ASSERT_EQ(h.launcher->targets().size(), 2u);
    h.launcher->select(AgentKind::cursor);
    std::filesystem::remove(h.bin / "cursor-agent");
    h.loop.advance(std::chrono::seconds(30));
    h.launcher->refresh(false);
    EXPECT_FALSE(h.launcher->resolving());
    h.launcher->refresh(true);
    h.settle();
    EXPECT_EQ(h.launcher->targets().size(), 1u);
    EXPECT_EQ(h.launcher->selected(), AgentKind::claude);
}

TEST(AgentLauncherProjects, StoredAgentsAndHistoryInThatOrder) {
    Harness h;
    std::vector<std::string> stored = {h.home.string(), "/", (h.root / "missing").string()};
    for (int i = 0; i < 4; ++i)
        stored.push_back(h.folder("s" + std::to_string(i)).string());
    h.defaults.set(AgentLauncher::kProjectsKey, stored);
    const auto fromHistory = h.folder("from history");
    const auto newest = h.folder("newest");
    TempFolder::write(h.home / ".claude/history.jsonl",
                      "cut\\/off\", \"project\": \"" + fromHistory.string() + "\"}\n"
                      "{\"display\":\"x\",\"project\" : \"" + newest.string() + "\"}\n"
                      "{\"project\":\"" + fromHistory.string() + "\"}\n"
                      "{\"project\":\"" + newest.string() + "\"}\n{\"project\":\"" + std::string(500, 'a') + "\"}\n");
    AgentMonitor monitor(h.loop, nullptr, AgentScanner::Parts{});
    AgentStatus status(AgentKind::codex);
    status.projectPath = h.folder("agent").string();
    AgentStatus again(AgentKind::cursor);
    again.projectPath = stored[3];
    monitor.preview({status, again});
    h.launcher->collectProjects(&monitor);
    std::vector<std::filesystem::path> expected = {stored[3], stored[4], stored[5], stored[6], h.root / "projects/agent",
                                                   newest, fromHistory};
    EXPECT_EQ(h.launcher->projects(), expected);
    EXPECT_EQ(h.launcher->claudeHistoryProjects(), (std::vector<std::string>{newest.string(), fromHistory.string()}));

    // Nine valid stored folders: eight projects, the ninth stays stored.
    std::vector<std::string> nine;
    for (int i = 0; i < 9; ++i)
        nine.push_back(h.folder("n" + std::to_string(i)).string());
    h.defaults.set(AgentLauncher::kProjectsKey, nine);
    h.launcher->collectProjects(nullptr);
    EXPECT_EQ(h.launcher->projects().size(), 8u);
    EXPECT_EQ(h.defaults.texts(AgentLauncher::kProjectsKey)->size(), 9u);
    EXPECT_FALSE(h.launcher->isProject(h.home.string()));
    EXPECT_FALSE(h.launcher->isProject("/"));
}

TEST(AgentLauncherStart, HostileTaskAndFolderReachTheAgentUnchanged) {
    Harness h;
    const Target claude{AgentKind::claude, h.tool("claude"), {}};
    const auto folder = h.folder("-it's \"odd\"");
    const std::string task = "-rf 'everything'\n$(touch /tmp/pwned) `x` \\ end";
    const auto outcome = h.launcher->start(claude, "  " + task + " \n", folder, "0123abcd-ef");
    EXPECT_EQ(outcome, (Outcome{Outcome::Kind::started, AgentKind::claude, "-it's \"odd\""}));
    EXPECT_EQ(h.recorded(), (std::vector<std::string>{"--resume", "0123abcd-ef", "--fork-session", "--", task}));
    EXPECT_EQ(readAll(h.record.string() + ".pwd"), folder.string() + "\n");
    EXPECT_EQ(h.defaults.text(AgentLauncher::kKindKey), "claude");
    EXPECT_EQ(h.defaults.texts(AgentLauncher::kProjectsKey), std::vector<std::string>{folder.string()});
    ASSERT_EQ(h.desktop.scripts.size(), 1u);
    const auto script = h.desktop.scripts[0];
    EXPECT_EQ(script.parent_path(), h.root / "support/Agent Runs");
    EXPECT_TRUE(script.filename().string().starts_with("claude-"));
    EXPECT_EQ(script.extension(), ".command");
    EXPECT_EQ(std::filesystem::status(script).permissions() & std::filesystem::perms::all, std::filesystem::perms::owner_all);
}

TEST(AgentLauncherStart, TheScriptsText) {
    Harness h;
    const Target opencode{AgentKind::opencode, "/bin/o'code", {Style::Kind::flag, "--prompt"}};
    EXPECT_EQ(h.launcher->script(opencode, "do it", "/p/it's", "0123abcd-ef"),
              "#!" + (h.root / "shell").string() + " -l\n"
              "# Started from the PELMORA island. Safe to delete.\n"
              "cd -- '/p/it'\\''s' || exit 1\n"
              "printf '\\033]0;%s\\007' 'OpenCode \u00B7 it'\\''s'\n"
              "clear\n"
              "'/bin/o'\\''code' --prompt 'do it'\n"
              "exec " + (h.root / "shell").string() + " -l");
    EXPECT_EQ(AgentLauncher::resuming(AgentKind::claude, "abc"), std::vector<std::string>{});
    EXPECT_EQ(AgentLauncher::resuming(AgentKind::codex, "0123abcd-ef"), std::vector<std::string>{});
    EXPECT_EQ(AgentLauncher::resuming(AgentKind::claude, "0123abcd-e;rm"), std::vector<std::string>{});
    EXPECT_EQ(AgentLauncher::quoted("a'b"), "'a'\\''b'");
}

TEST(AgentLauncherStart, ClipboardAppAndFailures) {
    Harness h;
    const auto folder = h.folder("shop");
    // Blank: nothing at all.
    EXPECT_FALSE(h.launcher->start({AgentKind::claude, h.tool("claude"), {}}, " \n\t\u2028 ", folder, std::nullopt));
    EXPECT_FALSE(h.defaults.contains(AgentLauncher::kKindKey));
    EXPECT_TRUE(h.desktop.scripts.empty());

    const Target copilot{AgentKind::copilot, h.tool("copilot"), {Style::Kind::clipboard, {}}};
    EXPECT_EQ(h.launcher->start(copilot, " review ", folder, "0123abcd-ef"),
              (Outcome{Outcome::Kind::pasteReady, AgentKind::copilot, "shop"}));
    EXPECT_EQ(h.desktop.clipboard, "review");
    EXPECT_EQ(h.recorded(), std::vector<std::string>{});

    const Target cursor{AgentKind::cursor, "/opt/Cursor", {Style::Kind::app, {}}};
    EXPECT_EQ(h.launcher->start(cursor, "fix", folder, std::nullopt),
              (Outcome{Outcome::Kind::pasteReady, AgentKind::cursor, "shop"}));
    EXPECT_EQ(h.desktop.opened.back(), std::make_pair(std::filesystem::path("/opt/Cursor"), std::optional(folder)));

    h.desktop.terminal = false;
    EXPECT_EQ(h.launcher->start({AgentKind::codex, h.tool("codex"), {}}, "x", folder, std::nullopt),
              (Outcome{Outcome::Kind::failed, AgentKind::codex, {}}));
    EXPECT_EQ(h.defaults.text(AgentLauncher::kKindKey), "codex");
}

TEST(AgentLauncherStart, AnUnwritableScriptsFolderFails) {
    Harness h;
    TempFolder::write(h.root / "support", "a file where the folder should be");
    EXPECT_EQ(h.launcher->start({AgentKind::claude, h.tool("claude"), {}}, "x", h.folder("p"), std::nullopt),
              (Outcome{Outcome::Kind::failed, AgentKind::claude, {}}));
    EXPECT_TRUE(h.desktop.scripts.empty());
}

TEST(AgentLauncherStart, OldScriptsArePruned) {
    TempFolder folder;
    const auto now = std::filesystem::file_time_type::clock::now();
    for (const auto& [name, age] : std::vector<std::pair<std::string, int>>{{"old.command", 25}, {"new.command", 1}, {"old.txt", 25}}) {
        TempFolder::write(folder / name, "x");
        std::filesystem::last_write_time(folder / name, now - std::chrono::hours(age));
    }
    AgentLauncher::prune(folder.path(), now);
    EXPECT_FALSE(std::filesystem::exists(folder / "old.command"));
    EXPECT_TRUE(std::filesystem::exists(folder / "new.command"));
    EXPECT_TRUE(std::filesystem::exists(folder / "old.txt"));
}

TEST(AgentLauncherStart, TheStudioOpensOnAnExistingFolderOnly) {
    Harness h;
    h.launcher->openStudio("/x");
    EXPECT_TRUE(h.desktop.opened.empty());
    h.desktop.apps[AgentLauncher::kStudioApp] = "/opt/studio";
    h.launcher->openStudio((h.root / "missing").string());
    h.launcher->openStudio(h.folder("p").string());
    ASSERT_EQ(h.desktop.opened.size(), 2u);
    EXPECT_FALSE(h.desktop.opened[0].second);
    EXPECT_EQ(h.desktop.opened[1].second, h.folder("p"));
}

TEST(AgentLauncherComposer, BeginPickSendAndCancel) {
    Harness h;
    h.tool("claude");
    h.tool("codex");
    h.launcher->refresh(true);
    h.settle();
    h.defaults.set(AgentLauncher::kKindKey, std::string("codex"));
    const auto shop = h.folder("shop");
    h.defaults.set(AgentLauncher::kProjectKey, shop.string());
    h.launcher->begin(AgentKind::cursor, nullptr); // no cursor target: the stored kind
    EXPECT_TRUE(h.launcher->composing());
    EXPECT_EQ(h.launcher->selected(), AgentKind::codex);
    EXPECT_EQ(h.launcher->target()->kind, AgentKind::codex);
    EXPECT_EQ(h.launcher->project(), shop);
    EXPECT_FALSE(h.launcher->canSend());
    h.launcher->setDraft(" \n ");
    EXPECT_FALSE(h.launcher->canSend());
    EXPECT_FALSE(h.launcher->send());

    h.launcher->setDraft("keep me");
    h.launcher->cancel();
    h.launcher->begin(std::nullopt, nullptr);
    EXPECT_EQ(h.launcher->draft(), "keep me");

    // A start that fails keeps the composer and its text.
    h.desktop.terminal = false;
    EXPECT_EQ(h.launcher->send()->kind, Outcome::Kind::failed);
    EXPECT_TRUE(h.launcher->composing());
    EXPECT_EQ(h.launcher->draft(), "keep me");
    h.desktop.terminal = true;
    EXPECT_EQ(h.launcher->send(), (Outcome{Outcome::Kind::started, AgentKind::codex, "shop"}));
    EXPECT_FALSE(h.launcher->composing());
    EXPECT_TRUE(h.launcher->draft().empty());
    EXPECT_EQ(h.recorded(), std::vector<std::string>{"keep me"});

    // The project is deleted: the next opening falls to the next rule.
    std::filesystem::remove_all(shop);
    EXPECT_FALSE(h.launcher->projectExists());
    const auto other = h.folder("other");
    h.defaults.set(AgentLauncher::kProjectsKey, std::vector<std::string>{other.string()});
    h.launcher->begin(std::nullopt, nullptr);
    EXPECT_EQ(h.launcher->project(), other);
}

TEST(AgentLauncherComposer, ChoosingAFolder) {
    Harness h;
    const auto shop = h.folder("shop");
    h.launcher->pick(shop);
    int calls = 0;
    h.launcher->chooseFolder([&] { ++calls; });
    EXPECT_EQ(h.desktop.chooserStart, shop.parent_path());
    h.desktop.choosers.back()(std::nullopt);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(h.launcher->project(), shop);
    const auto other = h.folder("other");
    h.launcher->chooseFolder([&] { ++calls; });
    h.desktop.choosers.back()(other);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(h.launcher->project(), other);
    EXPECT_EQ(h.defaults.text(AgentLauncher::kProjectKey), other.string());
    EXPECT_EQ(h.defaults.texts(AgentLauncher::kProjectsKey), (std::vector<std::string>{other.string(), shop.string()}));
}

TEST(AgentLauncherComposer, WhatThePhoneIsOffered) {
    Harness h;
    h.tool("claude");
    auto [kinds, projects] = h.launcher->offer(nullptr);
    EXPECT_TRUE(kinds.empty()); // the search runs in the background
    h.settle();
    const auto shop = h.folder("shop");
    h.launcher->remember(shop);
    std::tie(kinds, projects) = h.launcher->offer(nullptr);
    EXPECT_EQ(kinds, std::vector<AgentKind>{AgentKind::claude});
    EXPECT_EQ(projects, std::vector<std::filesystem::path>{shop});
    EXPECT_TRUE(h.launcher->offers(shop.string()));
    EXPECT_FALSE(h.launcher->offers(h.folder("elsewhere").string()));
    std::filesystem::remove_all(shop);
    EXPECT_FALSE(h.launcher->offers(shop.string()));
}

TEST(AgentPhrases, NamesStayAsTheyAre) {
    setCurrentLanguage(Language::fr);
    EXPECT_EQ(AgentPhrases::started("Claude Code"), "Claude Code lancé");
    setCurrentLanguage(Language::ru);
    EXPECT_EQ(AgentPhrases::failed("Ostrel Engine Studio"), "Не удалось запустить Ostrel Engine Studio");
    setCurrentLanguage(Language::en);
    EXPECT_EQ(AgentPhrases::placeholder("Codex"), "Ask Codex or give it a task…");
    EXPECT_EQ(AgentPhrases::hint.text(), "↩ start · Alt+↩ new line · esc close");
}
