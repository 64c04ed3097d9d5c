// SPDX-License-Identifier: MIT
// The commands suite as the running program makes it: from the hub, on virtual time.
#include "HubFixture.h"

#include "actions/ActionEngine.h"
#include "clipboard/ClipboardSuite.h"
#include "commands/CommandsSuite.h"
#include "panel/Suite.h"
#include "platform/HotKeyCenter.h"

#include <QApplication>

#include <filesystem>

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
