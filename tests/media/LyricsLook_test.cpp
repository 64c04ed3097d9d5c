// SPDX-License-Identifier: MIT
#include "media/LyricsLook.h"

#include <gtest/gtest.h>

using namespace pelmora;

namespace {

TEST(LyricsLook, RowsDimShrinkAndBlurByTheirDistanceFromTheSungLine) {
    struct Case {
        int i;
        int current;
        double opacity;
        double scale;
        double blur;
    };
    for (const Case& c : std::vector<Case>{{5, 5, 1, 1, 0},
                                           {4, 5, 0.28, 0.955, 0},
                                           {6, 5, 0.4, 0.955, 0},
                                           {3, 5, 0.28, 0.955, 0.75},
                                           {7, 5, 0.4, 0.955, 0.75},
                                           {9, 5, 0.4, 0.955, 2.25},
                                           {0, 5, 0.28, 0.955, 2.6},
                                           {10, 5, 0.4, 0.955, 2.6},
                                           {400, 5, 0.4, 0.955, 2.6},
                                           // Nothing sung yet: every row waits as a line to come.
                                           {0, -1, 0.4, 0.955, 0},
                                           {1, -1, 0.4, 0.955, 0.75}}) {
        const LyricsLook::Row row = LyricsLook::row(c.i, c.current);
        EXPECT_DOUBLE_EQ(row.opacity, c.opacity) << c.i << " of " << c.current;
        EXPECT_DOUBLE_EQ(row.scale, c.scale) << c.i << " of " << c.current;
        EXPECT_DOUBLE_EQ(row.blur, c.blur) << c.i << " of " << c.current;
    }
}

TEST(LyricsLook, RowsBelowTheSungLineFollowOneAfterAnother) {
    for (int i = 0; i <= 4; ++i)
        EXPECT_EQ(LyricsLook::delay(i, 4), 0) << i;
    EXPECT_DOUBLE_EQ(LyricsLook::delay(5, 4), 0.032);
    EXPECT_DOUBLE_EQ(LyricsLook::delay(6, 4), 0.064);
    EXPECT_DOUBLE_EQ(LyricsLook::delay(11, 4), 0.224);
    EXPECT_DOUBLE_EQ(LyricsLook::delay(12, 4), 0.24);
    EXPECT_DOUBLE_EQ(LyricsLook::delay(4000, 4), 0.24);
    EXPECT_DOUBLE_EQ(LyricsLook::delay(1, -1), 0.032);
}

TEST(LyricsLook, TheTopOfARowAddsMeasuredOrAssumedHeightsAndSpacing) {
    EXPECT_DOUBLE_EQ(LyricsLook::top(2, {30.0, 30.0, 60.0}, 15, 28.6), 90);
    EXPECT_DOUBLE_EQ(LyricsLook::top(2, {30.0, std::nullopt, 60.0}, 15, 28.6), 88.6);
    EXPECT_DOUBLE_EQ(LyricsLook::top(2, {}, 20, 35.1), 110.2);
    EXPECT_EQ(LyricsLook::top(-1, {30.0}, 15, 28.6), 0);
    EXPECT_EQ(LyricsLook::top(0, {30.0}, 15, 28.6), 0);
}

TEST(LyricsLook, AWordLightsFromItsLeadingEdgeWithAGlowHalfWay) {
    EXPECT_DOUBLE_EQ(LyricsLook::fill(10.25, 10, 10.5), 0.5);
    const LyricsLook::Sweep half = LyricsLook::sweep(0.5);
    EXPECT_NEAR(half.a, 0.35, 1e-12);
    EXPECT_NEAR(half.b, 0.65, 1e-12);
    EXPECT_DOUBLE_EQ(LyricsLook::glow(0.5), 0.5);
    EXPECT_DOUBLE_EQ(LyricsLook::raise(0.5), 0.7);

    EXPECT_EQ(LyricsLook::fill(10.6, 10, 10.5), 1);
    EXPECT_EQ(LyricsLook::sweep(1).a, 1);
    EXPECT_NEAR(LyricsLook::glow(1), 0, 1e-12);
    EXPECT_DOUBLE_EQ(LyricsLook::raise(1), 1.4);

    // Before its start a word is unlit, and a word too short to see lights at once.
    EXPECT_EQ(LyricsLook::fill(9.8, 10, 10.5), 0);
    EXPECT_EQ(LyricsLook::sweep(0).b, 0);
    EXPECT_EQ(LyricsLook::fill(10.02, 10, 10), 1);
    EXPECT_NEAR(LyricsLook::fill(10.005, 10, 10.001), 0.5, 1e-9);
    // The soft edge stays ordered at its ends.
    const LyricsLook::Sweep late = LyricsLook::sweep(0.9999);
    EXPECT_LT(late.a, late.b);
    EXPECT_LE(late.b, 0.999);
}

TEST(LyricsLook, InstrumentalGapsLightThreeDotsInTurn) {
    const double lit = LyricsLook::gapProgress(44, 40, 52.0);
    EXPECT_DOUBLE_EQ(lit, 1.0 / 3);
    const LyricsLook::Dot first = LyricsLook::dot(lit, 0);
    EXPECT_NEAR(first.opacity, 1, 1e-12);
    EXPECT_NEAR(first.scale, 1.06, 1e-12);
    for (int k : {1, 2}) {
        EXPECT_NEAR(LyricsLook::dot(lit, k).opacity, 0.35, 1e-12);
        EXPECT_NEAR(LyricsLook::dot(lit, k).scale, 0.86, 1e-12);
    }
    // Short gaps count 0.6 s, long ones 30 s, the song's last 4 s.
    EXPECT_NEAR(LyricsLook::gapProgress(40.3, 40, 40.3), 0.5, 1e-9);
    EXPECT_DOUBLE_EQ(LyricsLook::gapProgress(55, 40, 85.0), 0.5);
    EXPECT_DOUBLE_EQ(LyricsLook::gapProgress(42, 40, std::nullopt), 0.5);
    EXPECT_EQ(LyricsLook::gapProgress(30, 40, 52.0), 0);
    // Not sung: still, dim dots.
    EXPECT_DOUBLE_EQ(LyricsLook::dot(std::nullopt, 0).opacity, 0.35);
    EXPECT_EQ(LyricsLook::breath(std::nullopt), 1);
    EXPECT_NEAR(LyricsLook::breath(0.6), 1.06, 1e-12);
    EXPECT_NEAR(LyricsLook::breath(1.8), 0.94, 1e-12);
}

TEST(LyricsListMotion, RowsFollowTheSungLineOnSpringsTheLowerOnesLater) {
    LyricsListMotion motion;
    motion.set(3, -100, 20, 0, false);
    EXPECT_EQ(motion.offset(0, 0), -100);
    EXPECT_FALSE(motion.moving(0));

    motion.set(4, -150, 20, 10, true);
    // Rows up to the sung line set out at once, row 5 after 32 ms, row 12 and on after 0.24 s.
    EXPECT_LT(motion.offset(4, 10.03), -100);
    EXPECT_EQ(motion.offset(5, 10.03), -100);
    EXPECT_LT(motion.offset(5, 10.05), -100);
    EXPECT_EQ(motion.offset(12, 10.239), -100);
    EXPECT_EQ(motion.offset(19, 10.239), -100);
    EXPECT_LT(motion.offset(12, 10.3), -100);
    EXPECT_TRUE(motion.moving(10.3));
    // The new sung line lights while the old one dims, and both settle.
    EXPECT_GT(motion.look(4, 10.1).opacity, 0.4);
    EXPECT_LT(motion.look(4, 10.1).opacity, 1);
    EXPECT_GT(motion.look(3, 10.1).opacity, 0.28);
    EXPECT_NEAR(motion.offset(12, 14), -150, 0.01);
    EXPECT_DOUBLE_EQ(motion.look(4, 14).opacity, 1);
    EXPECT_FALSE(motion.moving(14));

    // A change that catches the rows moving carries them on from where they are.
    motion.set(5, -200, 20, 20, true);
    const double caught = motion.offset(0, 20.1);
    motion.set(6, -250, 20, 20.1, true);
    EXPECT_NEAR(motion.offset(0, 20.1), caught, 1e-9);
    EXPECT_NEAR(motion.offset(0, 30), -250, 0.01);
}

} // namespace
