// SPDX-License-Identifier: MIT
#include "commands/CommandsSuite.h"

#include "host/ManualRunLoop.h"
#include "host/MemoryEventTap.h"
#include "host/MemoryHotKeys.h"
#include "host/MemoryScreens.h"
#include "platform/HotKeyCenter.h"
#include "platform/InputTap.h"
#include "platform/PlatformHosts.h"
#include "spine/SettingsDefaults.h"
#include "spine/SuiteSettings.h"

#include <gtest/gtest.h>

using namespace pelmora;

namespace {

class CommandsSuiteTest : public ::testing::Test {
protected:
    CommandsSuiteTest() {
        CommandBar::Hooks hooks;
        hooks.show = [this] { ++shows; };
        hooks.hide = [this] { ++hides; };
        suite = std::make_unique<CommandsSuite>(center, std::make_unique<CommandBar>(loop, nullptr, std::move(hooks), CommandEffects{}));
        settings.commandBar = true;
    }
    bool press(KeyCombo combo) { return keys.press(combo.key, combo.modifiers); }

    ManualRunLoop loop;
    MemoryHotKeys keys;
    HotKeyCenter center{keys};
    SuiteSettings settings;
    int shows = 0, hides = 0;
    std::unique_ptr<CommandsSuite> suite;
};

TEST_F(CommandsSuiteTest, AltSpaceTogglesTheBar) {
    suite->apply(settings);
    ASSERT_TRUE(center.isRegistered(CommandsSuite::barKey));
    EXPECT_EQ(suite->barCombo(), KeyCombo::option(49));
    EXPECT_TRUE(press(KeyCombo::option(49)));
    EXPECT_TRUE(suite->bar().isOpen());
    EXPECT_TRUE(press(KeyCombo::option(49)));
    EXPECT_FALSE(suite->bar().isOpen());
    EXPECT_EQ(shows, 1);
    EXPECT_EQ(hides, 1);
}

TEST_F(CommandsSuiteTest, AHeldAltSpaceFallsBackAndKeepsItsCombination) {
    keys.takenElsewhere.insert({49, KeyCombo::option(49).modifiers});
    suite->apply(settings);
    EXPECT_EQ(suite->barCombo(), KeyCombo::control(49, true));
    EXPECT_TRUE(press(KeyCombo::control(49, true)));
    EXPECT_TRUE(suite->bar().isOpen());
    // Freed later, the key stays where it fell back until the switch goes off and on.
    keys.takenElsewhere.clear();
    suite->apply(settings);
    EXPECT_EQ(suite->barCombo(), KeyCombo::control(49, true));
    settings.commandBar = false;
    suite->apply(settings);
    settings.commandBar = true;
    suite->apply(settings);
    EXPECT_EQ(suite->barCombo(), KeyCombo::option(49));
}

TEST_F(CommandsSuiteTest, BothTakenIsTriedAgainAtTheNextPass) {
    keys.refuseAll = true;
    suite->apply(settings);
    EXPECT_FALSE(center.isRegistered(CommandsSuite::barKey));
    keys.refuseAll = false;
    suite->apply(settings);
    EXPECT_TRUE(center.isRegistered(CommandsSuite::barKey));
}

TEST_F(CommandsSuiteTest, TurningTheSwitchOffLetsTheKeyGoAndClosesWithoutRunning) {
    suite->apply(settings);
    press(KeyCombo::option(49));
    ASSERT_TRUE(suite->bar().isOpen());
    settings.commandBar = false;
    suite->apply(settings);
    EXPECT_FALSE(center.isRegistered(CommandsSuite::barKey));
    EXPECT_FALSE(suite->bar().isOpen());
    EXPECT_FALSE(press(KeyCombo::option(49)));
    loop.advance(std::chrono::seconds(1));
    EXPECT_EQ(shows, 1);
}

} // namespace

namespace {

ScreenInfo suiteScreen(const char* name, Rect frame) {
    ScreenInfo screen;
    screen.name = name;
    screen.frame = frame;
    return screen;
}

// The suite with the radial menu, the quick panel and the middle button's tap in memory.
class CommandsOverlaysTest : public ::testing::Test {
protected:
    CommandsOverlaysTest() : hosts(PlatformHosts{.screens = &screens}) {
        screens.list = {suiteScreen("primary", Rect(0, 0, 1440, 900))};
        screens.mouse = Point{700, 450};
        SettingsDefaults::store().remove(QuickPanel::kOriginKey);
        CommandsSuite::Overlays overlays;
        RadialMenu::Hooks radial;
        radial.favorites = [this] { return settings.favorites.get(); };
        radial.lookup = [this](const std::string& id) -> std::optional<ActionDefinition> {
            return ActionDefinition::instant(id, PhraseValue{"x", "x", "x", "x"}, "star", [this, id] { runs.push_back(id); });
        };
        overlays.radial = std::make_unique<RadialMenu>(loop, std::move(radial));
        QuickPanel::Hooks quick;
        quick.count = [this] { return settings.favorites.get().size(); };
        quick.visibleFrames = [] { return std::vector<Rect>{Rect(0, 0, 1440, 900)}; };
        quick.pointerVisibleFrame = [] { return Rect(0, 0, 1440, 900); };
        quick.show = [this](Rect r) {
            quickFrame = r;
            quickShown = true;
        };
        quick.hide = [this] { quickShown = false; };
        quick.frame = [this] { return quickFrame; };
        quick.setFrame = [this](Rect r) { quickFrame = r; };
        quick.visible = [this] { return quickShown; };
        overlays.quick = std::make_unique<QuickPanel>(std::move(quick));
        overlays.tap = &tap;
        overlays.holdMiddleButton = [this](bool on) { held = on; };
        CommandBar::Hooks bar;
        suite = std::make_unique<CommandsSuite>(center, std::make_unique<CommandBar>(loop, nullptr, std::move(bar), CommandEffects{}),
                                                std::move(overlays));
    }
    ~CommandsOverlaysTest() override { SettingsDefaults::store().remove(QuickPanel::kOriginKey); }

