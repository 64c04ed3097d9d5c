// SPDX-License-Identifier: MIT
#include "island/IslandAgents.h"
#include "island/IslandAgentsRender.h"

#include "agents/AgentPhrases.h"
#include "host/ManualRunLoop.h"
#include "platform/kit/Palette.h"
#include "spine/Language.h"
#include "spine/Say.h"

#include "../agents/AbsentReader.h"
#include "../agents/TempFolder.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace pelmora;
using namespace std::chrono_literals;

namespace {

struct InLanguage {
    explicit InLanguage(pelmora::Language language) { setCurrentLanguage(language); }
    ~InLanguage() { setCurrentLanguage(pelmora::Language::en); }
};

QApplication& app() {
    static int argc = 1;
    static char name[] = "island_agents_tests";
    static char* argv[] = {name, nullptr};
    static QApplication application(argc, argv);
    return application;
}

struct Tab {
    TempFolder root;
    ManualRunLoop loop;
    MemoryDefaults defaults;
    AgentMonitor monitor{loop, nullptr, AgentScanner::Parts{}};
    std::unique_ptr<AgentLauncher> launcher;

    Tab() {
        app();
        AgentLauncher::Options options;
        options.home = (root / "home").string();
        options.scripts = root / "scripts";
        options.shell = "/bin/false";
        options.fallbacks = {root / "bin"};
        launcher = std::make_unique<AgentLauncher>(loop, &defaults, nullptr, options);
    }
    // Makes the launcher find startable agents of these kinds.
    void startable(std::initializer_list<std::string> tools) {
        for (const std::string& tool : tools) {
            TempFolder::write(root / "bin" / tool, "#!/bin/sh\n");
            ::chmod((root / "bin" / tool).c_str(), 0755);
        }
        launcher->refresh(true);
        launcher->drain();
        loop.runPending();
    }
};

AgentStatus installed(AgentKind kind, int chats = 0) {
    AgentStatus status(kind);
    status.installed = true;
    for (int i = 0; i < chats; ++i)
        status.chats.emplace_back(std::string(rawValue(kind)) + std::to_string(i));
    return status;
}

AgentChat chat(std::string id) { return AgentChat(std::move(id)); }

} // namespace

TEST(IslandAgentsLayout, HeightFollowsTheInstalledAgentsChats) {
    struct Case {
        std::vector<AgentStatus> agents;
        double list, height;
        bool overflows;
    };
    AgentStatus absent = installed(AgentKind::cursor, 3);
    absent.installed = false;
    const std::vector<Case> cases = {
        {{}, 0, 200, false},
        {{absent}, 0, 200, false},
        {{installed(AgentKind::claude), installed(AgentKind::codex)}, 26, 78, false},
        {{installed(AgentKind::claude, 1)}, 70, 122, false},
        {{installed(AgentKind::claude, 2)}, 114, 166, false},
        {{installed(AgentKind::claude, 1), installed(AgentKind::codex, 1), installed(AgentKind::copilot)}, 182, 234, false},
        {{installed(AgentKind::claude, 4)}, 202, 248, true},
    };
    Tab tab;
    for (const Case& c : cases) {
        tab.monitor.preview(c.agents);
        EXPECT_EQ(IslandAgents::listHeight(tab.monitor), c.list) << c.agents.size();
        EXPECT_EQ(IslandAgents::height(tab.monitor), c.height) << c.agents.size();
        EXPECT_EQ(IslandAgents::overflows(tab.monitor), c.overflows) << c.agents.size();
    }
}

TEST(IslandAgentsLayout, WaitingThenWorkingThenMostRecentlyActive) {
    Tab tab;
    AgentStatus recent = installed(AgentKind::claude);
    recent.lastActive = AgentDate{} + 100s;
    AgentStatus older = installed(AgentKind::codex);
    older.lastActive = AgentDate{} + 50s;
    AgentStatus never = installed(AgentKind::cursor);
    AgentStatus working = installed(AgentKind::opencode);
    working.working = true;
    AgentStatus waiting = installed(AgentKind::copilot);
    waiting.waiting = true;
    tab.monitor.preview({never, older, recent, working, waiting});
    std::vector<AgentKind> kinds;
    for (const auto& agent : IslandAgents::ordered(tab.monitor))
        kinds.push_back(agent.kind);
    EXPECT_EQ(kinds, (std::vector<AgentKind>{AgentKind::copilot, AgentKind::opencode, AgentKind::claude, AgentKind::codex,
                                             AgentKind::cursor}));
}

