// SPDX-License-Identifier: MIT
// The commands suite as the running program makes it: from the hub, on virtual time.
#include "HubFixture.h"

#include "actions/ActionEngine.h"
#include "clipboard/ClipboardSuite.h"
#include "commands/CommandsSuite.h"
#include "commands/CommandResult.h"
#include "commands/QuickPanel.h"
#include "panel/Suite.h"
#include "platform/HotKeyCenter.h"
#include "platform/InputTap.h"

#include <QApplication>

#include <filesystem>
#include <fstream>

namespace pelmora {
namespace {

namespace fs = std::filesystem;

class CommandsHubTest : public test::HubFixture {
protected:
    CommandsHubTest() {
        std::string pattern = (fs::temp_directory_path() / "commandshub-XXXXXX").string();
        root = fs::canonical(::mkdtemp(pattern.data()));
        ::setenv("PELMORA_HOME", root.c_str(), 1);
        static const bool installed = [] {
            // As the program installs them: the clipboard first, whose history the bar lists.
            ClipboardSuite::install();
            CommandsSuite::install();
            return true;
        }();
        (void)installed;
    }
    ~CommandsHubTest() override {
        model.reset();
        ::unsetenv("PELMORA_HOME");
        fs::remove_all(root);
    }
    fs::path root;
};

TEST_F(CommandsHubTest, TheHubMakesTheSuiteAfterTheClipboardAndTheRegistryRunsItsActions) {
    EXPECT_EQ(CommandsSuite::shared(), nullptr);
    AppModel& app = makeModel();
    app.start();
    Suite& hub = app.hub();
    ASSERT_NE(CommandsSuite::shared(), nullptr);
    const auto steps = hub.applyStepNames();
    const auto clipboard = std::find(steps.begin(), steps.end(), "clipboard");
    const auto commands = std::find(steps.begin(), steps.end(), "commands");
    ASSERT_NE(commands, steps.end());
    EXPECT_GT(commands - clipboard, 0);

    // The suite's actions are the registry's, ahead of the context catalogue.
    const auto timer = ActionRegistry::action("timer.5");
    ASSERT_TRUE(timer);
    EXPECT_EQ(ActionRegistry::suiteActions().size(), 33u);
    const std::size_t before = hub.timers().timers().size();
    timer->run();
    EXPECT_EQ(hub.timers().timers().size(), before + 1);
    int opened = 0;
    ASSERT_NE(ClipboardSuite::shared(), nullptr);
    ClipboardSuite::shared()->panel.open = [&] { ++opened; };
    ActionRegistry::action("clipboard.open")->run();
    EXPECT_EQ(opened, 1);

    // "command.open" opens the bar; turning the switch off closes it and lets the key go (a
    // session without a display refuses every key, so the bar's key fell back to Ctrl+Alt+Space).
    loop.runPending();
    EXPECT_EQ(CommandsSuite::shared()->barCombo(), KeyCombo::control(CommandsSuite::kSpaceKey, true));
    ActionRegistry::action("command.open")->run();
    EXPECT_TRUE(CommandsSuite::shared()->bar().isOpen());
    // "quick.panel" toggles the suite's quick panel; its switch off hides it.
    ASSERT_NE(CommandsSuite::shared()->quick(), nullptr);
    ASSERT_NE(CommandsSuite::shared()->radial(), nullptr);
    ActionRegistry::action("quick.panel")->run();
    EXPECT_TRUE(CommandsSuite::shared()->quick()->isVisible());
    hub.settings.quickPanel = false;
    loop.runPending();
    loop.advance(std::chrono::seconds(1));
    EXPECT_FALSE(CommandsSuite::shared()->quick()->isVisible());
    hub.settings.commandBar = false;
    loop.runPending();
    EXPECT_FALSE(CommandsSuite::shared()->bar().isOpen());
    EXPECT_FALSE(HotKeyCenter::shared().isRegistered(CommandsSuite::barKey));
    hub.shutdown();
    model.reset();
    EXPECT_EQ(CommandsSuite::shared(), nullptr);
}

// "lid.awake" goes the way of the energy tab's lid card: sleep switched off, then on again.
TEST_F(CommandsHubTest, EscapeClosesTheQuickPanelThatLeftTheKeyboardWithTheProgramInFront) {
    AppModel& app = makeModel();
    app.start();
    QuickPanel* quick = CommandsSuite::shared()->quick();
    ASSERT_NE(quick, nullptr);
    InputTap& tap = InputTap::shared();
    InputEvent escape;
    escape.type = InputEventType::keyDown;
    escape.keyCode = QuickPanel::kEscape;
    InputEvent letter = escape;
    letter.keyCode = 0; // A
    EXPECT_EQ(tap.handle(InputEventType::keyDown, escape), escape) << "no panel: Escape goes on";
    ActionRegistry::action("quick.panel")->run();
    loop.advance(std::chrono::seconds(1));
    ASSERT_TRUE(quick->isVisible());
    EXPECT_EQ(tap.handle(InputEventType::keyDown, letter), letter) << "other keys reach the program in front";
    EXPECT_TRUE(quick->isVisible());
    EXPECT_EQ(tap.handle(InputEventType::keyDown, escape), std::nullopt) << "Escape is the panel's";
    loop.advance(std::chrono::seconds(1));
    EXPECT_FALSE(quick->isVisible());
    EXPECT_EQ(tap.handle(InputEventType::keyDown, escape), escape) << "closed, the panel lets Escape go";
    app.hub().shutdown();
    model.reset();
}

TEST_F(CommandsHubTest, TheLidActionSwitchesSleepAsTheLidCardDoes) {
    AppModel& app = makeModel();
    app.start();
    const auto lid = ActionRegistry::action("lid.awake");
    ASSERT_TRUE(lid);
    const auto settle = [&] {
        for (int i = 0; i < 20; ++i) {
            loop.advance(std::chrono::milliseconds(100));
            queue.runPending();
        }
    };
    lid->run();
    if (app.power().confirmBattery())
        lid->run(); // on battery the first press asks, the second goes ahead
    settle();
    EXPECT_EQ(system.sleepChanges, std::vector<bool>{true});
    EXPECT_TRUE(app.power().lidAwake());
    lid->run();
    settle();
    EXPECT_EQ(system.sleepChanges, (std::vector<bool>{true, false}));
    EXPECT_FALSE(app.power().lidAwake());
    app.hub().shutdown();
    model.reset();
}

// The bar the program makes lists the desktop entries installed, without anyone asking the index
// to scan, and one installed while the program runs; Return launches it.
TEST_F(CommandsHubTest, TheProgramsBarListsInstalledApplicationsAndLaunchesThem) {
    const fs::path dataHome = root / "data", system = root / "system";
    const fs::path launched = root / "launched";
    fs::create_directories(dataHome / "applications");
    const auto entry = [&](const fs::path& file, const std::string& keys) {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << "[Desktop Entry]\nType=Application\n" << keys << "\n";
    };
    const fs::path quill = dataHome / "applications/quillpad.desktop";
    entry(quill, "Name=Quillpad\nGenericName=Note Taker\nKeywords=jot;\nExec=sh -c \"echo yes > '" + launched.string() + "'\"");
    entry(dataHome / "applications/ghostpad.desktop", "Name=Ghostpad\nExec=pelmora-no-such-program");
    ::setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
    ::setenv("XDG_DATA_DIRS", system.c_str(), 1);

    AppModel& app = makeModel();
    app.start();
    ASSERT_NE(CommandsSuite::shared(), nullptr);
    CommandBar& bar = CommandsSuite::shared()->bar();
    const auto rows = [&](const std::string& query) {
        bar.model().query = query;
        bar.queryChanged();
        std::vector<std::string> ids;
        for (const CommandResult& row : bar.model().results)
            ids.push_back(row.id);
        return ids;
    };
    const auto lists = [&](const std::string& query, const fs::path& file) {
        const auto ids = rows(query);
        return std::find(ids.begin(), ids.end(), "app:" + file.string()) != ids.end();
    };
    // The scan runs on a thread of its own and the folders' changes come through Qt's loop.
    const auto eventually = [&](const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            loop.runPending();
            loop.advance(std::chrono::milliseconds(100));
            if (done())
                return true;
        }
        return false;
    };
    ActionRegistry::action("command.open")->run();
    ASSERT_TRUE(bar.isOpen());
    ASSERT_TRUE(eventually([&] { return lists("Quillpad", quill); })) << "the installed entry is never listed";
    // Found by what it is and by its keywords; one whose program is missing is not listed.
    EXPECT_TRUE(lists("Note Taker", quill));
    EXPECT_TRUE(lists("jot", quill));
    EXPECT_FALSE(lists("Ghostpad", dataHome / "applications/ghostpad.desktop"));

    // Installed while the program runs, into a data folder that did not exist at start.
    const fs::path later = system / "applications/inkwell.desktop";
    entry(later, "Name=Inkwell\nExec=sh");
    EXPECT_TRUE(eventually([&] { return lists("Inkwell", later); })) << "a new entry is never listed";

    // Return on the top hit launches the entry's program.
    ASSERT_EQ(rows("Quillpad").front(), "app:" + quill.string());
    bar.key(CommandBar::Key{CommandBar::Key::Name::enter, false, false, {}});
    EXPECT_FALSE(bar.isOpen());
    EXPECT_TRUE(eventually([&] { return fs::exists(launched); })) << "Return did not launch the entry";
    app.hub().shutdown();
    model.reset();
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("XDG_DATA_DIRS");
}

TEST_F(CommandsHubTest, APreviewModelRegistersNoKey) {
    AppModel& app = makeModel(true);
    (void)app;
    loop.runPending();
    EXPECT_EQ(CommandsSuite::shared(), nullptr);
    EXPECT_FALSE(HotKeyCenter::shared().isRegistered(CommandsSuite::barKey));
}

} // namespace
} // namespace pelmora

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
