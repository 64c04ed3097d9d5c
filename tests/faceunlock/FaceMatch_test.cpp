// SPDX-License-Identifier: MIT
#include "faceunlock/FaceLearning.h"
#include "faceunlock/FaceMatch.h"

#include "FacePrints.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace pelmora;
using pelmora::test::axis;
using pelmora::test::printAt;

namespace {

FaceFrame near(const FacePrint& print, std::optional<double> eyes = 0.3) {
    return {print, eyes, 0.3};
}

} // namespace

TEST(FaceMatchTest, MakingItKeepsTheCountsInRange) {
    const std::vector<FacePrint> prints = {axis(0), axis(1)};
    EXPECT_EQ(FaceMatch(prints, std::nullopt, false, 0).needed, 1);
    EXPECT_EQ(FaceMatch(prints, std::nullopt, false, 3).enrolled, 2);
    EXPECT_EQ(FaceMatch(prints, 5, false, 3).enrolled, 2);
    EXPECT_EQ(FaceMatch(prints, -1, false, 3).enrolled, 0);
    EXPECT_EQ(FaceMatch(prints, 1, false, 3).enrolled, 1);
}

TEST(FaceMatchTest, FramesAreJudgedByTheThresholdAndTheLookingTest) {
    struct Case {
        const char* name;
        FaceFrame frame;
        int matched, unlike, notLooking;
    };
    const std::vector<Case> cases = {
        {"exactly the network's 0.363 is recognised", near(printAt(0.363f)), 1, 0, 0},
        {"0.3629 is unlike", near(printAt(0.3629f)), 0, 1, 0},
        {"a near face without eyes is not looking", near(axis(0), std::nullopt), 0, 0, 1},
        {"a near face with narrow eyes is not looking", near(axis(0), 0.11), 0, 0, 1},
        {"a far face without eyes is looking", {axis(0), std::nullopt, 0.08}, 1, 0, 0},
        {"a far face with nearly shut eyes is not", {axis(0), 0.07, 0.08}, 0, 0, 1},
        {"a frame without a print only feeds the eyes", {std::nullopt, 0.3, 0.3}, 0, 0, 0},
    };
    for (const auto& c : cases) {
        FaceMatch match({axis(0)}, std::nullopt, false, 3);
        match.add(c.frame);
        EXPECT_EQ(match.matched, c.matched) << c.name;
        EXPECT_EQ(match.unlike, c.unlike) << c.name;
        EXPECT_EQ(match.notLooking, c.notLooking) << c.name;
        EXPECT_EQ(match.seen, c.frame.print ? 1 : 0) << c.name;
    }
}

TEST(FaceMatchTest, TheEyesMustBeNearTheWidestOfTheScan) {
    FaceMatch match({axis(0)}, std::nullopt, false, 3);
    match.add({std::nullopt, 0.5, 0.3});
    match.add(near(axis(0), 0.29)); // below 0.6 x 0.5
    match.add(near(axis(0), 0.31));
    EXPECT_EQ(match.notLooking, 1);
    EXPECT_EQ(match.matched, 1);
    EXPECT_DOUBLE_EQ(match.widestEyes, 0.5);
}

TEST(FaceMatchTest, AcceptanceWaitsForTheBlinkWhenOneIsNeeded) {
    for (const bool needsBlink : {false, true}) {
        FaceMatch match({axis(0)}, std::nullopt, needsBlink, 3);
        for (int i = 0; i < 3; ++i)
            match.add(near(axis(0)));
        EXPECT_EQ(match.accepted(), !needsBlink);
        EXPECT_EQ(match.waitingForBlink(), needsBlink);
        match.add({std::nullopt, 0.1, 0.3});
        match.add({std::nullopt, 0.3, 0.3});
        EXPECT_TRUE(match.accepted());
        EXPECT_FALSE(match.waitingForBlink());
    }
}