TEST(IslandAgentsLayout, SummaryStatus) {
    Tab tab;
    AgentStatus claude = installed(AgentKind::claude);
    AgentChat a = chat("a"), b = chat("b"), c = chat("c");
    a.waiting = true;
    b.working = true;
    c.working = true;
    claude.chats = {a, b, c};
    tab.monitor.preview({claude});
    EXPECT_EQ(SummaryBar::status(tab.monitor).text, "3 chats \u00B7 1 waiting");
    EXPECT_EQ(SummaryBar::status(tab.monitor).colour, Palette::warning());
    claude.chats = {b, c, chat("idle")};
    tab.monitor.preview({claude});
    EXPECT_EQ(SummaryBar::status(tab.monitor).text, "2 chats at work");
    AgentStatus codex = installed(AgentKind::codex), copilot = installed(AgentKind::copilot);
    codex.working = copilot.working = true;
    tab.monitor.preview({codex, installed(AgentKind::cursor), copilot});
    EXPECT_EQ(SummaryBar::status(tab.monitor).text, "Working: Codex, Copilot");
    tab.monitor.preview({installed(AgentKind::cursor)});
    EXPECT_EQ(SummaryBar::status(tab.monitor).symbol, "moon.zzz.fill");
    codex.costToday = 0.01;
    tab.monitor.preview({codex});
    EXPECT_FALSE(SummaryBar::cost(tab.monitor));
    codex.costToday = 0.011;
    tab.monitor.preview({codex});
    EXPECT_TRUE(SummaryBar::cost(tab.monitor));
}

TEST(AgentTabPhrases, ChatsInFourLanguages) {
    const std::vector<std::pair<std::int64_t, std::array<const char*, 4>>> cases = {
        {1, {"1 chat", "1 чат", "1 чат", "1 discussion"}},
        {0, {"0 chats", "0 чатов", "0 чатів", "0 discussions"}},
        {2, {"2 chats", "2 чата", "2 чати", "2 discussions"}},
        {5, {"5 chats", "5 чатов", "5 чатів", "5 discussions"}},
        {11, {"11 chats", "11 чатов", "11 чатів", "11 discussions"}},
        {14, {"14 chats", "14 чатов", "14 чатів", "14 discussions"}},
        {111, {"111 chats", "111 чатов", "111 чатів", "111 discussions"}},
        {21, {"21 chats", "21 чат", "21 чат", "21 discussions"}},
        {104, {"104 chats", "104 чата", "104 чати", "104 discussions"}},
        {12345, {"12345 chats", "12345 чатов", "12345 чатів", "12345 discussions"}},
        {-1, {"-1 chats", "-1 чатов", "-1 чатів", "-1 discussions"}},
        {-22, {"-22 chats", "-22 чатов", "-22 чатів", "-22 discussions"}},
    };
    const std::array<pelmora::Language, 4> languages = {pelmora::Language::en, pelmora::Language::ru, pelmora::Language::uk,
                                                        pelmora::Language::fr};
    for (const auto& [count, texts] : cases)
        for (std::size_t i = 0; i < 4; ++i) {
            InLanguage language(languages[i]);
            EXPECT_EQ(AgentPhrases::chats(count), texts[i]) << count;
        }
    const std::array<const char*, 4> working = {"3 chats at work", "В работе: 3 чата", "У роботі: 3 чати", "3 discussions en cours"};
    const std::array<const char*, 4> waiting = {"2 waiting", "2 ждёт", "2 чекає", "2 en attente"};
    for (std::size_t i = 0; i < 4; ++i) {
        InLanguage language(languages[i]);
        EXPECT_EQ(AgentPhrases::workingChats(3), working[i]);
        EXPECT_EQ(AgentPhrases::waitingCount(2), waiting[i]);
    }
    EXPECT_EQ(AgentPhrases::waitingCount(12345), "12345 waiting");
    EXPECT_EQ(AgentPhrases::slavic(3, "a", "b", "c"), "b");
    EXPECT_EQ(AgentPhrases::effortHelp("Max"), "Thinks at Max");
}

