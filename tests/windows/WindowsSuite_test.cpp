// SPDX-License-Identifier: MIT
#include "windows/WindowsSuite.h"

#include "FixtureSource.h"
#include "host/Beep.h"
#include "host/ManualRunLoop.h"
#include "host/MemoryEventTap.h"
#include "host/MemoryHotKeys.h"
#include "host/MemoryKeyboardGrab.h"
#include "host/MemoryWindowCapture.h"
#include "platform/HotKeyCenter.h"
#include "platform/InputTap.h"
#include "platform/PlatformHosts.h"
#include "platform/kit/InlineNotice.h"
#include "spine/FeatureRows.h"
#include "spine/Language.h"
#include "spine/SettingsDefaults.h"
#include "spine/SuiteSettings.h"

#include <QWidget>

#include <gtest/gtest.h>

namespace pelmora {
namespace {

struct NoSurface final : SwitcherSurface {
    void present(const Rect&, bool) override {}
    void fadeOut() override {}
    Rect screenFrame() override { return Rect(0, 0, 1440, 900); }
    Point pointer() override { return {}; }
};

struct WindowsSuiteTest : ::testing::Test {
    ManualRunLoop loop;
    MemoryWindowCapture capture;
    MemoryEventTap events;
    InputTap tap{events};
    MemoryHotKeys hotKeys;
    HotKeyCenter keys{hotKeys};
    MemoryKeyboardGrab keyboard;
    test::FixtureSource* source = nullptr;
    std::unique_ptr<WindowsSuite> suite;
    SuiteSettings settings;

