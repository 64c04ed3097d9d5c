// SPDX-License-Identifier: MIT
#include "windows/Snapper.h"

#include "SnapFixture.h"
#include "windows/SnapAction.h"

#include <gtest/gtest.h>

#include <cmath>

namespace pelmora {
namespace {

using namespace std::chrono_literals;


const Rect kVisible(0, 25, 1440, 875);

// Thirds and tenths are not exact in binary.
bool near(const Rect& a, const Rect& b) {
    const auto same = [](double x, double y) { return std::abs(x - y) < 1e-9; };
    return same(a.minX(), b.minX()) && same(a.minY(), b.minY()) && same(a.width(), b.width()) &&
           same(a.height(), b.height());
}
const Rect kSmall(100, 100, 300, 200);

TEST(SnapActionTest, EveryLayoutHasItsFrame) {
    struct Case {
        SnapAction action;
        Rect current;
        int cycle;
        Rect expected;
    } cases[] = {
        {SnapAction::left, kSmall, 0, Rect(0, 25, 720, 875)},
        {SnapAction::left, kSmall, 1, Rect(0, 25, 960, 875)},
        {SnapAction::left, kSmall, 2, Rect(0, 25, 480, 875)},
        {SnapAction::left, kSmall, 3, Rect(0, 25, 720, 875)},
        {SnapAction::right, kSmall, 0, Rect(720, 25, 720, 875)},
        {SnapAction::right, kSmall, 1, Rect(480, 25, 960, 875)},
        {SnapAction::top, kSmall, 0, Rect(0, 25, 1440, 437.5)},
        {SnapAction::top, kSmall, 2, Rect(0, 25, 1440, 875.0 / 3)},
        {SnapAction::bottom, kSmall, 0, Rect(0, 462.5, 1440, 437.5)},
        {SnapAction::bottom, kSmall, 1, Rect(0, 900 - 875.0 * 2 / 3, 1440, 875.0 * 2 / 3)},
        {SnapAction::topLeft, kSmall, 1, Rect(0, 25, 720, 437.5)},
        {SnapAction::topRight, kSmall, 0, Rect(720, 25, 720, 437.5)},
        {SnapAction::bottomLeft, kSmall, 0, Rect(0, 462.5, 720, 437.5)},
        {SnapAction::bottomRight, kSmall, 2, Rect(720, 462.5, 720, 437.5)},
        {SnapAction::firstThird, kSmall, 0, Rect(0, 25, 480, 875)},
        {SnapAction::centerThird, kSmall, 1, Rect(480, 25, 480, 875)},
        {SnapAction::lastThird, kSmall, 0, Rect(960, 25, 480, 875)},
        {SnapAction::firstTwoThirds, kSmall, 0, Rect(0, 25, 960, 875)},
        {SnapAction::lastTwoThirds, kSmall, 0, Rect(480, 25, 960, 875)},
        {SnapAction::maximize, kSmall, 1, kVisible},
        {SnapAction::almostMaximize, kSmall, 0, Rect(72, 25 + 43.75, 1296, 787.5)},
        {SnapAction::center, kSmall, 0, Rect(570, 362.5, 300, 200)},
        // Larger than the screen: shrunk to it.
        {SnapAction::center, Rect(-50, 0, 2000, 1000), 0, kVisible},
        // Below the floor: 320 by 220 about the old centre.
        {SnapAction::smaller, kSmall, 0, Rect(90, 90, 320, 220)},
        {SnapAction::smaller, Rect(100, 100, 600, 500), 0, Rect(140, 140, 520, 420)},
        {SnapAction::larger, kSmall, 0, Rect(60, 60, 380, 280)},
        // Already the screen's size: stays that size, kept inside.
        {SnapAction::larger, kVisible, 0, kVisible},
        // Near the corner: pushed back inside.
        {SnapAction::larger, Rect(0, 25, 300, 200), 0, Rect(0, 25, 380, 280)},
        {SnapAction::previousDisplay, kSmall, 0, kSmall},
        {SnapAction::nextDisplay, kSmall, 2, kSmall},
        {SnapAction::restore, kSmall, 0, kSmall},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(near(SnapActions::frame(c.action, kVisible, c.current, c.cycle), c.expected))
            << SnapActions::rawValue(c.action) << " " << c.cycle;
}

TEST(SnapActionTest, ThirdsAreRowsOnAPortraitScreenAndColumnsOnASquareOne) {
    const Rect portrait(0, 0, 900, 1440), square(0, 0, 1000, 1000);
    EXPECT_EQ(SnapActions::frame(SnapAction::firstThird, portrait, kSmall, 0), Rect(0, 0, 900, 480));
    EXPECT_EQ(SnapActions::frame(SnapAction::centerThird, portrait, kSmall, 0), Rect(0, 480, 900, 480));
    EXPECT_EQ(SnapActions::frame(SnapAction::lastTwoThirds, portrait, kSmall, 0), Rect(0, 480, 900, 960));
    EXPECT_EQ(SnapActions::frame(SnapAction::lastThird, square, kSmall, 0).width(), 1000.0 / 3);
    EXPECT_EQ(SnapActions::frame(SnapAction::lastThird, square, kSmall, 0).height(), 1000);
}

TEST(SnapActionTest, NamesKeysAndTitles) {
    ASSERT_EQ(SnapActions::all().size(), 21u);
    for (SnapAction a : SnapActions::all()) {
        EXPECT_EQ(SnapActions::fromRawValue(SnapActions::rawValue(a)), a);
        EXPECT_EQ(SnapActions::combo(a).modifiers & (KeyCombo::controlMask | KeyCombo::optionMask),
                  KeyCombo::controlMask | KeyCombo::optionMask);
    }
    EXPECT_EQ(SnapActions::rawValue(SnapActions::all().front()), "left");
    EXPECT_EQ(SnapActions::rawValue(SnapActions::all().back()), "restore");
    EXPECT_EQ(SnapActions::hotKeyName(SnapAction::almostMaximize), "snap.almostMaximize");
    EXPECT_FALSE(SnapActions::fromRawValue("Left"));
    EXPECT_FALSE(SnapActions::fromRawValue(""));
    EXPECT_EQ(SnapActions::combo(SnapAction::almostMaximize), KeyCombo::control(36, true, true));
    EXPECT_EQ(SnapActions::combo(SnapAction::nextDisplay), KeyCombo::control(124, true, false, true));
    EXPECT_EQ(SnapActions::combo(SnapAction::nextDisplay).label(), "Ctrl+Super+Alt+\u2192");
    EXPECT_EQ(SnapActions::combo(SnapAction::restore), KeyCombo::control(51));
    EXPECT_EQ(SnapActions::title(SnapAction::lastTwoThirds).fr(), "Deux tiers droite");
    EXPECT_EQ(SnapActions::title(SnapAction::previousDisplay).ru(), "На прошлый монитор");
}

TEST(SnapActionTest, IntegralRoundsOutwards) {
    EXPECT_EQ(SnapActions::integral(Rect(0.4, 10.6, 100.2, 50.1)), Rect(0, 10, 101, 51));
    EXPECT_EQ(SnapActions::integral(Rect(-0.5, -0.5, 1, 1)), Rect(-1, -1, 2, 2));
    EXPECT_EQ(SnapActions::integral(Rect(3, 4, 5, 6)), Rect(3, 4, 5, 6));
}

TEST(SnapperStatics, CloseAndCarry) {
    EXPECT_TRUE(Snapper::close(Rect(0, 0, 100, 100), Rect(5.9, -5.9, 105.9, 94.1)));
    EXPECT_FALSE(Snapper::close(Rect(0, 0, 100, 100), Rect(6, 0, 100, 100)));
    EXPECT_FALSE(Snapper::close(Rect(0, 0, 100, 100), Rect(0, 0, 100, 106)));
    const Rect a(0, 25, 1440, 875), b(1440, 0, 1920, 1080);
    struct Case {
        Rect window;
        Rect expected;
    } cases[] = {
        // Filling the source, within the tolerance: fills the target.
        {Rect(2, 27, 1436, 871), b},
        // Centred stays centred.
        {Rect(420, 262.5, 600, 400), Rect(1440 + 660, 340, 600, 400)},
        // At the top-left corner stays there.
        {Rect(0, 25, 600, 400), Rect(1440, 0, 600, 400)},
        // Hanging past the source's edge: clamped to the far side.
        {Rect(1200, 25, 600, 400), Rect(1440 + 1320, 0, 600, 400)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Snapper::carry(c.window, a, b), c.expected);
    // Larger than the target: limited to it, half-way when it was as wide as the source.
    EXPECT_EQ(Snapper::carry(Rect(0, 25, 1440, 600), a, Rect(0, 0, 800, 600)), Rect(0, 0, 800, 600));
    EXPECT_EQ(Snapper::carry(Rect(100, 100, 2000, 300), a, Rect(0, 0, 800, 600)).width(), 800);
}

struct SnapperTest : ::testing::Test {
    test::SnapDesktop desk;
    std::unique_ptr<Snapper> snapper;
    void SetUp() override {
        snapper = std::make_unique<Snapper>(desk.loop, desk.keys, desk.beep, desk.hooks(), desk.preview());
    }
    void press(SnapAction a) { snapper->perform(a); }
};

TEST_F(SnapperTest, RepeatsOfAHalfCycleItsWidthAndOtherActionsStartAgain) {
    const auto w = desk.window(100, 7, kSmall);
    press(SnapAction::left);
    EXPECT_EQ(desk.frameOf(w), Rect(0, 25, 720, 875));
    desk.loop.advance(1s);
    press(SnapAction::left);
    EXPECT_EQ(desk.frameOf(w), Rect(0, 25, 960, 875));
    desk.loop.advance(5900ms);
    press(SnapAction::left);
    EXPECT_EQ(desk.frameOf(w), Rect(0, 25, 480, 875));
    press(SnapAction::left);
    EXPECT_EQ(desk.frameOf(w), Rect(0, 25, 720, 875));
    EXPECT_EQ(snapper->last()->cycle, 3);
    // Six seconds later it starts at a half again.
    press(SnapAction::left);
    desk.loop.advance(6s);
    press(SnapAction::left);
    EXPECT_EQ(desk.frameOf(w), Rect(0, 25, 720, 875));
    // Moved by six points: a half again.
    press(SnapAction::left);
    desk.place(w, Rect(6, 25, 960, 875));
    press(SnapAction::left);
    EXPECT_EQ(desk.frameOf(w), Rect(0, 25, 720, 875));
    // Another action counts from the start.
    press(SnapAction::right);
    EXPECT_EQ(desk.frameOf(w), Rect(720, 25, 720, 875));
    EXPECT_EQ(desk.beep.count, 0);
}

TEST_F(SnapperTest, RestoreGoesBackToTheFrameFromBeforeTheRunOfSnaps) {
    const auto w = desk.window(100, 7, kSmall);
    press(SnapAction::left);
    press(SnapAction::topRight);
    press(SnapAction::maximize);
    EXPECT_EQ(snapper->restoreFrame(7), kSmall);
    press(SnapAction::restore);
    EXPECT_EQ(desk.frameOf(w), kSmall);
    EXPECT_FALSE(snapper->last());
    EXPECT_EQ(desk.beep.count, 0);
    press(SnapAction::restore);
    EXPECT_EQ(desk.beep.count, 1);
    EXPECT_EQ(desk.frameOf(w), kSmall);
    // A window the person moved after a snap starts a new run.
    press(SnapAction::left);
    desk.place(w, Rect(300, 300, 500, 400));
    press(SnapAction::right);
    press(SnapAction::restore);
    EXPECT_EQ(desk.frameOf(w), Rect(300, 300, 500, 400));
}

TEST_F(SnapperTest, AWindowWithoutNumberSnapsButCannotBeRestored) {
    const auto w = desk.window(100, std::nullopt, kSmall);
    press(SnapAction::left);
    press(SnapAction::left);
    EXPECT_EQ(desk.frameOf(w), Rect(0, 25, 960, 875));
    press(SnapAction::restore);
    EXPECT_EQ(desk.beep.count, 1);
    EXPECT_EQ(snapper->restoreCount(), 0u);
}

TEST_F(SnapperTest, AWindowThatKeepsItsSizeIsRememberedAsItIs) {
    const auto w = desk.window(100, 7, kSmall, false);
    press(SnapAction::left);
    EXPECT_EQ(desk.frameOf(w), Rect(0, 25, 300, 200));
    ASSERT_TRUE(snapper->last());
    EXPECT_EQ(snapper->last()->frame, Rect(0, 25, 300, 200));
    ASSERT_TRUE(desk.surface);
    EXPECT_EQ(desk.surface->glides.back().frame, SnapPreview::target(Rect(0, 25, 300, 200)));
    // It stayed where the snap put it, so the next press cycles.
    press(SnapAction::left);
    EXPECT_EQ(snapper->last()->cycle, 1);
}

TEST_F(SnapperTest, TheRestoreListDropsOnlyItsOldestEntriesPastItsCap) {
    for (std::uint32_t n = 1; n <= 201; ++n) {
        desk.window(100 + std::int32_t(n), n, kSmall);
        desk.front = 100 + std::int32_t(n);
        press(SnapAction::left);
    }
    EXPECT_EQ(snapper->restoreCount(), Snapper::kRestoreCap);
    EXPECT_FALSE(snapper->restoreFrame(1));
    EXPECT_EQ(snapper->restoreFrame(2), kSmall);
    EXPECT_EQ(snapper->restoreFrame(201), kSmall);
    press(SnapAction::restore);
    EXPECT_EQ(desk.beep.count, 0);
    EXPECT_EQ(snapper->restoreCount(), Snapper::kRestoreCap - 1);
}

TEST_F(SnapperTest, DisplayMovesCarryTheWindowAroundTheScreensByTheirLeftEdges) {
    // Listed primary first; ordered left to right they are "left", "main", "right".
    desk.screens = {{"main", Rect(0, 0, 1440, 900), Rect(0, 25, 1440, 875)},
                    {"right", Rect(1440, 0, 1920, 1080), Rect(1440, 0, 1920, 1080)},
                    {"left", Rect(-1280, 0, 1280, 800), Rect(-1280, 0, 1280, 800)}};
    const auto w = desk.window(100, 7, Rect(420, 262.5, 600, 400));
    press(SnapAction::nextDisplay);
    EXPECT_EQ(desk.frameOf(w), Rect(1440 + 660, 340, 600, 400));
    EXPECT_EQ(snapper->restoreFrame(7), Rect(420, 262.5, 600, 400));
    EXPECT_FALSE(snapper->last());
    press(SnapAction::nextDisplay); // the rightmost wraps to the leftmost
    EXPECT_EQ(desk.frameOf(w), Rect(-1280 + 340, 200, 600, 400));
    press(SnapAction::previousDisplay); // and back to the rightmost
    EXPECT_EQ(desk.frameOf(w), Rect(1440 + 660, 340, 600, 400));
    press(SnapAction::maximize);
    press(SnapAction::previousDisplay); // filling one screen fills the other
    EXPECT_EQ(desk.frameOf(w), Rect(0, 25, 1440, 875));
    EXPECT_EQ(desk.beep.count, 0);
}

TEST_F(SnapperTest, BeepsWhereNothingCanBeDone) {
    // A single screen: no display to move to.
    const auto w = desk.window(100, 7, kSmall);
    press(SnapAction::nextDisplay);
    EXPECT_EQ(desk.beep.count, 1);
    EXPECT_EQ(desk.frameOf(w), kSmall);
    EXPECT_EQ(snapper->restoreCount(), 0u);
    // No front application.
    desk.front.reset();
    press(SnapAction::left);
    EXPECT_EQ(desk.beep.count, 2);
    // No screens at all.
    desk.front = 100;
    desk.screens.clear();
    press(SnapAction::left);
    EXPECT_EQ(desk.beep.count, 3);
    EXPECT_EQ(desk.frameOf(w), kSmall);
}

TEST_F(SnapperTest, TheFrontWindowIsTheFocusedStandardOneElseTheFirstShownStandardOne) {
    const auto dialog = desk.window(100, 1, kSmall, true, "AXFloatingWindow");
    const auto hidden = desk.window(100, 2, kSmall);
    desk.ax.node(hidden).attributes["AXMinimized"] = AXValue::boolean(true);
    ASSERT_FALSE(snapper->frontWindow());
    press(SnapAction::left);
    EXPECT_EQ(desk.beep.count, 1);
    const auto shown = desk.window(100, 3, kSmall);
    press(SnapAction::left);
    EXPECT_EQ(desk.frameOf(shown), Rect(0, 25, 720, 875));
    EXPECT_EQ(desk.frameOf(dialog), kSmall);
}

TEST_F(SnapperTest, WithoutAccessibilityItAsksAndDoesNotBeep) {
    desk.window(100, 7, kSmall);
    desk.ax.isTrusted = false;
    press(SnapAction::left);
    EXPECT_EQ(desk.accessibilityAsked, 1);
    EXPECT_EQ(desk.beep.count, 0);
}

TEST_F(SnapperTest, HotKeysRegisterAndPressAndTakenOnesAreSkipped) {
    const auto w = desk.window(100, 7, kSmall);
    const KeyCombo taken = SnapActions::combo(SnapAction::smaller);
    desk.hotKeys.takenElsewhere.insert({taken.key, taken.modifiers});
    snapper->enable(true);
    EXPECT_TRUE(snapper->registered());
    // Ctrl+Alt+C stays the format wheel's.
    EXPECT_FALSE(desk.keys.isRegistered("snap.center"));
    EXPECT_EQ(desk.hotKeys.registrations().size(), 19u);
    EXPECT_EQ(snapper->refused(), std::vector<std::string>{"snap.smaller"});
    EXPECT_TRUE(desk.keys.isRegistered("snap.left"));
    ASSERT_TRUE(desk.hotKeys.press(123, SnapActions::combo(SnapAction::left).modifiers));
    EXPECT_EQ(desk.frameOf(w), Rect(0, 25, 720, 875));
    snapper->enable(true);
    EXPECT_EQ(desk.hotKeys.registrations().size(), 19u);
    snapper->enable(false);
    EXPECT_EQ(desk.hotKeys.registrations().size(), 0u);
    EXPECT_TRUE(snapper->refused().empty());
}

TEST_F(SnapperTest, EverySnapFlashesTheFrameTakenUnlessSnappingIsOff) {
    desk.window(100, 7, kSmall);
    press(SnapAction::maximize);
    ASSERT_TRUE(desk.surface);
    EXPECT_EQ(snapper->preview().showing(), kVisible);
    desk.loop.advance(300ms);
    EXPECT_FALSE(snapper->preview().showing());
    desk.snappingOn = false;
    const std::size_t before = desk.surface->glides.size();
    press(SnapAction::left);
    EXPECT_EQ(desk.surface->glides.size(), before);
}

} // namespace
} // namespace pelmora