TEST(FaceMatchTest, AStrangerNeedsFivePrintedFramesAndNoneRecognised) {
    FaceMatch match({axis(0)}, std::nullopt, false, 3);
    for (int i = 0; i < 4; ++i)
        match.add(near(axis(2)));
    EXPECT_FALSE(match.stranger());
    match.add({std::nullopt, 0.3, 0.3});
    EXPECT_FALSE(match.stranger());
    match.add(near(axis(2)));
    EXPECT_TRUE(match.stranger());

    FaceMatch known({axis(0)}, std::nullopt, false, 3);
    known.add(near(axis(0), std::nullopt)); // recognised, though not looking
    for (int i = 0; i < 5; ++i)
        known.add(near(axis(2)));
    EXPECT_FALSE(known.stranger());
    EXPECT_FLOAT_EQ(known.best, 1.0f);
}

TEST(FaceMatchTest, StrongPrintsMatchTheEnrolledOnesAndTheNewestSixStay) {
    // Learned print at axis 1: frames like it are matched but not strong.
    FaceMatch match({axis(0), axis(1)}, 1, false, 3);
    match.add(near(axis(1)));
    EXPECT_EQ(match.matched, 1);
    EXPECT_TRUE(match.strong.empty());
    for (int i = 0; i < 7; ++i)
        match.add(near(printAt(0.99f - 0.01f * static_cast<float>(i), 2)));
    ASSERT_EQ(match.strong.size(), 6u);
    EXPECT_FLOAT_EQ(match.strong.front()[0], 0.98f);
    EXPECT_FLOAT_EQ(match.strong.back()[0], 0.93f);

    FaceMatch none({axis(0)}, 0, false, 3);
    none.add(near(axis(0)));
    EXPECT_EQ(none.matched, 1);
    EXPECT_TRUE(none.strong.empty());
}

TEST(FaceMatchTest, TypicalSizeIsTheUpperMedian) {
    FaceMatch match({axis(0)}, std::nullopt, false, 3);
    EXPECT_EQ(match.typicalSize(), 0);
    for (const double size : {0.3, 0.1, 0.2, 0.4})
        match.add({axis(0), 0.3, size});
    EXPECT_DOUBLE_EQ(match.typicalSize(), 0.3);
}

TEST(FaceLearningTest, KeepsTheNewestTwoThatAreNew) {
    const std::vector<FacePrint> enrolled = {axis(0)};
    struct Case {
        const char* name;
        std::vector<FacePrint> learned, strong;
        std::vector<FacePrint> expected;
    };
    // Two prints 0.96 alike, both below 0.95 against the enrolled one.
    const FacePrint older = printAt(0.9f, 1);
    FacePrint newer(64, 0.0f);
    newer[0] = 0.9f;
    newer[1] = 0.15f / older[1]; // 0.81 + older[1] x newer[1] = 0.96
    newer[2] = std::sqrt(1.0f - 0.81f - newer[1] * newer[1]);
    const std::vector<Case> cases = {
        {"only the newer of two alike", {}, {older, newer}, {newer}},
        {"a near copy of the enrolled print adds nothing", {}, {printAt(0.99f)}, {}},
        {"only the last two strong prints",
         {},
         {printAt(0.5f, 3), printAt(0.5f, 4), printAt(0.5f, 5)},
         {printAt(0.5f, 5), printAt(0.5f, 4)}},
        {"a near copy of a learned print adds nothing",
         {printAt(0.5f, 6)},
         {printAt(0.5f, 6)},
         {printAt(0.5f, 6)}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FaceLearning::learn(c.learned, c.strong, enrolled), c.expected) << c.name;
}

TEST(FaceLearningTest, TheNewestSixteenRemain) {
    std::vector<FacePrint> learned;
    for (int i = 1; i <= 16; ++i)
        learned.push_back(axis(i));
    const auto result = FaceLearning::learn(learned, {axis(40)}, {axis(0)});
    ASSERT_EQ(result.size(), 16u);
    EXPECT_EQ(result.front(), axis(2));
    EXPECT_EQ(result.back(), axis(40));
}