    WindowsSuiteTest() {
        auto s = std::make_unique<test::FixtureSource>();
        source = s.get();
        Switcher::Effects none;
        none.activate = [](const WindowEntry&) {};
        none.activateApp = none.quitApp = none.hideApp = [](std::int32_t) {};
        none.closeWindow = none.minimizeWindow = [](const AXElement&) {};
        suite = std::make_unique<WindowsSuite>(
            loop, std::move(s), capture, [](SwitcherModel&) { return std::make_unique<NoSurface>(); }, none, tap, keys,
            keyboard);
    }
    std::size_t grabs() const { return hotKeys.registrations().size(); }
};

TEST_F(WindowsSuiteTest, WithoutATaskbarThatTellsItsIconsThePreviewsOptionSaysItCannotAct) {
    WindowsSuite::install();
    EXPECT_EQ(FeatureRows::unavailable("dockPreview"),
              "Unavailable: the taskbar doesn’t tell other programs which of its icons is under the pointer");
    FeatureRows::clearUnavailable("dockPreview");
}

TEST_F(WindowsSuiteTest, WhereClicksCanBeHeldBackTheMaximiseButtonOptionIsAvailable) {
    ASSERT_TRUE(platformHosts().events->dropsClicks());
    WindowsSuite::install();
    EXPECT_EQ(FeatureRows::unavailable("greenButton"), "");
    FeatureRows::clearUnavailable("greenButton");
}

TEST_F(WindowsSuiteTest, ApplyFollowsTheSwitcherSettings) {
    EXPECT_EQ(WindowCatalog::shared(), &suite->catalog());
    suite->apply(settings); // defaults: on, without Ctrl+Tab
    EXPECT_TRUE(tap.has("switcher"));
    EXPECT_TRUE(tap.running());
    EXPECT_EQ(grabs(), 4u);
    suite->apply(settings);
    EXPECT_EQ(grabs(), 4u);
    settings.switcherCommandTab = true;
    suite->apply(settings);
    EXPECT_EQ(grabs(), 6u);
    EXPECT_TRUE(suite->switcher().commandTab());
    settings.switcher = false;
    suite->apply(settings);
    EXPECT_FALSE(tap.has("switcher"));
    EXPECT_EQ(grabs(), 0u);
    EXPECT_FALSE(suite->switcher().commandTab());
    // In a session that keeps other programs out of reach it stays off.
    settings.switcher = true;
    suite->sessionAllows = false;
    suite->apply(settings);
    EXPECT_FALSE(tap.has("switcher"));
    EXPECT_EQ(grabs(), 0u);
    // The catalogue follows activations all the same.
    source->activate(42);
    EXPECT_EQ(suite->catalog().appOrder().front(), 42);
}

TEST_F(WindowsSuiteTest, PreviewsAreReadAtEachOpeningAndShutdownGivesTheKeysBack) {
    source->app(10, "A");
    capture.put(1, QImage(10, 10, QImage::Format_RGB32));
    settings.switcherPreviews = false;
    suite->apply(settings);
    ASSERT_TRUE(hotKeys.press(Switcher::kTab, KeyCombo::optionMask));
    EXPECT_FALSE(suite->switcher().model().previews);
    EXPECT_TRUE(keyboard.grabbed());
    suite->shutdown();
    EXPECT_FALSE(suite->switcher().isOpen());
    EXPECT_FALSE(keyboard.grabbed());
    EXPECT_EQ(grabs(), 0u);
    EXPECT_FALSE(tap.has("switcher"));
    settings.switcherPreviews = true;
    suite->apply(settings);
    ASSERT_TRUE(hotKeys.press(Switcher::kTab, KeyCombo::optionMask));
    EXPECT_TRUE(suite->switcher().model().previews);
}

TEST_F(WindowsSuiteTest, EverySwitchOffLeavesNoClientNoGrabAndNoHeldKey) {
    MemoryDefaults store;
    SettingsDefaults::setStore(&store);
    SuiteSettings fresh;
    fresh.quitOnClose = true;
    suite->apply(fresh);
    suite->apply(fresh);
    EXPECT_TRUE(tap.has("switcher"));
    EXPECT_TRUE(tap.has("quit"));
    // Clicks can be held back in memory, so the zoom button is taken here.
    EXPECT_TRUE(tap.has("green"));
    EXPECT_EQ(events.held.size(), 1u);
    EXPECT_EQ(grabs(), 4u);
    EXPECT_TRUE(suite->tweaks().polling());
    EXPECT_TRUE(suite->dock().enabled());
    for (Setting<bool>* s : {&fresh.switcher, &fresh.dockPreview, &fresh.greenButton, &fresh.quitGuard, &fresh.quitOnClose})
        *s = false;
    suite->apply(fresh);
    for (const char* client : {"switcher", "quit", "green", "dock"})
        EXPECT_FALSE(tap.has(client)) << client;
    EXPECT_TRUE(events.held.empty());
    EXPECT_EQ(grabs(), 0u);
    EXPECT_FALSE(suite->tweaks().polling());
    EXPECT_FALSE(suite->dock().enabled());
    // Where other programs are out of reach, every tool stays off whatever the settings say.
    for (Setting<bool>* s : {&fresh.switcher, &fresh.dockPreview, &fresh.greenButton, &fresh.quitGuard, &fresh.quitOnClose})
        *s = true;
    suite->sessionAllows = false;
    suite->apply(fresh);
    for (const char* client : {"switcher", "quit", "green", "dock"})
        EXPECT_FALSE(tap.has(client)) << client;
    EXPECT_TRUE(events.held.empty());
    EXPECT_FALSE(suite->dock().enabled());
    SettingsDefaults::setStore(nullptr);
}

// The notice in a row, or none while the row says nothing.
std::optional<std::string> notice(const QWidget& row) {
    if (row.isHidden())
        return std::nullopt;
    const auto* shown = row.findChild<InlineNotice*>();
    return shown ? std::optional<std::string>(shown->text()) : std::nullopt;
}

TEST_F(WindowsSuiteTest, KeysTheWindowManagerHoldsAreNamedInTheWindowsCardUntilFreed) {
    setCurrentLanguage(Language::en);
    QWidget card;
    // Made before the apply that finds the keys taken, as the features pane may be.
    QWidget* row = suite->keysRow(&card);
    EXPECT_EQ(notice(*row), std::nullopt);
    hotKeys.takenElsewhere.insert({Switcher::kTab, KeyCombo::optionMask});
    hotKeys.takenElsewhere.insert({Switcher::kTab, KeyCombo::commandMask | KeyCombo::shiftMask});
    settings.switcherCommandTab = true;
    suite->apply(settings);
    EXPECT_EQ(notice(*row), "The window manager holds Alt+Tab, Ctrl+Shift+Tab, so these keys can’t open the switcher. "
                            "Free them in its keyboard settings.");
    // A row made now, in another language, says the same at once.
    setCurrentLanguage(Language::fr);
    std::unique_ptr<QWidget> later(suite->keysRow(nullptr));
    EXPECT_EQ(notice(*later), "Le gestionnaire de fenêtres garde Alt+Tab, Ctrl+Shift+Tab : ces touches n’ouvrent pas le "
                              "sélecteur. Libérez-les dans ses réglages du clavier.");
    setCurrentLanguage(Language::en);
    // Freed, the next apply takes the keys and the notice goes.
    hotKeys.takenElsewhere.clear();
    suite->apply(settings);
    EXPECT_TRUE(suite->switcher().refused().empty());
    EXPECT_EQ(notice(*row), std::nullopt);
    EXPECT_EQ(notice(*later), std::nullopt);
    // Switched off, nothing is asked for and nothing refused.
    settings.switcher = false;
    suite->apply(settings);
    hotKeys.takenElsewhere.insert({Switcher::kGrave, KeyCombo::optionMask});
    settings.switcher = true;
    suite->apply(settings);
    EXPECT_EQ(notice(*row), "The window manager holds Alt+`, so these keys can’t open the switcher. "
                            "Free them in its keyboard settings.");
    settings.switcher = false;
    suite->apply(settings);
    EXPECT_EQ(notice(*row), std::nullopt);
    // A row outliving the suite lets go without reaching it.
    suite.reset();
    later.reset();
}

struct NoFootprint final : SnapPreviewSurface {
    void glide(const Rect&, std::optional<Rect>) override {}
    void fadeOut(double) override {}
    bool visible() const override { return false; }
};

TEST_F(WindowsSuiteTest, SnapKeysTheWindowManagerHoldsAreNamedAndTakenOnceFreed) {
    setCurrentLanguage(Language::en);
    CountingBeep beep;
    WindowSnapping::Parts parts;
    parts.loop = &loop;
    parts.tap = &tap;
    parts.keys = &keys;
    parts.beep = &beep;
    parts.snapper.screens = [] { return std::vector<SnapScreen>{}; };
    parts.drag.screens = parts.snapper.screens;
    parts.writer = [](const WindowMover::Request&) {};
    parts.surface = [] { return std::make_unique<NoFootprint>(); };
    suite->setSnapping(std::make_unique<WindowSnapping>(std::move(parts)));
    // As Debian's stock openbox holds them.
    for (SnapAction action : {SnapAction::left, SnapAction::right}) {
        const KeyCombo combo = SnapActions::combo(action);
        hotKeys.takenElsewhere.insert({combo.key, combo.modifiers});
    }
    settings.switcher = false;
    QWidget card;
    QWidget* row = suite->keysRow(&card);
    suite->apply(settings);
    EXPECT_FALSE(keys.isRegistered("snap.left"));
    EXPECT_EQ(notice(*row), "The window manager holds Ctrl+Alt+←, Ctrl+Alt+→, so these keys can’t snap windows. "
                            "Free them in its keyboard settings.");
    // Freed in the window manager: taken at the next try, with no switch turned off and on.
    hotKeys.takenElsewhere.clear();
    loop.advance(WindowsSuite::kRetry);
    EXPECT_TRUE(keys.isRegistered("snap.left"));
    EXPECT_TRUE(keys.isRegistered("snap.right"));
    EXPECT_EQ(notice(*row), std::nullopt);
    // Taken again and freed again: showing the card asks at once.
    settings.snapping = false;
    suite->apply(settings);
    const KeyCombo right = SnapActions::combo(SnapAction::right);
    hotKeys.takenElsewhere.insert({right.key, right.modifiers});
    settings.snapping = true;
    suite->apply(settings);
    EXPECT_EQ(notice(*row), "The window manager holds Ctrl+Alt+→, so these keys can’t snap windows. "
                            "Free them in its keyboard settings.");
    hotKeys.takenElsewhere.clear();
    std::unique_ptr<QWidget> shown(suite->keysRow(nullptr));
    EXPECT_TRUE(keys.isRegistered("snap.right"));
    EXPECT_EQ(notice(*shown), std::nullopt);
    EXPECT_EQ(notice(*row), std::nullopt);
    suite->shutdown();
}

TEST_F(WindowsSuiteTest, ApplySwitchesKeyboardAndDragSnappingFromTheirSettings) {
    CountingBeep beep;
    bool held = false;
    WindowSnapping::Parts parts;
    parts.loop = &loop;
    parts.tap = &tap;
    parts.keys = &keys;
    parts.beep = &beep;
    parts.snapper.screens = [] { return std::vector<SnapScreen>{}; };
    parts.drag.screens = parts.snapper.screens;
    parts.drag.holdModifierButtons = [&held](bool on) { return held = on; };
    parts.writer = [](const WindowMover::Request&) {};
    parts.surface = [] { return std::make_unique<NoFootprint>(); };
    suite->setSnapping(std::make_unique<WindowSnapping>(std::move(parts)));
    settings.switcher = false;
    suite->apply(settings); // defaults: snapping keys and modifier drags on, edge snapping off
    ASSERT_TRUE(suite->snapping());
    EXPECT_TRUE(keys.isRegistered("snap.left"));
    EXPECT_TRUE(keys.isRegistered("snap.nextDisplay"));
    EXPECT_EQ(grabs(), 20u);
    EXPECT_TRUE(tap.has("drag"));
    EXPECT_TRUE(held);
    EXPECT_FALSE(suite->snapping()->dragSnap().edgeSnap());
    settings.snapping = false;
    settings.modifierDrag = false;
    settings.edgeSnap = true;
    suite->apply(settings);
    EXPECT_EQ(grabs(), 0u);
    EXPECT_FALSE(held);
    EXPECT_TRUE(tap.has("drag"));
    EXPECT_TRUE(suite->snapping()->dragSnap().edgeSnap());
    settings.edgeSnap = false;
    suite->apply(settings);
    EXPECT_FALSE(tap.has("drag"));
    // Out of reach in this session: everything off whatever the settings say.
    settings.snapping = true;
    settings.modifierDrag = true;
    suite->sessionAllows = false;
    suite->apply(settings);
    EXPECT_EQ(grabs(), 0u);
    EXPECT_FALSE(tap.has("drag"));
    suite->sessionAllows = true;
    suite->apply(settings);
    EXPECT_EQ(grabs(), 20u);
    suite->shutdown();
    EXPECT_EQ(grabs(), 0u);
    EXPECT_FALSE(held);
    EXPECT_FALSE(tap.has("drag"));
}

} // namespace
} // namespace pelmora
