// SPDX-License-Identifier: MIT
#include "commands/CommandBar.h"
#include "commands/Calculator.h"
#include "commands/SuiteActions.h"

#include "host/ManualRunLoop.h"
#include "spine/Language.h"

#include <gtest/gtest.h>

using namespace pelmora;
namespace fs = std::filesystem;

namespace {

using Key = CommandBar::Key;

Key barKey(Key::Name name, bool command = false) { return Key{name, command, command, {}}; }
Key barCommand(std::string characters) { return Key{Key::Name::other, true, true, std::move(characters)}; }

class CommandBarTest : public ::testing::Test {
protected:
    CommandBarTest() {
        setCurrentLanguage(Language::en);
        auto files = std::make_unique<FileSearch>(loop, "/home/ann", [this](std::function<void()> work) {
            walks.push_back(std::move(work));
        });
        fileSearch = files.get();
        CommandBar::Hooks hooks;
        hooks.front = [this] { return front; };
        hooks.trusted = [this] { return trusted; };
        hooks.readMenus = [this](std::int32_t pid, CommandBar::MenusDone done) { menuReads.emplace_back(pid, std::move(done)); };
        hooks.readWindows = [this](CommandBar::WindowsDone done) { windowReads.push_back(std::move(done)); };
        hooks.refreshApps = [this] { ++refreshes; };
        hooks.sources = [this] {
            ++sourceReads;
            CommandSources sources;
            sources.apps = apps;
            sources.home = "/home/ann";
            sources.actions = SuiteActions::all(SuiteActions::Effects{});
            sources.calculate = [](const std::string& q) { return Calculator::evaluate(q); };
            sources.formatNumber = [](double v) { return Calculator::format(v); };
            return sources;
        };
        hooks.show = [this] { log.push_back("show"); };
        hooks.hide = [this] { log.push_back("hide"); };
        hooks.copy = [this](const std::string& text) { log.push_back("copy " + text); };
        hooks.notify = [this](IslandNotice notice) { notices.push_back(std::move(notice)); };
        CommandEffects effects;
        effects.openApp = [this](const std::string& path) { log.push_back("open " + path); };
        effects.reveal = [this](const std::string& path) { log.push_back("reveal " + path); };
        effects.openFile = [this](const std::string& path) { log.push_back("file " + path); };
        effects.pressMenu = [this](const AXElement&) { log.push_back("press"); };
        effects.openURL = [this](const std::string& url) { log.push_back("url " + url); };
        bar = std::make_unique<CommandBar>(loop, std::move(files), std::move(hooks), std::move(effects));
        apps = {AppRecord{"Gedit", "org.gnome.gedit", "/apps/gedit.desktop", "org.gnome.gedit", {"gedit"}, {}, {}},
                AppRecord{"Gimp", "gimp", "/apps/gimp.desktop", "gimp", {"gimp"}, {}, {}}};
    }

    void type(const std::string& text) {
        bar->model().query = text;
        bar->queryChanged();
    }
    bool lists(const std::string& id) const {
        const std::vector<std::string> all = ids();
        return std::find(all.begin(), all.end(), id) != all.end();
    }
    std::vector<std::string> ids() const {
        std::vector<std::string> out;
        for (const auto& row : bar->model().results)
            out.push_back(row.id);
        return out;
    }
    MenuRecord menuItem(std::string title) {
        MenuRecord record;
        record.path = {"File", std::move(title)};
        return record;
    }

