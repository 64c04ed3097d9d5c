// SPDX-License-Identifier: MIT
#include "convert/WheelMotion.h"

#include "host/ManualRunLoop.h"

#include <gtest/gtest.h>

#include <chrono>

namespace pelmora {
namespace {

using F = FileFormat;
using G = FormatGroup;
using std::chrono::milliseconds;

WheelPlan twoGroups() { return WheelPlan({{G::photo, {F::jpeg, F::heic}}, {G::lossless, {F::png, F::tiff}}}); }

struct Rig {
    ManualRunLoop loop;
    WheelModel model;
    int repaints = 0;
    WheelMotion motion{model, loop, [this] { ++repaints; }};
    int at = 0; // milliseconds since the change under test

    // Opens the wheel as the controller does: a new plan in one turn, shown on the next.
    explicit Rig(bool settle = true) {
        model.setFiles({"/nowhere/a.png"});
        model.setPlan(twoGroups());
        model.setShown(false);
        loop.runPending();
        model.setShown(true);
        if (settle)
            loop.advance(milliseconds(1000));
    }
    WheelMotion::Frame after(int ms) {
        loop.advance(milliseconds(ms - at));
        at = ms;
        return motion.frame();
    }
};

TEST(WheelMotionTest, TheWheelGrowsInOnASpringAndShrinksAwayWithAnEaseIn) {
    Rig rig(false);
    // Spring of 0.34 s at damping 0.8: it overshoots a little, then rests at exactly 1.
    const struct {
        int ms;
        double appear;
    } growing[] = {{0, 0}, {50, 0.2589}, {100, 0.6262}, {200, 0.9760}, {300, 1.0146}, {400, 1.0042}, {600, 1}};
    for (const auto& row : growing)
        EXPECT_NEAR(rig.after(row.ms).appear, row.appear, 1e-3) << row.ms;
    EXPECT_EQ(rig.motion.frame().appear, 1);
    EXPECT_FALSE(rig.motion.moving());

    rig.model.setShown(false);
    rig.at = 0;
    // Ease-in over 0.13 s.
    const struct {
        int ms;
        double appear;
    } closing[] = {{0, 1}, {30, 0.9191}, {65, 0.6846}, {100, 0.3516}, {130, 0}};
    for (const auto& row : closing)
        EXPECT_NEAR(rig.after(row.ms).appear, row.appear, 1e-3) << row.ms;
    EXPECT_FALSE(rig.motion.moving());
}

TEST(WheelMotionTest, AHighlightLightsOnAQuickSpringAndTheCentreCrossFades) {
    Rig rig;
    rig.model.setHighlighted(0);
    rig.model.setGroup(std::nullopt);
    // The block and its group follow a spring of 0.22 s at 0.78; the cards fade over 0.12 s, eased out.
    const struct {
        int ms;
        double level;
        double fade;
    } rows[] = {{0, 0, 0}, {30, 0.2330, 0.3781}, {60, 0.5868, 0.6846}, {90, 0.8373, 0.9065}, {150, 1.0121, 1}, {400, 1, 1}};
    for (const auto& row : rows) {
        const auto frame = rig.after(row.ms);
        EXPECT_NEAR(frame.highlight[0], row.level, 1e-3) << row.ms;
        EXPECT_NEAR(frame.lit[0], row.level, 1e-3) << row.ms;
        EXPECT_NEAR(frame.fade, row.fade, 1e-3) << row.ms;
        EXPECT_EQ(frame.highlight[1], 0);
        EXPECT_EQ(frame.lit[1], 0);
        EXPECT_EQ(frame.card, (WheelCard{WheelCard::Kind::format, 0}));
        EXPECT_EQ(frame.previous, WheelCard{});
    }
}

TEST(WheelMotionTest, APickGrowsItsBlockOnABouncierSpring) {
    Rig rig;
    rig.model.setChosen(1);
    const struct {
        int ms;
        double press;
    } rows[] = {{50, 0.6016}, {100, 1.0559}, {150, 1.0739}, {200, 1.0093}, {450, 1}};
    for (const auto& row : rows)
        EXPECT_NEAR(rig.after(row.ms).press[1], row.press, 1e-3) << row.ms;
    EXPECT_EQ(rig.motion.frame().press[0], 0);
}

TEST(WheelMotionTest, FramesAreAskedWhileSomethingMovesAndStopOnceAllHasSettled) {
    Rig rig;
    EXPECT_FALSE(rig.motion.moving());
    EXPECT_EQ(rig.loop.timerCount(), 0u);
    const int before = rig.repaints;
    rig.model.setHighlighted(1);
    EXPECT_EQ(rig.repaints, before + 1); // the change itself
    EXPECT_TRUE(rig.motion.moving());
    rig.after(100);
    EXPECT_GE(rig.repaints, before + 6); // one a frame, 60 a second
    rig.after(1000);
    EXPECT_FALSE(rig.motion.moving());
    EXPECT_EQ(rig.loop.timerCount(), 0u);
    const int settled = rig.repaints;
    rig.after(3000);
    EXPECT_EQ(rig.repaints, settled);

    // The last frame drew the model as it stands.
    const auto frame = rig.motion.frame();
    const auto still = WheelMotion::Frame::settled(rig.model);
    EXPECT_EQ(frame.appear, still.appear);
    EXPECT_EQ(frame.lit, still.lit);
    EXPECT_EQ(frame.highlight, still.highlight);
    EXPECT_EQ(frame.press, still.press);
    EXPECT_EQ(frame.card, still.card);
    EXPECT_EQ(frame.fade, 1);
}

TEST(WheelMotionTest, AnInterruptedMoveCarriesOnFromWhereItIs) {
    Rig rig;
    rig.model.setHighlighted(0);
    const double halfway = rig.after(50).highlight[0];
    EXPECT_GT(halfway, 0.3);
    rig.model.setHighlighted(1);
    // No jump: the first block falls back from where it was, the second rises from nothing.
    EXPECT_NEAR(rig.motion.frame().highlight[0], halfway, 1e-9);
    EXPECT_EQ(rig.motion.frame().highlight[1], 0);
    // Still rising for a moment, as it was on its way up; then down.
    EXPECT_GT(rig.after(60).highlight[0], halfway);
    const auto frame = rig.after(200);
    EXPECT_LT(frame.highlight[0], 0.2);
    EXPECT_GT(frame.highlight[1], 0.8);
    EXPECT_EQ(frame.previous, (WheelCard{WheelCard::Kind::format, 0}));
    EXPECT_EQ(frame.card, (WheelCard{WheelCard::Kind::format, 1}));
    // Same group: its light stays on.
    EXPECT_NEAR(frame.lit[0], 1, 0.05);
}

TEST(WheelMotionTest, ANewPlanAndTheWritesOfItsTurnAreDrawnAtOnce) {
    Rig rig;
    rig.model.setHighlighted(0);
    rig.after(50);
    // Opening again on other files: everything set up in this turn shows at once.
    rig.model.setFiles({"/nowhere/b.png"});
    rig.model.setPlan(WheelPlan({{G::photo, {F::jpeg, F::heic, F::png}}}));
    rig.model.setHighlighted(2);
    rig.model.setGroup(std::nullopt);
    EXPECT_FALSE(rig.motion.moving());
    auto frame = rig.motion.frame();
    ASSERT_EQ(frame.highlight.size(), 3u);
    ASSERT_EQ(frame.lit.size(), 1u);
    EXPECT_EQ(frame.highlight[2], 1);
    EXPECT_EQ(frame.lit[0], 1);
    EXPECT_EQ(frame.appear, 1);
    EXPECT_EQ(frame.card, frame.previous);
    // The next turn moves again.
    rig.loop.runPending();
    rig.model.setHighlighted(1);
    EXPECT_TRUE(rig.motion.moving());
}

TEST(WheelMotionTest, AMotionGoneBeforeItsModelIgnoresLaterWrites) {
    ManualRunLoop loop;
    WheelModel model;
    int repaints = 0;
    {
        WheelMotion motion(model, loop, [&] { ++repaints; });
        model.setPlan(twoGroups());
    }
    model.setHighlighted(1);
    loop.advance(milliseconds(500));
    EXPECT_EQ(repaints, 1);
    EXPECT_EQ(loop.timerCount(), 0u);
}

} // namespace
} // namespace pelmora
