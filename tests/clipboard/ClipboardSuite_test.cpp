// SPDX-License-Identifier: MIT
// The clipboard suite's settings pass: the history's limit and poll, its two shortcuts and the shelf's shake.
#include "clipboard/ClipboardSuite.h"
#include "clipboard/DiskImageInstaller.h"
#include "clipboard/FinderTweaks.h"
#include "clipboard/ShelfPanel.h"

#include "host/Beep.h"
#include "host/FileManagerHost.h"
#include "host/ManualRunLoop.h"
#include "host/MemoryEventTap.h"
#include "host/MountSource.h"
#include "host/MemoryPointer.h"
#include "host/MemoryHotKeys.h"
#include "host/MemoryPasteboard.h"
#include "platform/HotKeyCenter.h"
#include "platform/InputTap.h"
#include "platform/KeyCombo.h"
#include "spine/SuiteSettings.h"

#include <OstrelMac/Trash.h>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace pelmora;
namespace fs = std::filesystem;

namespace {

class ClipboardSuiteTest : public ::testing::Test {
protected:
    ClipboardSuiteTest() {
        folder = fs::temp_directory_path() / ("clipboard-suite-" + std::to_string(::getpid())) / "Clipboard";
        auto memory = std::make_unique<MemoryPasteboard>(loop);
        board = memory.get();
        ClipboardHistory::Hooks hooks;
        hooks.frontApp = [] { return std::nullopt; };
        hooks.paste = [this](std::function<void()>) { ++pastes; };
        suite = std::make_unique<ClipboardSuite>(loop, std::move(memory), folder, std::move(hooks), center);
        suite->panel.toggle = [this] { ++toggles; };
        suite->panel.close = [this] { ++closes; };
        // The settings live in the run's one store: each case starts from the defaults.
        settings.clipboard = true;
        settings.plainPaste = true;
        settings.clipboardLimit = 1000;
    }
    ~ClipboardSuiteTest() override {
        suite.reset();
        fs::remove_all(folder.parent_path());
    }
    bool press(bool shift) {
        const KeyCombo combo = KeyCombo::control(9, true, shift);
        return keys.press(combo.key, combo.modifiers);
    }

    ManualRunLoop loop;
    MemoryHotKeys keys;
    HotKeyCenter center{keys};
    SuiteSettings settings;
    fs::path folder;
    MemoryPasteboard* board = nullptr;
    std::unique_ptr<ClipboardSuite> suite;
    int pastes = 0, toggles = 0, closes = 0;
};

} // namespace

TEST_F(ClipboardSuiteTest, TheLimitIsAtLeastFifty) {
    const std::pair<std::int64_t, int> cases[] = {{0, 50}, {10, 50}, {50, 50}, {51, 51}, {1000, 1000}, {-4, 50}};
    for (const auto& [setting, limit] : cases) {
        settings.clipboardLimit = setting;
        suite->apply(settings);
        EXPECT_EQ(suite->history().limit, limit) << setting;
    }
}

TEST_F(ClipboardSuiteTest, TheSwitchesStartStopAndHoldTheKeys) {
    suite->apply(settings);
    suite->apply(settings);
    EXPECT_TRUE(suite->history().running());
    EXPECT_EQ(keys.registrations().size(), 2u) << "two passes register each key once";
    EXPECT_TRUE(press(false));
    EXPECT_EQ(toggles, 1);

    board->copy({{std::string(Pasteboard::text), "kept"}});
    loop.advance(ClipboardHistory::pollInterval);
    loop.runPending();
    ASSERT_EQ(suite->history().items().size(), 1u);

    settings.clipboard = false;
    suite->apply(settings);
    EXPECT_FALSE(suite->history().running());
    EXPECT_FALSE(center.isRegistered(ClipboardSuite::panelKey));
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(press(false));
    EXPECT_EQ(suite->history().items().size(), 1u) << "the history stays";

    // The plain paste goes on with the history off.
    EXPECT_TRUE(press(true));
    loop.runPending();
    EXPECT_EQ(pastes, 1);
    EXPECT_EQ(*board->data(Pasteboard::text), "kept");

    settings.plainPaste = false;
    suite->apply(settings);
    EXPECT_TRUE(keys.registrations().empty());

    suite->shutdown();
    EXPECT_TRUE(fs::exists(folder / "history.json")) << "what waited to be saved is written at shutdown";
}

TEST_F(ClipboardSuiteTest, ARefusedKeyIsTriedAgainAtTheNextPass) {
    const KeyCombo panel = KeyCombo::control(9, true, false);
    keys.takenElsewhere.insert({panel.key, panel.modifiers});
    suite->apply(settings);
    EXPECT_FALSE(center.isRegistered(ClipboardSuite::panelKey));
    EXPECT_TRUE(center.isRegistered(ClipboardSuite::plainKey));
    keys.takenElsewhere.clear();
    suite->apply(settings);
    EXPECT_TRUE(center.isRegistered(ClipboardSuite::panelKey));
}

TEST_F(ClipboardSuiteTest, ShakingFollowsBothShelfSwitches) {
    auto pointer = std::make_shared<MemoryPointer>();
    suite->shelfPanel = std::make_unique<ShelfPanel>(loop, pointer, ShelfPanel::Hooks{});
    const struct {
        bool shelf, shake, following;
    } cases[] = {{true, true, true}, {true, false, false}, {false, true, false}, {true, true, true}, {false, false, false}};
    for (const auto& c : cases) {
        settings.shelf = c.shelf;
        settings.shelfShake = c.shake;
        suite->apply(settings);
        EXPECT_EQ(pointer->monitoring(), c.following) << c.shelf << c.shake;
    }
    settings.shelf = true;
    settings.shelfShake = true;
}

TEST_F(ClipboardSuiteTest, TheTweaksAndTheInstallerFollowTheirSwitches) {
    MemoryEventTap events;
    InputTap tap(events);
    MemoryFileManager files;
    CountingBeep beep;
    MemoryMountSource mounts;
    suite->finder = std::make_unique<FinderTweaks>(loop, tap, suite->board(), files, beep, FinderTweaks::Hooks{});
    suite->installer = std::make_unique<DiskImageInstaller>(
        loop, mounts, std::make_shared<ostrel::FreedesktopTrash>((folder.parent_path() / "Trash").string()),
        DiskImageInstaller::Places{folder.parent_path() / "Applications", {}});
    const struct {
        bool cut, rename, images, installer;
    } cases[] = {{true, true, true, true}, {false, false, false, false}, {false, true, false, true}, {false, false, false, true}};
    for (const auto& c : cases) {
        settings.finderCut = c.cut;
        settings.finderRename = c.rename;
        settings.finderImages = c.images;
        settings.dmgInstaller = c.installer;
        suite->apply(settings);
        suite->apply(settings);
        EXPECT_EQ(tap.has(FinderTweaks::client), c.cut || c.rename || c.images);
        EXPECT_EQ(suite->finder->renameOn, c.rename);
        EXPECT_EQ(mounts.watching(), c.installer);
    }
    EXPECT_EQ(mounts.watches, 2) << "one observer each time it was turned on";
    suite->finder.reset();
    suite->installer.reset();
    settings.finderCut = true;
    settings.finderRename = true;
    settings.finderImages = true;
    settings.dmgInstaller = true;
}
