// SPDX-License-Identifier: MIT
// The new-task composer driven with Qt's test events against the real launcher, whose terminal
// runs the launch script with a fake agent at once.
#include "island/AgentComposer.h"
#include "island/IslandAgents.h"
#include "island/IslandAgentsRender.h"
#include "island/ProjectMenu.h"

#include "agents/AgentPhrases.h"
#include "panel/AppModel.h"
#include "spine/SettingsDefaults.h"
#include "panel/Suite.h"

#include "host/ManualRunLoop.h"
#include "host/MemoryAppBus.h"
#include "host/MemorySoundPlayer.h"

#include "../agents/AbsentReader.h"
#include "../agents/RecordingDesktop.h"
#include "../agents/TempFolder.h"

#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

using namespace pelmora;
using namespace std::chrono_literals;

namespace {

QApplication& app() {
    static int argc = 1;
    static char name[] = "composer_tests";
    static char* argv[] = {name, nullptr};
    // Kept to the end of the process: Qt's test input devices outlive any static application.
    static QApplication* application = new QApplication(argc, argv);
    return *application;
}

class ComposerTest : public ::testing::Test {
protected:
    ComposerTest() {
        app();
        SettingsDefaults::setStore(&store);
        std::filesystem::create_directories(home);
        desktop.home = home;
        AgentLauncher::Options options;
        options.home = home.string();
        options.scripts = root / "support/Agent Runs";
        options.shell = "/bin/sh";
        options.fallbacks = {root / "bin"};
        options.shellTimeout = 2;
        tool("claude", "printf '%s\\0' \"$@\" > '" + (root / "args").string() + "'");
        tool("copilot", "exit 0");
        AppModel::Hosts hosts{loop, store, &bus, {"PELMORA"}, "1.0", &sounds};
        hosts.agentReaders = [] {
            AgentScanner::Parts parts;
            for (AgentKind kind : kAllAgentKinds)
                (kind == AgentKind::ostrel ? parts.studio : parts.readers.emplace_back()) = std::make_unique<AbsentReader>(kind);
            return parts;
        };
        hosts.launchDesktop = &desktop;
        hosts.launcherOptions = options;
        model = std::make_unique<AppModel>(std::move(hosts), false);
        launcher().refresh(true);
        launcher().drain();
        loop.runPending();
        tab.reset(IslandAgents::forSuite(hub(), loop, nullptr, &beep));
        tab->resize(640, 248);
        tab->show();
    }
    ~ComposerTest() override {
        tab.reset();
        model.reset();
        SettingsDefaults::setStore(nullptr);
    }

