// SPDX-License-Identifier: MIT
#include "faceunlock/FaceEnrollment.h"

#include "FacePrints.h"

#include <gtest/gtest.h>

#include <limits>

using namespace pelmora;
using pelmora::test::axis;
using pelmora::test::printAt;

namespace {

// Prints at 0.9 from the first, each turned towards an axis of its own: none alike.
FacePrint distinct(int index) {
    return printAt(0.9f, 1 + index);
}

FaceEnrollment withNear(int count) {
    FaceEnrollment enrollment;
    EXPECT_TRUE(enrollment.add(axis(0), false, 0.4));
    for (int i = 1; i < count; ++i)
        EXPECT_TRUE(enrollment.add(distinct(i), false, 0.4)) << i;
    return enrollment;
}

} // namespace

TEST(FaceEnrollmentTest, PhasesAndTargets) {
    FaceEnrollment enrollment = withNear(12);
    EXPECT_TRUE(enrollment.nearDone());
    EXPECT_DOUBLE_EQ(enrollment.progress(), 0.75);
    EXPECT_FALSE(enrollment.add(distinct(20), false, 0.4)) << "a 13th near print";
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(enrollment.add(printAt(0.8f, 30 + i), true, 0.1)) << i;
    EXPECT_FALSE(enrollment.add(printAt(0.8f, 40), true, 0.1)) << "a 5th far print";
    EXPECT_TRUE(enrollment.complete());
    EXPECT_DOUBLE_EQ(enrollment.progress(), 1.0);
    EXPECT_EQ(enrollment.far, 4);
    EXPECT_EQ(enrollment.near(), 12);
}

TEST(FaceEnrollmentTest, RefusedPrints) {
    struct Case {
        const char* name;
        FacePrint print;
        bool far;
        bool taken;
    };
    const std::vector<Case> cases = {
        {"a far print before the near phase is done", distinct(3), true, false},
        {"another person", printAt(0.79f, 3), false, false},
        {"just the same person", printAt(0.8f, 3), false, true},
        {"a near copy of one taken", printAt(0.97f, 2), false, false},
        {"another length", FacePrint(128, 0.1f), false, false},
    };
    for (const auto& c : cases) {
        FaceEnrollment enrollment;
        ASSERT_TRUE(enrollment.add(axis(0), false, 0.4)) << "the first print is always taken";
        ASSERT_TRUE(enrollment.add(printAt(0.9f, 2), false, 0.4));
        EXPECT_EQ(enrollment.add(c.print, c.far, 0.4), c.taken) << c.name;
    }
    FaceEnrollment empty;
    EXPECT_FALSE(empty.add(FacePrint(64, 0.0f), false, 0.4)) << "an all-zero print starts nothing";
    EXPECT_FALSE(empty.add({std::numeric_limits<float>::quiet_NaN(), 1}, false, 0.4));
}

TEST(FaceEnrollmentTest, FarSizeFollowsTheNearSizes) {
    struct Case {
        std::vector<double> sizes;
        double expected;
    };
    for (const auto& c :
         std::vector<Case>{{{}, 0.15}, {{0.4, 0.3, 0.5}, 0.3}, {{0.12, 0.12, 0.12}, 0.15}}) {
        FaceEnrollment enrollment;
        enrollment.nearSizes = c.sizes;
        EXPECT_DOUBLE_EQ(enrollment.farSize(), c.expected);
    }
    FaceEnrollment sized;
    sized.add(axis(0), false, std::nullopt);
    sized.add(distinct(1), false, 0.4);
    EXPECT_EQ(sized.nearSizes, std::vector<double>{0.4});
}

TEST(FaceEnrollmentTest, FinishedByTheRulesInOrder) {
    struct Case {
        const char* name;
        int prints;
        double scanning, sinceNew;
        std::optional<double> far;
        bool finished;
    };
    const std::vector<Case> cases = {
        {"8 prints, 8.5 s without a new one", 8, 9, 8.5, std::nullopt, true},
        {"7 prints, 8.5 s without a new one", 7, 9, 8.5, std::nullopt, false},
        {"7 prints after 30 s", 7, 30.5, 8.5, std::nullopt, true},
        {"5 prints after 30 s", 5, 31, 20, std::nullopt, false},
        {"8 prints, 7 s without", 8, 20, 7, std::nullopt, false},
        {"12 near, 9 s without: the far phase waits 10 s", 12, 20, 9, 2.0, false},
        {"12 near, 10.5 s without", 12, 25, 10.5, 10.5, true},
        {"the far phase over 20 s", 12, 29, 1, 20.5, true},
    };
    for (const auto& c : cases) {
        FaceEnrollment enrollment = withNear(c.prints);
        EXPECT_EQ(enrollment.finished(c.scanning, c.sinceNew, c.far), c.finished) << c.name;
    }
    FaceEnrollment complete = withNear(12);
    for (int i = 0; i < 4; ++i)
        complete.add(printAt(0.8f, 30 + i), true, 0.1);
    EXPECT_TRUE(complete.finished(0, 0, 0.0));
}