    ManualRunLoop loop;
    CommandBar::Front front{300, "Gedit"};
    bool trusted = true;
    int refreshes = 0;
    int sourceReads = 0;
    std::vector<AppRecord> apps;
    std::vector<std::function<void()>> walks;
    std::vector<std::pair<std::int32_t, CommandBar::MenusDone>> menuReads;
    std::vector<CommandBar::WindowsDone> windowReads;
    std::vector<std::string> log;
    std::vector<IslandNotice> notices;
    FileSearch* fileSearch = nullptr;
    std::unique_ptr<CommandBar> bar;
};

TEST_F(CommandBarTest, OpeningTakesASnapshotAndTogglingCloses) {
    bar->open();
    EXPECT_TRUE(bar->isOpen());
    EXPECT_EQ(bar->model().frontApp, "Gedit");
    EXPECT_FALSE(bar->model().menuReady);
    EXPECT_EQ(refreshes, 1);
    ASSERT_EQ(menuReads.size(), 1u);
    EXPECT_EQ(menuReads[0].first, 300);
    EXPECT_EQ(windowReads.size(), 1u);
    bar->open();
    EXPECT_EQ(menuReads.size(), 1u);
    bar->toggle();
    EXPECT_FALSE(bar->isOpen());
    EXPECT_EQ(log, (std::vector<std::string>{"show", "hide"}));
    // Without a front application or accessibility, no menus are read.
    front = {};
    bar->open();
    EXPECT_EQ(bar->model().frontApp, "");
    bar->close();
    front = {300, "Gedit"};
    trusted = false;
    bar->open();
    EXPECT_EQ(menuReads.size(), 1u);
}

// Typing searches what the opening read: the applications and the clipboard history are not
// copied again at every key, only when the applications or the rates change.
TEST_F(CommandBarTest, KeystrokesSearchTheDataReadAtTheOpening) {
    bar->open();
    EXPECT_EQ(sourceReads, 1);
    for (const char* query : {"g", "gi", "gim", "gimp"})
        type(query);
    EXPECT_EQ(sourceReads, 1);
    EXPECT_TRUE(lists("app:/apps/gimp.desktop"));

    apps.push_back(AppRecord{"Gitg", "gitg", "/apps/gitg.desktop", "gitg", {"gitg"}, {}, {}});
    type("git");
    EXPECT_FALSE(lists("app:/apps/gitg.desktop")) << "the list read at the opening";
    bar->appsArrived();
    EXPECT_EQ(sourceReads, 2);
    EXPECT_TRUE(lists("app:/apps/gitg.desktop"));
    bar->close();
    bar->open();
    EXPECT_EQ(sourceReads, 3);
}

TEST_F(CommandBarTest, LateMenusKeepTheSelectedRowAndStaleOnesAreDropped) {
    bar->open();
    type("ge");
    ASSERT_FALSE(bar->model().results.empty());
    bar->key(barKey(Key::Name::down));
    const std::string chosen = bar->model().selected()->id;
    menuReads[0].second({menuItem("Get Info"), menuItem("Generate")});
    EXPECT_TRUE(bar->model().menuReady);
    EXPECT_EQ(bar->model().selected()->id, chosen);
    EXPECT_TRUE(lists("menu:0"));
    // Reopened over another application: the first opening's records are not shown.
    bar->close();
    front = {400, "Gimp"};
    bar->open();
    menuReads[0].second({menuItem("Stale")});
    type("stale");
    EXPECT_FALSE(lists("menu:0"));
    EXPECT_FALSE(bar->model().menuReady);
    // Windows that arrive after closing are dropped.
    bar->close();
    windowReads.back()({CommandWindow{"w", "Gimp", std::nullopt, "stale window", false, true, 400}});
    bar->open();
    type("stale window");
    EXPECT_FALSE(lists("win:w"));
}

TEST_F(CommandBarTest, FilesFollowTheLastKeyAfterADelay) {
    bar->open();
    type("re");
    type("rep");
    loop.advance(std::chrono::milliseconds(179));
    EXPECT_TRUE(walks.empty());
    type("repo");
    loop.advance(std::chrono::milliseconds(179));
    EXPECT_TRUE(walks.empty());
    loop.advance(std::chrono::milliseconds(1));
    ASSERT_EQ(walks.size(), 1u);
    // The walk itself runs in the test's place: nothing under /home/ann here, so inject results.
    fileSearch->onResults({"/home/ann/report.txt", "/home/ann/notes.txt"});
    EXPECT_TRUE(lists("file:/home/ann/report.txt"));
    // Closing drops the pending search.
    type("repor");
    bar->close();
    loop.advance(std::chrono::seconds(1));
    EXPECT_EQ(walks.size(), 1u);
}

// Rows that come late (files, menus) take the top while the person has not moved the highlight;
// a row the person chose stays chosen.
TEST_F(CommandBarTest, LateRowsTakeTheTopUnlessThePersonChoseARow) {
    bar->open();
    type("quarterly");
    ASSERT_FALSE(bar->model().results.empty());
    EXPECT_EQ(bar->model().selected()->id, "web");
    loop.advance(CommandBar::kFileDelay);
    ASSERT_EQ(walks.size(), 1u);
    fileSearch->onResults({"/home/ann/quarterly.ods"});
    ASSERT_NE(bar->model().selected(), nullptr);
    EXPECT_EQ(bar->model().selected()->id, "file:/home/ann/quarterly.ods");
    bar->key(barKey(Key::Name::enter));
    loop.advance(CommandBar::kRunDelay);
    EXPECT_EQ(log.back(), "file /home/ann/quarterly.ods");

    // Chosen with the arrows before the files came: the choice holds.
    bar->open();
    type("quarterly");
    bar->key(barKey(Key::Name::down));
    bar->key(barKey(Key::Name::up));
    const std::string chosen = bar->model().selected()->id;
    loop.advance(CommandBar::kFileDelay);
    fileSearch->onResults({"/home/ann/quarterly.ods"});
    EXPECT_EQ(bar->model().selected()->id, chosen);
    // A new query forgets the choice.
    type("quarterl");
    loop.advance(CommandBar::kFileDelay);
    fileSearch->onResults({"/home/ann/quarterly.ods"});
    EXPECT_EQ(bar->model().selected()->id, "file:/home/ann/quarterly.ods");
}

TEST_F(CommandBarTest, ArrowsStayInsideTheList) {
    bar->open();
    type("2+2");
    const int count = static_cast<int>(bar->model().results.size());
    EXPECT_TRUE(bar->key(barKey(Key::Name::up)));
    EXPECT_EQ(bar->model().selection, 0);
    for (int i = 0; i < count + 3; ++i)
        bar->key(barKey(Key::Name::down));
    EXPECT_EQ(bar->model().selection, count - 1);
    type("");
    EXPECT_EQ(bar->model().selection, 0);
}

TEST_F(CommandBarTest, ReturnRunsAfterClosingAndCtrlReturnReveals) {
    bar->open();
    type("gimp");
    ASSERT_EQ(bar->model().selected()->id, "app:/apps/gimp.desktop");
    EXPECT_TRUE(bar->key(barKey(Key::Name::enter)));
    EXPECT_FALSE(bar->isOpen());
    EXPECT_EQ(log.back(), "hide");
    loop.advance(std::chrono::milliseconds(49));
    EXPECT_EQ(log.back(), "hide");
    loop.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(log.back(), "open /apps/gimp.desktop");
    bar->open();
    type("gimp");
    EXPECT_TRUE(bar->key(barKey(Key::Name::enter, true)));
    EXPECT_EQ(log.back(), "reveal /apps/gimp.desktop");
    // Ctrl+Return on a row without a reveal runs it.
    bar->open();
    type("example.com");
    while (bar->model().selected()->id != "open-url")
        bar->key(barKey(Key::Name::down));
    bar->key(barKey(Key::Name::enter, true));
    loop.advance(std::chrono::milliseconds(50));
    EXPECT_EQ(log.back(), "url https://example.com");
}

TEST_F(CommandBarTest, EscapeClearsThenCloses) {
    bar->open();
    type("gi");
    EXPECT_TRUE(bar->key(barKey(Key::Name::escape)));
    EXPECT_TRUE(bar->isOpen());
    EXPECT_EQ(bar->model().query, "");
    EXPECT_TRUE(bar->key(barKey(Key::Name::escape)));
    EXPECT_FALSE(bar->isOpen());
    EXPECT_FALSE(bar->key(barKey(Key::Name::escape)));
}

TEST_F(CommandBarTest, CtrlCCopiesAnswersWithANotice) {
    bar->open();
    type("2+2");
    EXPECT_TRUE(bar->key(barCommand("c")));
    EXPECT_FALSE(bar->isOpen());
    EXPECT_EQ(log.back(), "copy 4");
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].title, "Copy");
    EXPECT_EQ(notices[0].detail, "4");
    EXPECT_EQ(notices[0].symbol, "doc.on.doc.fill");
    // A row without copy text lets Ctrl+C through to the field; Ctrl+Shift+C is not Ctrl alone.
    bar->open();
    type("gimp");
    EXPECT_FALSE(bar->key(barCommand("c")));
    type("2+2");
    EXPECT_FALSE(bar->key(Key{Key::Name::other, false, true, "c"}));
    EXPECT_TRUE(bar->isOpen());
}

