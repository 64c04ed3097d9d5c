// SPDX-License-Identifier: MIT
#include "island/PandaTimeline.h"
#include "island/PandaUniforms.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

using pelmora::PandaMood;
using pelmora::PandaPose;
using pelmora::PandaTalk;
using pelmora::PandaTimeline;
using pelmora::PandaUniforms;
using U = pelmora::PandaUniforms;

namespace {

constexpr double kPi = std::numbers::pi;
double rad(double d) { return d * kPi / 180; }

struct Row {
    const char* what;
    PandaMood mood;
    double t;
    double offset, lift, lean, armLeft, armRight;
    bool running, cheering, waving;
};

// The expected numbers were worked out apart from the code (by hand and with a calculator) from
// the mascot's documented curves; they are written as plain figures so that a wrong constant or
// curve in the timeline cannot agree with itself here.
TEST(PandaTimeline, QuantitiesFollowTheMoodOverTime) {
    const double s1 = 0.7 + 0.21817; // the top of the first cheering jump
    const Row rows[] = {
        {"run-in starts far left", PandaMood::done, 0, -125, 0, 9, 34, -34, true, false, false},
        {"run-in halfway", PandaMood::ask, 0.35, -15.625, 3.43573797370637, 9, 34, -34, true, false, false},
        {"landed", PandaMood::limit, 0.7, 0, 0, -6, 36, -36, false, false, false},
        {"cheer jump", PandaMood::done, s1, 0, 11.9999999954052, 0, 128.871021383711, -128.871021383711, false, true,
         false},
        {"cheer still on", PandaMood::done, 2.59, 0, 10.3587349211929, 0, 137.704910125687, -137.704910125687, false,
         true, false},
        {"cheer over", PandaMood::done, 2.6, 0, 0, 0, 36, -36, false, false, false},
        {"hello hop", PandaMood::hello, 0.25, 0, 6, 0, 36, -109.513669424841, false, false, true},
        {"hello after the hop", PandaMood::hello, 1.0, 0, 0, 0, 36, -123.352720168313, false, false, true},
        {"hello stops waving", PandaMood::hello, 2.7, 0, 0, 0, 36, -36, false, false, false},
        {"alarm shivers", PandaMood::alarm, 0.75, 0, 0, 3.31205030690595, 36, -109.087590363809, false, false, true},
        {"alarm shiver over", PandaMood::alarm, 2.2, 0, 0, 0, 36, -138.300410516119, false, false, true},
        {"ask sways", PandaMood::ask, 1.5, 0, 0, 2.48510800549519, 36, -104.577445903433, false, false, true},
        {"sleepy sways", PandaMood::sleepy, 2, 0, 0, 2.92154289263459, 24, -24, false, false, false},
        {"dance", PandaMood::dance, 1, 0, 3.48630308965435, -7.84418195172229, 122.985132301473, -17.0148676985266,
         false, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const PandaPose pose = PandaTimeline::at(row.mood, row.t);
        EXPECT_NEAR(pose.offset, row.offset, 1e-9);
        EXPECT_NEAR(pose.lift, row.lift, 1e-9);
        EXPECT_NEAR(pose.lean, row.lean, 1e-9);
        EXPECT_NEAR(pose.armLeft, row.armLeft, 1e-6);
        EXPECT_NEAR(pose.armRight, row.armRight, 1e-6);
        EXPECT_EQ(pose.running, row.running);
        EXPECT_EQ(pose.cheering, row.cheering);
        EXPECT_EQ(pose.waving, row.waving);
    }
}

TEST(PandaTimeline, LandingPopBreathingAndFaces) {
    const PandaPose landing = PandaTimeline::at(PandaMood::done, 0.84);
    EXPECT_NEAR(landing.landing, 1, 1e-9);
    EXPECT_NEAR(landing.breathing, 0.903101292724592, 1e-9);
    EXPECT_EQ(PandaTimeline::at(PandaMood::done, 0.7 + 0.3).landing, 0);
    EXPECT_EQ(PandaTimeline::at(PandaMood::hello, 0.84).landing, 0);

    EXPECT_NEAR(PandaTimeline::at(PandaMood::hello, 0).pop, 0.55, 1e-12);
    EXPECT_NEAR(PandaTimeline::at(PandaMood::sleepy, 0.3).pop, 1.06047616040276, 1e-12);
    EXPECT_EQ(PandaTimeline::at(PandaMood::dance, 0.45).pop, 1);
    EXPECT_EQ(PandaTimeline::at(PandaMood::done, 0.1).pop, 1);

    EXPECT_TRUE(PandaTimeline::at(PandaMood::done, 0.7 + 0.21817).happyEyes);
    EXPECT_TRUE(PandaTimeline::at(PandaMood::done, 0.7 + 0.21817).openMouth);
    EXPECT_FALSE(PandaTimeline::at(PandaMood::done, 0.7 + 0.01).happyEyes); // lift still below 4
    EXPECT_TRUE(PandaTimeline::at(PandaMood::done, 2.59).openMouth);         // the whole cheer
    EXPECT_FALSE(PandaTimeline::at(PandaMood::done, 2.6).openMouth);
    EXPECT_TRUE(PandaTimeline::at(PandaMood::dance, 0.5).happyEyes);        // sin 1.05 > 0.3
    EXPECT_FALSE(PandaTimeline::at(PandaMood::dance, 2.0).happyEyes);       // sin 4.2 < 0.3
    EXPECT_TRUE(PandaTimeline::at(PandaMood::sleepy, 1).sleepyEyes);
    EXPECT_FALSE(PandaTimeline::at(PandaMood::ask, 0.6).lookAside);
    EXPECT_TRUE(PandaTimeline::at(PandaMood::ask, 0.8).lookAside);
    EXPECT_FALSE(PandaTimeline::at(PandaMood::limit, 0.6).tired);
    EXPECT_TRUE(PandaTimeline::at(PandaMood::limit, 0.8).tired);
    EXPECT_EQ(PandaTimeline::at(PandaMood::ask, 0.3).headTilt, -4);
    EXPECT_EQ(PandaTimeline::at(PandaMood::ask, 1).headTilt, 7);
    EXPECT_EQ(PandaTimeline::at(PandaMood::limit, 1).headTilt, -9);
    EXPECT_NEAR(PandaTimeline::at(PandaMood::done, 0.2).legSwing, -8.94129594236563, 1e-9);
    EXPECT_NEAR(PandaTimeline::at(PandaMood::done, 0.2).earWiggle, -1.95590848739248, 1e-9);
    EXPECT_NEAR(PandaTimeline::at(PandaMood::hello, 2).earWiggle, 0.773252057732196, 1e-9);
}

TEST(PandaTimeline, BlinksAtTheEndOfEachPeriod) {
    // The last 0.13 s of every 3.6 s; working: the last 0.14 s of every 4 s.
    const std::pair<double, bool> moodBlinks[] = {{3.46, false}, {3.5, true}, {3.59, true}, {3.61, false}, {7.1, true}};
    for (const auto& [t, blink] : moodBlinks)
        EXPECT_EQ(PandaTimeline::at(PandaMood::hello, t).blink, blink) << t;
    const std::pair<double, bool> workBlinks[] = {{3.85, false}, {3.9, true}, {4.01, false}, {7.95, true}};
    for (const auto& [t, blink] : workBlinks)
        EXPECT_EQ(PandaTimeline::working(t).blink, blink) << t;
    const auto typing = PandaTimeline::working(0.1);
    EXPECT_NEAR(typing.leftLift, 4.98747493302027, 1e-12);
    EXPECT_EQ(typing.rightLift, 0);
    EXPECT_NEAR(PandaTimeline::working(0.3).rightLift, 4.88765058832549, 1e-12);
    EXPECT_EQ(PandaTimeline::working(0.3).leftLift, 0);
    EXPECT_NEAR(typing.bob, 0.545185679232111, 1e-12);
}

TEST(PandaTimeline, TimesThatAreNotUsableCountAsTheStart) {
    for (double bad : {std::numeric_limits<double>::quiet_NaN(), -5.0, -std::numeric_limits<double>::infinity(),
                       std::numeric_limits<double>::infinity()}) {
        const PandaPose pose = PandaTimeline::at(PandaMood::done, bad);
        EXPECT_EQ(pose.offset, -125) << bad;
        EXPECT_TRUE(std::isfinite(pose.lift));
    }
    const PandaPose far = PandaTimeline::at(PandaMood::dance, 1e12);
    EXPECT_TRUE(std::isfinite(far.lean));
    EXPECT_TRUE(std::isfinite(far.armLeft));
}

TEST(PandaUniforms, SlotsStopAt43) {
    EXPECT_EQ(PandaUniforms::slot(43), U::armLen);
    EXPECT_EQ(PandaUniforms::slot(0), U::w);
    EXPECT_FALSE(PandaUniforms::slot(44));
    EXPECT_FALSE(PandaUniforms::slot(-1));
}

// Every aim is the best pose of the grid: no neighbouring pose points the paw closer.
TEST(PandaUniforms, TypingAimsComeFromTheSearch) {
    struct Case {
        PandaUniforms::Aim aim;
        double tx, ty;
        int side;
    };
    const Case cases[] = {{PandaUniforms::leftAim(), 0.2, -0.21, -1}, {PandaUniforms::rightAim(), -0.2, -0.21, 1}};
    for (const Case& c : cases) {
        const auto& a = c.aim;
        EXPECT_GE(a.raise, -60);
        EXPECT_LE(a.raise, 60);
        EXPECT_GE(a.forward, -30);
        EXPECT_LE(a.forward, 120);
        EXPECT_EQ(std::fmod(a.raise * 2, 1.0), 0);
        const auto again = PandaUniforms::aim(c.tx, c.ty, c.side);
        EXPECT_EQ(again.raise, a.raise);
        EXPECT_EQ(again.forward, a.forward);
    }
    // The two paws mirror each other.
    EXPECT_EQ(PandaUniforms::leftAim().raise, PandaUniforms::rightAim().raise);
    EXPECT_EQ(PandaUniforms::leftAim().forward, PandaUniforms::rightAim().forward);
    // Pointing a hanging arm (0.3 s, −1, 0.3) in and forward to the keys: raise it inward
    // (negative) and swing it forward.
    EXPECT_LT(PandaUniforms::leftAim().raise, 0);
    EXPECT_GT(PandaUniforms::leftAim().forward, 0);
}

void expectSlots(const U::Values& u, std::initializer_list<std::pair<U::Slot, double>> expected) {
    for (const auto& [slot, value] : expected)
        EXPECT_NEAR(u[std::size_t(slot)], value, 1e-5) << "slot " << int(slot);
}

TEST(PandaUniforms, BaseValuesAndTint) {
    const auto small = PandaUniforms::make(PandaMood::hello, 1, 71, PandaUniforms::defaultTint(), std::nullopt, 0);
    const auto large = PandaUniforms::make(PandaMood::hello, 1, 72, PandaUniforms::defaultTint(), std::nullopt, 0);
    const auto linear = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    expectSlots(small, {{U::w, 71}, {U::h, 71}, {U::aa, 4}, {U::focal, 3.6}, {U::blush, 1}, {U::time, 0}, {U::band, 0},
                        {U::tintR, linear(0.85)}, {U::tintG, linear(0.47)}, {U::tintB, linear(0.34)}});
    expectSlots(large, {{U::aa, 3}});
    for (int i = 44; i < 48; ++i)
        EXPECT_EQ(small[std::size_t(i)], 0);
    // Outside sRGB, or no colour at all: the default tint.
    for (const QColor& odd : {QColor::fromRgbF(1.4f, -0.2f, 0.5f), QColor()}) {
        const auto u = PandaUniforms::make(PandaMood::working, 1, 40, odd, std::nullopt, 0);
        expectSlots(u, {{U::tintR, linear(0.85)}, {U::tintG, linear(0.47)}, {U::tintB, linear(0.34)}});
    }
    const auto dim = PandaUniforms::make(PandaMood::working, 1, 40, QColor::fromRgbF(0.02f, 0.5f, 1), std::nullopt, 0);
    EXPECT_NEAR(dim[U::tintR], 0.02f / 12.92, 1e-6);
    EXPECT_NEAR(dim[U::tintB], 1, 1e-6);
}

TEST(PandaUniforms, TalkPoses) {
    const double t = 1.3, level = 0.5;
    const auto speaking = PandaUniforms::make(PandaMood::dance, t, 80, PandaUniforms::defaultTint(), PandaTalk::speaking, level);
    expectSlots(speaking, {{U::pitch, 0.1}, {U::dist, 6.9}, {U::targetY, 1.85}, {U::pop, 1},
                           {U::squash, -0.018 * std::sin(2.6 * t)}, {U::mouth, 0.6},
                           {U::headPitch, rad(5 * level * std::sin(6.5 * t) - 2)}, {U::headRoll, rad(4 * std::sin(2.2 * t))},
                           {U::headYaw, rad(6 * std::sin(1.4 * t))}, {U::armL, rad(3 + 36 * level * (1 + std::sin(3.1 * t)))},
                           {U::armR, rad(3)}, {U::lift, 2.2 * level / 28}, {U::roll, rad(2 * std::sin(2.2 * t))},
                           {U::earL, rad(1.5 * std::sin(1.3 * t))}, {U::earR, rad(1.5 * std::sin(1.3 * t))},
                           {U::work, 0}, {U::runX, 0}});
    const auto listening = PandaUniforms::make(PandaMood::working, t, 80, PandaUniforms::defaultTint(), PandaTalk::listening, level);
    expectSlots(listening, {{U::headRoll, rad(-(9 + 2 * std::sin(1.6 * t) + 5 * level))}, {U::headYaw, rad(8)},
                            {U::headPitch, rad(4 + 4 * level)}, {U::lookX, 0.25}, {U::lookY, 0.1},
                            {U::earL, rad(1.5 * std::sin(1.3 * t) + 6 * level * std::sin(11 * t))},
                            {U::earR, rad(12 * level * std::sin(11 * t))}, {U::roll, rad(-(2 + 3 * level))},
                            {U::armL, rad(3)}, {U::armR, rad(3)}, {U::lift, 1.5 * level / 28},
                            // a talk together with working: the talk pose, no laptop
                            {U::work, 0}, {U::armLen, 0}, {U::legL, 0}});
    // The mouth: closed below 0.06; the pop-in whatever the mood; a blink half way through.
    EXPECT_EQ(PandaUniforms::make(PandaMood::done, 0.2, 80, {}, PandaTalk::speaking, 0.05)[U::mouth], 0);
    EXPECT_NEAR(PandaUniforms::make(PandaMood::done, 0.2, 80, {}, PandaTalk::speaking, 0)[U::pop],
                0.55 + 0.53 * std::sin(0.62 * kPi * 0.2 / 0.45), 1e-6);
    EXPECT_NEAR(PandaUniforms::make(PandaMood::done, 3.535, 80, {}, PandaTalk::listening, 0)[U::eyeOpen], 0, 1e-5);
    // Levels outside 0…1 or not numbers.
    EXPECT_EQ(PandaUniforms::make(PandaMood::done, 1, 80, {}, PandaTalk::speaking, 7)[U::mouth], 1);
    EXPECT_EQ(PandaUniforms::make(PandaMood::done, 1, 80, {}, PandaTalk::speaking, std::nan(""))[U::mouth], 0);
}

TEST(PandaUniforms, WorkingPose) {
    const double t = 0.1;
    const auto u = PandaUniforms::make(PandaMood::working, t, 104, PandaUniforms::defaultTint(), std::nullopt, 0);
    const auto& left = PandaUniforms::leftAim();
    const auto& right = PandaUniforms::rightAim();
    expectSlots(u, {{U::yaw, 0.35}, {U::pitch, 0.32}, {U::dist, 6.2}, {U::targetY, 1.55}, {U::work, 1}, {U::lift, -0.25},
                    {U::legL, 1.43117}, {U::legR, 1.43117}, {U::armLen, 0.72}, {U::armL, rad(left.raise)},
                    {U::armR, rad(right.raise)}, {U::armFL, rad(left.forward + 9 * std::sin(15 * t))},
                    {U::armFR, rad(right.forward)}, {U::headPitch, rad(12 + 2 * std::sin(4 * t))}, {U::lookY, -0.6},
                    {U::earL, rad(1.5 * std::sin(t))}, {U::eyeOpen, 1}});
    EXPECT_NEAR(PandaUniforms::make(PandaMood::working, 3.93, 104, {}, std::nullopt, 0)[U::eyeOpen], 0, 1e-5);
}

TEST(PandaUniforms, MoodPoses) {
    const auto running = PandaUniforms::make(PandaMood::done, 0.3, 104, {}, std::nullopt, 0);
    const double offset = -125 * std::pow(1 - 0.3 / 0.7, 3);
    const double swing = 32 * std::sin(9.0);
    expectSlots(running, {{U::pitch, 0.12}, {U::dist, 7.5}, {U::targetY, 1.75}, {U::runX, offset / 28},
                          {U::lift, 4 * std::abs(std::sin(4.5)) / 28}, {U::roll, rad(-9)}, {U::bodyYaw, rad(70)},
                          {U::legL, rad(swing)}, {U::legR, rad(-swing)}, {U::armFL, rad(swing)}, {U::armFR, rad(-swing)},
                          {U::armL, rad((34 - 36) * 1.2 + 3)}, {U::headRoll, rad(4)}, {U::earL, rad(7 * std::sin(9.0))},
                          {U::pop, 1}, {U::squash, 1 - (1 + 0.018 * std::sin(0.78))}});
    expectSlots(PandaUniforms::make(PandaMood::done, 0.7, 104, {}, std::nullopt, 0),
                {{U::bodyYaw, rad(35)}, {U::mouth, 1}, {U::armL, rad((128 - 36) * 1.2 + 3)}, {U::armFL, 0}});
    expectSlots(PandaUniforms::make(PandaMood::limit, 0.7, 104, {}, std::nullopt, 0), {{U::armL, rad(3)}, {U::armR, rad(3)}});
    expectSlots(PandaUniforms::make(PandaMood::done, 1.0, 104, {}, std::nullopt, 0), {{U::bodyYaw, 0}});
    const double s = 0.3, cheer = 128 + 10 * std::sin(14 * s);
    expectSlots(PandaUniforms::make(PandaMood::done, 0.7 + s, 104, {}, std::nullopt, 0),
                {{U::armL, rad((cheer - 36) * 1.2 + 3)}, {U::armR, rad((cheer - 36) * 1.2 + 3)},
                 {U::happy, 12 * std::sin(7.2 * s) > 4 ? 1 : 0}});
    expectSlots(PandaUniforms::make(PandaMood::ask, 1.0, 104, {}, std::nullopt, 0),
                {{U::headRoll, rad(-7)}, {U::headYaw, rad(10)}, {U::lookX, 0.35}, {U::bodyYaw, 0},
                 {U::armR, rad((std::abs(18 * std::sin(9.5 * 0.3) - 122) - 36) * 1.2 + 3)}});
    expectSlots(PandaUniforms::make(PandaMood::limit, 1.0, 104, {}, std::nullopt, 0),
                {{U::tired, 1}, {U::sad, 1}, {U::headRoll, rad(9)}, {U::roll, rad(6)}});
    expectSlots(PandaUniforms::make(PandaMood::sleepy, 0.2, 104, {}, std::nullopt, 0),
                {{U::sleepy, 1}, {U::armL, rad(-8)}, {U::armR, rad(-8)}, {U::bodyYaw, 0},
                 {U::pop, 0.55 + 0.53 * std::sin(0.62 * kPi * 0.2 / 0.45)}});
}

} // namespace