    bool key(std::uint32_t code, HotKeyEvent kind = HotKeyEvent::pressed) {
        const KeyCombo combo = KeyCombo::control(code, true);
        return keys.press(combo.key, combo.modifiers, kind);
    }
    std::optional<InputEvent> button(std::uint32_t type, std::int32_t number) {
        InputEvent event;
        event.type = type;
        event.button = number;
        return events.deliver(event);
    }

    ManualRunLoop loop;
    MemoryScreens screens;
    ScopedPlatformHosts hosts;
    MemoryHotKeys keys;
    HotKeyCenter center{keys};
    MemoryEventTap events;
    InputTap tap{events};
    SuiteSettings settings;
    std::vector<std::string> runs;
    std::optional<Rect> quickFrame;
    bool quickShown = false;
    bool held = false;
    std::unique_ptr<CommandsSuite> suite;
};

TEST_F(CommandsOverlaysTest, CtrlAltRHoldsTheRadialMenu) {
    suite->apply(settings);
    ASSERT_TRUE(center.isRegistered(CommandsSuite::radialKey));
    EXPECT_TRUE(key(15));
    ASSERT_TRUE(suite->radial()->isOpen());
    loop.advance(std::chrono::milliseconds(500));
    screens.mouse = Point{700, 550};
    suite->radial()->track();
    EXPECT_TRUE(key(15, HotKeyEvent::released));
    EXPECT_FALSE(suite->radial()->isOpen());
    loop.advance(std::chrono::seconds(1));
    EXPECT_EQ(runs, std::vector<std::string>{settings.favorites.get().front()});
}

TEST_F(CommandsOverlaysTest, TheMiddleButtonNeedsBothSwitches) {
    using namespace InputEventType;
    // The mouse switch alone adds nothing.
    settings.radial = false;
    settings.radialMouse = true;
    suite->apply(settings);
    EXPECT_FALSE(tap.has(CommandsSuite::radialMouseClient));
    EXPECT_FALSE(held);

    settings.radial = true;
    suite->apply(settings);
    ASSERT_TRUE(tap.has(CommandsSuite::radialMouseClient));
    EXPECT_TRUE(held);
    // Other buttons pass on untouched; the middle one is the trigger and reaches no program.
    EXPECT_TRUE(button(otherMouseDown, 3));
    EXPECT_TRUE(button(otherMouseUp, 3));
    EXPECT_FALSE(suite->radial()->isOpen());
    EXPECT_FALSE(button(otherMouseDown, 2));
    EXPECT_TRUE(suite->radial()->isOpen());
    EXPECT_FALSE(button(otherMouseUp, 2));
    EXPECT_TRUE(suite->radial()->isSticky());

    // The radial switch off takes the client, the key and the button away and closes without running.
    screens.mouse = Point{700, 550};
    suite->radial()->track();
    settings.radial = false;
    suite->apply(settings);
    EXPECT_FALSE(suite->radial()->isOpen());
    EXPECT_FALSE(tap.has(CommandsSuite::radialMouseClient));
    EXPECT_FALSE(center.isRegistered(CommandsSuite::radialKey));
    EXPECT_FALSE(held);
    EXPECT_TRUE(button(otherMouseDown, 2));
    loop.advance(std::chrono::seconds(1));
    EXPECT_TRUE(runs.empty());
}

TEST_F(CommandsOverlaysTest, WithoutTheTapTheMiddleButtonIsLeftToOtherPrograms) {
    events.isTrusted = false;
    settings.radialMouse = true;
    suite->apply(settings);
    EXPECT_FALSE(held);
    events.isTrusted = true;
    tap.start();
    suite->apply(settings);
    EXPECT_TRUE(held);
}

TEST_F(CommandsOverlaysTest, CtrlAltPTogglesTheQuickPanelAndItsSwitchHidesIt) {
    suite->apply(settings);
    ASSERT_TRUE(center.isRegistered(CommandsSuite::quickKey));
    EXPECT_TRUE(key(35));
    EXPECT_TRUE(quickShown);
    EXPECT_TRUE(key(35));
    EXPECT_FALSE(quickShown);
    EXPECT_TRUE(key(35));
    ASSERT_TRUE(quickShown);
    quickFrame->origin = {300, 200};
    // Off while shown: hidden, its place kept, and the same pass still sizes it.
    settings.quickPanel = false;
    settings.favorites = std::vector<std::string>{"a"};
    suite->apply(settings);
    EXPECT_FALSE(quickShown);
    EXPECT_FALSE(center.isRegistered(CommandsSuite::quickKey));
    EXPECT_EQ(SettingsDefaults::store().text(QuickPanel::kOriginKey), "{300, 200}");
    EXPECT_FALSE(key(35));
}

TEST_F(CommandsOverlaysTest, ApplyingTwiceRegistersNothingTwice) {
    settings.radialMouse = true;
    suite->apply(settings);
    const std::uint32_t last = center.lastId();
    const int installs = events.installs;
    suite->apply(settings);
    EXPECT_EQ(center.lastId(), last);
    EXPECT_EQ(events.installs, installs);
    EXPECT_EQ(keys.registrations().size(), 3u);
}

} // namespace