TEST_F(CommandBarTest, CtrlDigitRunsThatRowOnlyWhenItExists) {
    bar->open();
    type("gimp");
    const int count = static_cast<int>(bar->model().results.size());
    ASSERT_LT(count, 9);
    EXPECT_FALSE(bar->key(barCommand(std::to_string(count + 1))));
    EXPECT_TRUE(bar->isOpen());
    EXPECT_TRUE(bar->key(barCommand("1")));
    loop.advance(std::chrono::milliseconds(50));
    EXPECT_EQ(log.back(), "open /apps/gimp.desktop");
}

TEST_F(CommandBarTest, ReturnOnAnEmptyListIsSwallowed) {
    bar->open();
    bar->model().results.clear();
    EXPECT_TRUE(bar->key(barKey(Key::Name::enter)));
    EXPECT_TRUE(bar->isOpen());
}

TEST_F(CommandBarTest, TheOtherLayoutIsTriedOnlyWhenNothingAtAll) {
    bar->open();
    // Spaces only: the suggestions.
    type("   ");
    for (const auto& row : bar->model().results)
        EXPECT_NE(row.section, CommandSection::web);
    // Web rows always answer, so the layout is never needed while they do.
    type("пшьз");
    EXPECT_EQ(bar->model().results.back().id, "web");
}

TEST_F(CommandBarTest, RatesRebuildOnlyWhileOpen) {
    bar->open();
    type("gi");
    bar->key(barKey(Key::Name::down));
    const int selection = bar->model().selection;
    bar->ratesArrived();
    EXPECT_EQ(bar->model().selection, selection);
    bar->close();
    bar->model().results.clear();
    bar->ratesArrived();
    EXPECT_TRUE(bar->model().results.empty());
}

} // namespace
