// SPDX-License-Identifier: MIT
#include "platform/HotKeyCenter.h"

#include "host/MemoryHotKeys.h"

#include <gtest/gtest.h>

using namespace pelmora;

namespace {

class HotKeyCenterTest : public ::testing::Test {
protected:
    MemoryHotKeys system;
    HotKeyCenter center{system};
    int presses = 0, releases = 0;
    HotKeyCenter::Action press() {
        return [this] { ++presses; };
    }
};

TEST_F(HotKeyCenterTest, IdsStartAtOneAndARefusalUsesOneUp) {
    system.takenElsewhere.insert({2, KeyCombo::control(2).modifiers});
    ASSERT_TRUE(center.registerHotKey("a", KeyCombo::control(1), press()));
    EXPECT_EQ(system.registrations().begin()->second.id, (HotKeyId{HotKeyCenter::signature, 1}));
    EXPECT_FALSE(center.registerHotKey("b", KeyCombo::control(2), press()));
    ASSERT_TRUE(center.registerHotKey("c", KeyCombo::control(3), press()));
    EXPECT_EQ(system.registrations().rbegin()->second.id.id, 3u);
    EXPECT_EQ(HotKeyCenter::signature, 0x504C4D53u) << "PLMS";
    EXPECT_EQ(system.handlerInstalls, 1);
}

TEST_F(HotKeyCenterTest, RegisteringANameAgainReplacesItAndARefusalEmptiesIt) {
    ASSERT_TRUE(center.registerHotKey("panel", KeyCombo::control(1), press()));
    ASSERT_TRUE(center.registerHotKey("panel", KeyCombo::control(1), press()));
    EXPECT_EQ(system.registrations().size(), 1u);
    ASSERT_TRUE(center.registerHotKey("other", KeyCombo::option(5), press()));

    system.takenElsewhere.insert({9, KeyCombo::control(9).modifiers});
    EXPECT_FALSE(center.registerHotKey("panel", KeyCombo::control(9), press()));
    EXPECT_FALSE(center.isRegistered("panel"));
    EXPECT_EQ(system.registrations().size(), 1u) << "the earlier combination is gone from the system";
    EXPECT_FALSE(system.press(1, KeyCombo::control(1).modifiers));
    EXPECT_TRUE(center.isRegistered("other"));

    center.unregister("never");
    EXPECT_TRUE(center.isRegistered("other"));
    center.unregister("other");
    EXPECT_TRUE(system.registrations().empty());
}

TEST_F(HotKeyCenterTest, DispatchCallsTheRightActionOnlyForItsOwnSignature) {
    ASSERT_TRUE(center.registerHotKey("both", KeyCombo::control(1), press(), [this] { ++releases; }));
    ASSERT_TRUE(center.registerHotKey("pressOnly", KeyCombo::control(2), press()));
    system.press(1, KeyCombo::control(1).modifiers);
    EXPECT_EQ(presses, 1);
    EXPECT_EQ(releases, 0) << "a press never calls the release action";
    system.press(1, KeyCombo::control(1).modifiers, HotKeyEvent::released);
    EXPECT_EQ(releases, 1);
    system.press(2, KeyCombo::control(2).modifiers, HotKeyEvent::released);
    EXPECT_EQ(presses, 1);

    EXPECT_EQ(system.deliver(HotKeyId{0x41424344, 1}, HotKeyEvent::pressed), HotKeyCenter::eventNotHandled);
    EXPECT_EQ(system.deliver(std::nullopt, HotKeyEvent::pressed), HotKeyCenter::eventNotHandled);
    EXPECT_EQ(system.deliver(HotKeyId{HotKeyCenter::signature, 99}, HotKeyEvent::pressed), 0);
    EXPECT_EQ(presses, 1);
}

TEST_F(HotKeyCenterTest, AnActionMayDropItsOwnName) {
    ASSERT_TRUE(center.registerHotKey("once", KeyCombo::control(1), [this] {
        ++presses;
        center.unregister("once");
    }));
    system.press(1, KeyCombo::control(1).modifiers);
    EXPECT_EQ(presses, 1);
    EXPECT_FALSE(center.isRegistered("once"));
    EXPECT_EQ(system.deliver(HotKeyId{HotKeyCenter::signature, 1}, HotKeyEvent::pressed), 0);
    EXPECT_EQ(presses, 1);
}

TEST_F(HotKeyCenterTest, AFailedHandlerInstallIsTriedAgain) {
    system.refuseHandler = true;
    EXPECT_TRUE(center.registerHotKey("a", KeyCombo::control(1), press()));
    system.refuseHandler = false;
    EXPECT_TRUE(center.registerHotKey("b", KeyCombo::control(2), press()));
    EXPECT_EQ(system.handlerInstalls, 2);
    system.press(2, KeyCombo::control(2).modifiers);
    EXPECT_EQ(presses, 1);
}

TEST_F(HotKeyCenterTest, ItTellsWhichShortcutANameHoldsAndWhichOnesAnotherProgramHolds) {
    int changes = 0;
    const int observer = center.observe([&] { ++changes; });
    const KeyCombo first = KeyCombo::option(49), fallback = KeyCombo::control(49, true);
    system.takenElsewhere.insert({first.key, first.modifiers});
    EXPECT_FALSE(center.registerHotKey("bar", first, press()));
    EXPECT_EQ(center.combo("bar"), std::nullopt);
    EXPECT_EQ(center.refused("bar"), std::vector<KeyCombo>{first});
    ASSERT_TRUE(center.registerHotKey("bar", fallback, press()));
    EXPECT_EQ(center.combo("bar"), fallback);
    EXPECT_EQ(center.refused("bar"), std::vector<KeyCombo>{first}) << "the fallback does not hide the refusal";
    EXPECT_EQ(changes, 2);

    // The first shortcut came free and was taken after all: nothing is held elsewhere any more.
    system.takenElsewhere.clear();
    ASSERT_TRUE(center.registerHotKey("bar", first, press()));
    EXPECT_EQ(center.combo("bar"), first);
    EXPECT_TRUE(center.refused("bar").empty());

    system.takenElsewhere.insert({fallback.key, fallback.modifiers});
    EXPECT_FALSE(center.registerHotKey("other", fallback, press()));
    EXPECT_EQ(center.refused("other").size(), 1u);
    center.unregister("other");
    EXPECT_TRUE(center.refused("other").empty()) << "letting a name go forgets its refusals";
    center.unregister("bar");
    EXPECT_EQ(center.combo("bar"), std::nullopt);
    const int before = changes;
    center.unregister("never");
    EXPECT_EQ(changes, before) << "a name never used changes nothing";
    center.unobserve(observer);
    ASSERT_TRUE(center.registerHotKey("bar", first, press()));
    EXPECT_EQ(changes, before);
}

TEST_F(HotKeyCenterTest, WithoutADesktopThatTakesKeysARefusalIsNotCountedAsAnotherProgramsKey) {
    system.refuseHandler = true;
    system.refuseAll = true;
    EXPECT_FALSE(center.registerHotKey("bar", KeyCombo::option(49), press()));
    EXPECT_TRUE(center.refused("bar").empty());
}

TEST_F(HotKeyCenterTest, PanelShortcutReadsItsSlotAtEachPress) {
    HotKey::onPress = nullptr;
    ASSERT_TRUE(HotKey::registerHotKey(center));
    ASSERT_TRUE(HotKey::registerHotKey(center));
    EXPECT_EQ(system.registrations().size(), 1u);
    EXPECT_TRUE(center.isRegistered("panel"));
    const auto mods = KeyCombo::control(1).modifiers;
    EXPECT_TRUE(system.press(1, mods)) << "an empty slot does nothing";
    HotKey::onPress = [this] { ++presses; };
    system.press(1, mods);
    EXPECT_EQ(presses, 1);
    HotKey::onPress = nullptr;
}

} // namespace
