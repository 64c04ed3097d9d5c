// SPDX-License-Identifier: MIT
#include "platform/ScreenSpace.h"

#include "host/MemoryScreens.h"
#include "platform/PlatformHosts.h"

#include <gtest/gtest.h>

using namespace pelmora;

namespace {

ScreenInfo screen(const char* name, Rect frame) { return ScreenInfo{name, frame, 0, std::nullopt}; }

class ScreenSpaceTest : public ::testing::Test {
protected:
    ScreenSpaceTest() : hosts(PlatformHosts{nullptr, &screens}) {}
    MemoryScreens screens;
    ScopedPlatformHosts hosts;
};

TEST_F(ScreenSpaceTest, FlipsOnThePrimaryHeightAndBack) {
    screens.list = {screen("main", Rect(0, 0, 1440, 900)), screen("side", Rect(1440, -200, 1920, 1200))};
    EXPECT_EQ(ScreenSpace::primaryHeight(), 900);
    const Rect r(100, 50, 300, 200);
    EXPECT_EQ(ScreenSpace::toAX(r), Rect(100, 650, 300, 200));
    EXPECT_EQ(ScreenSpace::toAppKit(ScreenSpace::toAX(r)), r);
    EXPECT_EQ(ScreenSpace::toAX(Point{5, 900}), (Point{5, 0}));
    EXPECT_EQ(ScreenSpace::toAppKit(ScreenSpace::toAX(Point{7, 3})), (Point{7, 3}));

    screens.list.clear();
    EXPECT_EQ(ScreenSpace::primaryHeight(), 0);
    EXPECT_EQ(ScreenSpace::toAX(Point{4, 9}), (Point{4, -9}));
    EXPECT_EQ(ScreenSpace::toAX(r), Rect(100, -250, 300, 200));
}

TEST_F(ScreenSpaceTest, ScreenOfARectangleTakesTheLargestOverlapEarlierOnTies) {
    screens.list = {screen("A", Rect(0, 0, 1000, 1000)), screen("B", Rect(1000, 0, 1000, 1000))};
    // Top-left convention rectangles; the primary is 1000 high so y flips to 1000 - maxY.
    EXPECT_EQ(ScreenSpace::screen(Rect(5000, 5000, 10, 10)).name, "A") << "meets no screen";
    EXPECT_EQ(ScreenSpace::screen(Rect(900, 0, 200, 100)).name, "A") << "equal overlap";
    EXPECT_EQ(ScreenSpace::screen(Rect(899, 0, 200, 100)).name, "A");
    EXPECT_EQ(ScreenSpace::screen(Rect(901, 0, 200, 100)).name, "B");
    screens.list.clear();
    EXPECT_EQ(ScreenSpace::screen(Rect(0, 0, 10, 10)), ScreenInfo{}) << "no screen: the empty stand-in";
}

TEST_F(ScreenSpaceTest, MouseScreenUsesTheUnflippedPointerTestThenMainThenFirst) {
    screens.list = {screen("A", Rect(0, 0, 100, 100)), screen("B", Rect(0, 100, 100, 100))};
    const std::vector<std::pair<Point, std::string>> cases{
        {{50, 50}, "A"}, {{50, 100}, "A"}, {{50, 101}, "B"}, {{0, 0}, "A"}, {{50, 200}, "B"},
    };
    for (const auto& [where, name] : cases) {
        screens.mouse = where;
        EXPECT_EQ(ScreenSpace::mouseScreen().name, name) << where.x << "," << where.y;
    }
    EXPECT_FALSE(ScreenSpace::mouseInRect(Point{100, 50}, Rect(0, 0, 100, 100)));
    EXPECT_FALSE(ScreenSpace::mouseInRect(Point{50, 0}, Rect(0, 0, 100, 100)));
    screens.mouse = Point{500, 500};
    screens.main = 1;
    EXPECT_EQ(ScreenSpace::mouseScreen().name, "B");
    screens.main.reset();
    EXPECT_EQ(ScreenSpace::mouseScreen().name, "A");
    screens.list.clear();
    EXPECT_EQ(ScreenSpace::mouseScreen(), ScreenInfo{});
}

TEST_F(ScreenSpaceTest, NotchScreenNeedsInsetAndAuxiliaryArea) {
    screens.list = {screen("plain", Rect(0, 0, 10, 10)), screen("inset only", Rect(10, 0, 10, 10))};
    screens.list[1].safeAreaTop = 32;
    EXPECT_FALSE(ScreenSpace::notchScreen());
    screens.list.push_back(screen("notch", Rect(20, 0, 10, 10)));
    screens.list[2].safeAreaTop = 32;
    screens.list[2].auxiliaryTopLeft = Rect(20, 0, 4, 1);
    ASSERT_TRUE(ScreenSpace::notchScreen());
    EXPECT_EQ(ScreenSpace::notchScreen()->name, "notch");
}

} // namespace