TEST(ChatRowTest, TitleDetailAndTrailing) {
    app();
    AgentChat c = chat("x");
    EXPECT_EQ((ChatRow{c, AgentKind::codex}).title(), "Codex");
    c.project = "shop";
    EXPECT_EQ((ChatRow{c, AgentKind::codex}).title(), "shop");
    EXPECT_EQ((ChatRow{c, AgentKind::codex}).detail(), "shop");
    c.title = "Fix login";
    c.surface = AgentSurface::terminal;
    c.task = "make it pass";
    c.working = true;
    ChatRow row{c, AgentKind::claude};
    EXPECT_EQ(row.detail(), "shop \u00B7 Terminal \u00B7 \u00ABmake it pass\u00BB");
    const TabClock now = TabClock{} + 1'000'000s;
    EXPECT_EQ(row.trailing(), ChatRow::Trailing::clock);
    EXPECT_EQ(row.trailingText(now), "0:00");
    row.chat.since = agentDate(now - 3725s);
    EXPECT_EQ(row.trailingText(now), "1:02:05");
    row.chat.working = false;
    EXPECT_EQ(row.detail(), "shop \u00B7 Terminal");
    EXPECT_EQ(row.trailingText(now), "");
    row.chat.last = agentDate(now - 10s);
    EXPECT_EQ(row.trailingText(now), "now");
    // Waiting wins over working; the reason comes first.
    row.chat.working = true;
    row.chat.waiting = true;
    row.chat.waitingFor = "Permission prompt";
    EXPECT_EQ(row.trailing(), ChatRow::Trailing::waiting);
    EXPECT_TRUE(row.detail().starts_with("Waiting for your permission \u00B7 "));
    row.chat.waitingFor = "user INPUT";
    EXPECT_TRUE(row.detail().starts_with("Has a question for you"));
    row.chat.waitingFor.reset();
    EXPECT_TRUE(row.detail().starts_with("Waiting for you"));
    row.hover = true;
    EXPECT_EQ(row.trailing(), ChatRow::Trailing::arrow);

    const QColor tint = kindTint(AgentKind::codex);
    EXPECT_EQ((EffortMeter{AgentEffort::minimal, tint, true}).titleColour(), Palette::secondary());
    EXPECT_EQ((EffortMeter{AgentEffort::xhigh, tint, true}).titleColour(), tint);
    EXPECT_FALSE((EffortMeter{AgentEffort::xhigh, tint, true}).glows());
    EXPECT_TRUE((EffortMeter{AgentEffort::ultra, tint, true}).glows());
}