    void tool(const std::string& name, const std::string& body) {
        const auto path = root / "bin" / name;
        TempFolder::write(path, "#!/bin/sh\nif [ \"$1\" = --help ]; then exit 0; fi\n" + body + "\n");
        ::chmod(path.c_str(), 0755);
    }
    std::filesystem::path folder(const std::string& name) {
        const auto path = home / "code" / name;
        std::filesystem::create_directories(path);
        return path;
    }
    std::string recorded() {
        std::ifstream in(root / "args", std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    Suite& hub() { return model->hub(); }
    AgentLauncher& launcher() { return hub().launcher(); }
    AgentComposer* composer() { return tab->findChild<AgentComposer*>(); }
    // Opens the composer and lets the field take the focus.
    AgentComposer& open() {
        launcher().begin(std::nullopt, &hub().agents());
        loop.advance(80ms);
        AgentComposer* shown = composer();
        EXPECT_TRUE(shown);
        return *shown;
    }
    void type(AgentComposer& c, const QString& text) { QTest::keyClicks(&c.field(), text); }
    void press(AgentComposer& c, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(&c.field(), key, modifiers);
    }
    void settle() {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        loop.runPending();
    }

    TempFolder root;
    std::filesystem::path home = root / "home";
    MemoryDefaults store;
    ManualRunLoop loop;
    MemoryAppBus bus;
    MemorySoundPlayer sounds{loop};
    RecordingDesktop desktop;
    CountingBeep beep;
    std::unique_ptr<AppModel> model;
    std::unique_ptr<IslandAgents> tab;
};

} // namespace

TEST_F(ComposerTest, OpeningHoldsTheIslandAndFocusesTheField) {
    EXPECT_FALSE(composer());
    AgentComposer& c = open();
    EXPECT_TRUE(hub().island().holding());
    EXPECT_TRUE(c.focused());
    EXPECT_EQ(c.choices().size(), 2u);
    EXPECT_EQ(c.current(), AgentKind::claude);
    EXPECT_EQ(c.field().placeholderText().toStdString(), "Ask Claude Code or give it a task…");
    EXPECT_EQ(c.borderColour(), kindTint(AgentKind::claude, 0.55));
    EXPECT_FALSE(c.startButton().isEnabled());
}

TEST_F(ComposerTest, ALongDraftWrapsWithTheStartOfEveryLineInView) {
    // Made with the draft in place while the field is still narrow, then laid out wide.
    launcher().setDraft("Find why the nightly export skips rows with an empty customer name and add a test for it");
    AgentComposer c(hub(), loop, beep);
    c.setAttribute(Qt::WA_DontShowOnScreen);
    c.resize(640, c.sizeHint().height());
    c.show();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    EXPECT_EQ(c.field().horizontalScrollBar()->value(), 0);
    type(c, " and for the totals");
    EXPECT_EQ(c.field().horizontalScrollBar()->value(), 0);
}

TEST_F(ComposerTest, ABlankTaskBeepsAndStartsNothing) {
    launcher().pick(folder("shop"));
    AgentComposer& c = open();
    type(c, "   ");
    press(c, Qt::Key_Return, Qt::AltModifier);
    EXPECT_EQ(launcher().draft(), "   \n");
    press(c, Qt::Key_Return);
    EXPECT_EQ(beep.count, 1);
    EXPECT_TRUE(desktop.scripts.empty());
    EXPECT_TRUE(launcher().composing());
}

TEST_F(ComposerTest, ChipsChangeTheAgentPlaceholderTintAndNote) {
    AgentComposer& c = open();
    EXPECT_FALSE(c.pasteNoteShown());
    AgentChoice* copilot = c.choices()[1];
    QTest::mouseClick(copilot, Qt::LeftButton);
    EXPECT_EQ(launcher().selected(), AgentKind::copilot);
    EXPECT_TRUE(copilot->selected());
    EXPECT_FALSE(c.choices()[0]->selected());
    EXPECT_EQ(c.field().placeholderText().toStdString(), "Ask Copilot or give it a task…");
    EXPECT_EQ(c.borderColour(), kindTint(AgentKind::copilot, 0.55));
    EXPECT_TRUE(c.pasteNoteShown());
}

TEST_F(ComposerTest, ASendStartsTheTaskPostsOneNoticeAndCloses) {
    const auto shop = folder("shop");
    launcher().pick(shop);
    AgentComposer& c = open();
    type(c, "-fix 'it'");
    EXPECT_TRUE(c.startButton().isEnabled());
    QTest::mouseClick(&c.startButton(), Qt::LeftButton);
    ASSERT_EQ(desktop.scripts.size(), 1u);
    EXPECT_EQ(recorded(), std::string("--\0-fix 'it'\0", 13));
    ASSERT_TRUE(hub().island().notice());
    EXPECT_EQ(hub().island().notice()->title, "Claude Code started");
    EXPECT_EQ(hub().island().notice()->detail, "shop");
    EXPECT_EQ(hub().island().notice()->duration, 4);
    EXPECT_EQ(hub().island().notice()->symbol, "paperplane.fill");
    EXPECT_FALSE(launcher().composing());
    settle();
    EXPECT_FALSE(composer());
    EXPECT_FALSE(hub().island().holding());
    EXPECT_TRUE(launcher().draft().empty());
}

TEST_F(ComposerTest, AFailedStartKeepsTheComposerAndItsText) {
    launcher().pick(folder("shop"));
    desktop.terminal = false;
    AgentComposer& c = open();
    type(c, "fix it");
    press(c, Qt::Key_Return);
    ASSERT_TRUE(hub().island().notice());
    EXPECT_EQ(hub().island().notice()->title, "Couldn’t start Claude Code");
    EXPECT_FALSE(hub().island().notice()->detail);
    EXPECT_EQ(hub().island().notice()->style, IslandNotice::Style::warning);
    EXPECT_TRUE(launcher().composing());
    EXPECT_EQ(c.field().toPlainText(), "fix it");
}

TEST_F(ComposerTest, ADeletedProjectOpensTheChooserInstead) {
    const auto gone = folder("gone");
    launcher().pick(gone);
    AgentComposer& c = open();
    type(c, "fix it");
    std::filesystem::remove_all(gone);
    press(c, Qt::Key_Return);
    EXPECT_TRUE(desktop.scripts.empty());
    ASSERT_EQ(desktop.choosers.size(), 1u);
    hub().island().release(); // the chooser took the keyboard
    desktop.choosers.back()(std::nullopt);
    EXPECT_TRUE(hub().island().holding());
    EXPECT_EQ(launcher().project(), gone);
    EXPECT_TRUE(launcher().composing());
}

TEST_F(ComposerTest, EscapeClosesAndReopeningKeepsTheDraft) {
    AgentComposer& c = open();
    type(c, "half a thought");
    press(c, Qt::Key_Escape);
    EXPECT_FALSE(launcher().composing());
    settle();
    EXPECT_FALSE(composer());
    EXPECT_FALSE(hub().island().holding());
    AgentComposer& again = open();
    EXPECT_EQ(again.field().toPlainText(), "half a thought");
}

TEST_F(ComposerTest, HidingTheTabStopsComposingAndAChooserLandingLaterHoldsNothing) {
    AgentComposer& c = open();
    c.chooseFolder();
    ASSERT_EQ(desktop.choosers.size(), 1u);
    tab->hide(); // another tab, or the island collapsed
    EXPECT_FALSE(launcher().composing());
    EXPECT_FALSE(hub().island().holding());
    settle();
    desktop.choosers.back()(folder("late"));
    EXPECT_FALSE(hub().island().holding());
    EXPECT_EQ(launcher().project(), folder("late"));
}

TEST_F(ComposerTest, TheProjectMenu) {
    const auto a = folder("app");
    const auto b = root / "elsewhere/lib";
    std::filesystem::create_directories(b);
    std::vector<std::filesystem::path> picked;
    int chosen = 0;
    std::unique_ptr<QMenu> menu(ProjectMenu::shared().build(
        {a, b}, b, home.string(), [&](const std::filesystem::path& f) { picked.push_back(f); }, [&] { ++chosen; }));
    const auto actions = menu->actions();
    ASSERT_EQ(actions.size(), 4);
    EXPECT_EQ(actions[0]->text(), "app");
    EXPECT_FALSE(actions[0]->isChecked());
    EXPECT_TRUE(actions[1]->isChecked());
    EXPECT_EQ(actions[0]->toolTip(), "~/code/app");
    EXPECT_EQ(actions[1]->toolTip().toStdString(), b.string());
    EXPECT_TRUE(actions[2]->isSeparator());
    EXPECT_EQ(actions[3]->text(), "Choose folder…");
    actions[1]->trigger();
    actions[3]->trigger();
    ProjectMenu::shared().run(7);
    ProjectMenu::shared().run(-1);
    EXPECT_EQ(picked, std::vector<std::filesystem::path>{b});
    EXPECT_EQ(chosen, 1);

    std::unique_ptr<QMenu> bare(ProjectMenu::shared().build({}, std::nullopt, home.string(), nullptr, [] {}));
    ASSERT_EQ(bare->actions().size(), 1);
    EXPECT_EQ(ProjectMenu::shortPath(home.string() + "x/y", home.string()), home.string() + "x/y");
    EXPECT_EQ(ProjectMenu::shortPath(home.string(), home.string()), "~");
}

// The composer's picture stands on the island's black within a rounded outline about its box:
// the picture's corners are clear, the middles of its edges black, its draft drawn.
TEST_F(ComposerTest, ThePictureShowsNoSquareCornersOfBlack) {
    TempFolder folder;
    ASSERT_TRUE(IslandAgentsRender::dumpComposer(folder.path(), hub(), loop));
    const QImage picture(QString::fromStdString((folder / IslandAgentsRender::kComposerFile).string()));
    ASSERT_FALSE(picture.isNull());
    const int w = picture.width(), h = picture.height();
    for (const QPoint corner : {QPoint(1, 1), QPoint(w - 2, 1), QPoint(1, h - 2), QPoint(w - 2, h - 2)})
        EXPECT_EQ(qAlpha(picture.pixel(corner)), 0) << corner.x() << "," << corner.y();
    for (const QPoint edge : {QPoint(w / 2, 1), QPoint(1, h / 2), QPoint(w - 2, h / 2), QPoint(w / 2, h - 2)})
        EXPECT_EQ(picture.pixel(edge), qRgb(0, 0, 0)) << edge.x() << "," << edge.y();
}
