// SPDX-License-Identifier: MIT
#include "faceunlock/FaceMath.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace pelmora;

namespace {

std::vector<FacePoint> box(double width, double height) {
    return {{0.2, 0.5},
            {0.2 + width, 0.5},
            {0.2 + width / 2, 0.5 - height / 2},
            {0.2 + width / 2, 0.5 + height / 2}};
}

} // namespace

TEST(FaceMathTest, EyeOpennessIsTheMeanRatioOfTheEyesThatCanBeMeasured) {
    struct Case {
        const char* name;
        std::vector<std::optional<std::vector<FacePoint>>> eyes;
        std::optional<double> expected;
    };
    const std::vector<FacePoint> three = {{0.1, 0.1}, {0.3, 0.2}, {0.2, 0.15}};
    const std::vector<FacePoint> upright = {{0.3, 0.1}, {0.3, 0.2}, {0.3, 0.15}, {0.3, 0.12}};
    const std::vector<Case> cases = {
        {"both eyes", {box(0.2, 0.06), box(0.2, 0.04)}, 0.25},
        {"one eye missing", {std::nullopt, box(0.1, 0.03)}, 0.3},
        {"three points are too few", {three, box(0.2, 0.05)}, 0.25},
        {"no width", {upright, box(0.2, 0.02)}, 0.1},
        {"nothing measurable", {three, upright}, std::nullopt},
        {"no eyes", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto openness = FaceMath::eyeOpenness(c.eyes);
        ASSERT_EQ(openness.has_value(), c.expected.has_value()) << c.name;
        if (c.expected) {
            EXPECT_NEAR(*openness, *c.expected, 1e-9) << c.name;
        }
    }
}

TEST(FaceMathTest, UnitScalesToLengthOneAndRefusesNothing) {
    const auto scaled = FaceMath::unit({3, 4});
    ASSERT_TRUE(scaled);
    EXPECT_THAT(*scaled, testing::ElementsAre(testing::FloatEq(0.6f), testing::FloatEq(0.8f)));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    for (const auto& bad : std::vector<std::vector<float>>{{}, {0, 0, 0}, {1, nan}, {infinity, 1}})
        EXPECT_FALSE(FaceMath::unit(bad)) << bad.size();
}

TEST(FaceMathTest, SimilarityAndBest) {
    const std::vector<float> a = {1, 0};
    const std::vector<float> b = {0.6f, 0.8f};
    EXPECT_FLOAT_EQ(FaceMath::similarity(a, b), 0.6f);
    EXPECT_FLOAT_EQ(
        FaceMath::similarity(std::vector<float>(128, 0.1f), std::vector<float>(64, 0.1f)), -1);
    EXPECT_FLOAT_EQ(FaceMath::similarity({}, {}), -1);
    // A print holding NaN matches nothing rather than slipping past every threshold.
    EXPECT_FLOAT_EQ(FaceMath::similarity({std::numeric_limits<float>::quiet_NaN(), 0}, a), -1);
    EXPECT_FLOAT_EQ(FaceMath::best(a, {}), -1);
    EXPECT_FLOAT_EQ(FaceMath::best(a, {{0, 1}, b, {1, 0, 0}}), 0.6f);
}

TEST(BlinkTrackerTest, FollowsTheOpenLevel) {
    struct Case {
        const char* name;
        std::vector<std::optional<double>> values;
        bool blinked;
    };
    const std::vector<std::optional<double>> open = {0.3, 0.3, 0.3};
    auto after = [&](std::vector<std::optional<double>> more) {
        auto all = open;
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    std::vector<std::optional<double>> thirteen(13, 0.1);
    thirteen.push_back(0.3);
    std::vector<std::optional<double>> twelve(12, 0.1);
    twelve.push_back(0.3);
    const std::vector<Case> cases = {
        {"closed twice, then open", after({0.15, 0.15, 0.3}), true},
        {"undecided, then open", after({0.2, 0.3}), false},
        {"thirteen closed frames are no blink", after(thirteen), false},
        {"twelve closed frames are one", after(twelve), true},
        {"no level in the first three frames", {0.3, 0.05, 0.3}, false},
        {"absent and zero values are ignored", after({0.15, std::nullopt, 0.0, -1.0, 0.3}), true},
        {"still closed", after({0.15, 0.15}), false},
    };
    for (const auto& c : cases) {
        BlinkTracker tracker;
        for (const auto& value : c.values)
            tracker.add(value);
        EXPECT_EQ(tracker.blinked, c.blinked) << c.name;
    }
}

TEST(BlinkTrackerTest, TheOpenLevelIsARunningMean) {
    BlinkTracker tracker;
    tracker.add(0.3);
    tracker.add(0.4);
    EXPECT_NEAR(tracker.open, 0.32, 1e-12);
    EXPECT_EQ(tracker.openFrames, 2);
    tracker.add(0.3);
    tracker.add(0.1);
    EXPECT_EQ(tracker.closedRun, 1);
    tracker.add(0.3);
    tracker.add(0.05); // once set, it stays
    EXPECT_TRUE(tracker.blinked);
}