TEST(LimitChipTest, LabelsNumbersAndColours) {
    app();
    const QColor tint = kindTint(AgentKind::codex);
    const auto chip = [&](AgentLimit::Window window, std::optional<double> used, std::optional<std::int64_t> tokens = {}) {
        return LimitChip{AgentLimit{window, used, std::nullopt, tokens}, tint};
    };
    EXPECT_EQ(chip(AgentLimit::Window::minutes(10'080), 0.1).label(), "Week");
    EXPECT_EQ(chip(AgentLimit::Window::minutes(300), 0.1).label(), "5 h");
    EXPECT_EQ(chip(AgentLimit::Window::minutes(45), 0.1).label(), "1 h");
    EXPECT_EQ(chip(AgentLimit::Window::days(7), 0.1).label(), "7 d");
    EXPECT_EQ(chip(AgentLimit::Window::days(7), 0.95).colour(), Palette::danger());
    EXPECT_EQ(chip(AgentLimit::Window::days(7), 0.7).colour(), Palette::warning());
    EXPECT_EQ(chip(AgentLimit::Window::days(7), 0.69).colour(), tint);
    EXPECT_EQ(chip(AgentLimit::Window::days(7), 1.3).number(), "130%");
    EXPECT_EQ(chip(AgentLimit::Window::days(7), 1.3).barWidth(72), 72);
    EXPECT_EQ(chip(AgentLimit::Window::days(7), 0.0).barWidth(72), 3);
    EXPECT_EQ(chip(AgentLimit::Window::days(7), std::nullopt).number(), "\u2014");
    EXPECT_EQ(chip(AgentLimit::Window::days(7), std::nullopt).colour(), Palette::ink());
    EXPECT_EQ(chip(AgentLimit::Window::days(7), std::nullopt, 1'500'000).number(), "1.5M");
    const TabClock now = std::chrono::system_clock::now();
    EXPECT_EQ(LimitChip::when(now + 3h, now), Say::time(now + 3h));
    EXPECT_EQ(LimitChip::when(now - 3h, now), Say::time(now - 3h));
    const std::string later = LimitChip::when(now + 72h, now);
    EXPECT_NE(later, Say::time(now + 72h));
    EXPECT_NE(later.find(':'), std::string::npos);
}

TEST(QuietChipTest, Notes) {
    app();
    const TabClock now = TabClock{} + 2'000'000s;
    AgentStatus agent = installed(AgentKind::codex);
    EXPECT_FALSE((QuietChip{agent, false, nullptr}).note(now));
    agent.lastActive = agentDate(now - 2h);
    const std::string ago = *QuietChip{agent, false, nullptr}.note(now);
    agent.limits = {AgentLimit{AgentLimit::Window::minutes(300), std::nullopt, std::nullopt, 5},
                    AgentLimit{AgentLimit::Window::days(7), 0.42, std::nullopt, std::nullopt}};
    EXPECT_EQ((QuietChip{agent, false, nullptr}.note(now)), "42% \u00B7 " + ago);
    agent.limitHit = true;
    EXPECT_FALSE((QuietChip{agent, false, nullptr}.note(now)));
    int started = 0;
    QuietChip chip{agent, false, [&] { ++started; }};
    chip.click();
    EXPECT_EQ(started, 0);
    EXPECT_EQ(chip.tooltip(), "");
    AgentStatus studio = installed(AgentKind::ostrel);
    studio.project = "game";
    EXPECT_EQ((QuietChip{studio, true, nullptr}).tooltip(), "game \u00B7 Open in Ostrel Engine Studio");
}

TEST(IslandAgentsPicture, TheSamplesAtTheirSize) {
    Tab tab;
    const QImage picture = IslandAgentsRender::image(tab.loop, tab.monitor, *tab.launcher);
    EXPECT_EQ(picture.size(), QSize(1280, 496));
    EXPECT_TRUE(IslandAgents::overflows(tab.monitor));
    // The first chat row (claude's waiting chat) is tinted with the warning colour; the
    // second (working) with claude's tint; the background stays black.
    const QColor waiting = picture.pixelColor(600, 144);
    EXPECT_GT(waiting.red(), waiting.blue() + 8);
    const QColor working = picture.pixelColor(600, 232);
    EXPECT_GT(working.red(), working.blue());
    EXPECT_EQ(picture.pixelColor(4, 4), QColor(Qt::black));
    // The bottom of the list fades.
    EXPECT_LT(QColor(picture.pixelColor(600, 2 * (248 - 14) - 2)).lightness(), 60);
}

TEST(IslandAgentsPicture, EmptyStateAndDumpFailure) {
    Tab tab;
    tab.monitor.preview({});
    IslandAgents view(tab.loop, tab.monitor, *tab.launcher);
    view.resize(640, 200);
    QImage empty(640, 200, QImage::Format_ARGB32_Premultiplied);
    empty.fill(Qt::black);
    view.render(&empty);
    int lit = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 640; ++x)
            lit += empty.pixelColor(x, y).lightness() > 80 ? 1 : 0;
    EXPECT_GT(lit, 200);
    EXPECT_EQ(view.actionAt(QPointF(320, 150)), ""); // no startable agent: no button
    tab.startable({"claude"});
    view.render(&empty);
    bool found = false;
    for (int y = 100; y < 200 && !found; y += 2)
        found = view.actionAt(QPointF(320, y)) == "new";
    EXPECT_TRUE(found);

    EXPECT_FALSE(IslandAgentsRender::dump(tab.root / "missing/folder", tab.loop, tab.monitor, *tab.launcher));
    EXPECT_TRUE(IslandAgentsRender::dump(tab.root.path(), tab.loop, tab.monitor, *tab.launcher));
    EXPECT_TRUE(std::filesystem::exists(tab.root / IslandAgentsRender::kFile));
}

TEST(IslandAgentsInteraction, RowsFocusHeadersStartAndShowingRefreshes) {
    Tab tab;
    tab.startable({"codex"});
    tab.monitor.preview(IslandAgentsRender::samples(agentDate(tab.loop.now())));
    IslandAgents view(tab.loop, tab.monitor, *tab.launcher);
    view.resize(640, 248);
    std::vector<std::string> focused;
    view.focus = [&](const AgentChat& chat, AgentKind kind) { focused.push_back(std::string(rawValue(kind)) + "|" + chat.id); };
    // Claude's group comes first (it waits): header at 38, first row at 68.
    EXPECT_TRUE(view.click(QPointF(300, 88)));
    EXPECT_EQ(focused, std::vector<std::string>{"claude|a"});
    // Claude cannot be started here, so its header does nothing.
    EXPECT_FALSE(view.click(QPointF(300, 51)));
    EXPECT_FALSE(tab.launcher->composing());
    // Codex's header (below claude's three rows) starts a task with codex.
    const double codexHeader = 38 + 26 + 4 + 3 * 44 + 4 + 13;
    EXPECT_EQ(view.actionAt(QPointF(300, codexHeader)), "header codex");
    EXPECT_TRUE(view.click(QPointF(300, codexHeader)));
    EXPECT_TRUE(tab.launcher->composing());
    EXPECT_EQ(tab.launcher->selected(), AgentKind::codex);
    tab.launcher->cancel();

    tab.loop.advance(61s);
    view.show();
    EXPECT_TRUE(tab.launcher->resolving());
    tab.launcher->drain();
    tab.loop.runPending();
}
