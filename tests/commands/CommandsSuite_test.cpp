// SPDX-License-Identifier: MIT
#include "commands/CommandsSuite.h"

#include "host/ManualRunLoop.h"
#include "host/MemoryHotKeys.h"
#include "platform/HotKeyCenter.h"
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
