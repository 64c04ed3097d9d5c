// SPDX-License-Identifier: MIT
// The radial menu's slices, its placing on the screen and its gestures, on virtual time.
#include "commands/RadialMenu.h"

#include "host/ManualRunLoop.h"
#include "host/MemoryScreens.h"
#include "platform/PlatformHosts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <numbers>

using namespace pelmora;
using namespace std::chrono_literals;

namespace {

ScreenInfo radialScreen(const char* name, Rect frame) {
    ScreenInfo screen;
    screen.name = name;
    screen.frame = frame;
    return screen;
}

struct SliceCase {
    double dx, dy;
    std::size_t n;
    std::optional<std::size_t> expected;
};

TEST(RadialGeometry, TheSliceUnderThePointer) {
    const double s60 = std::sin(std::numbers::pi / 3) * 50;
    const std::vector<SliceCase> cases{
        {0, 50, 8, 0},             // straight up
        {-1, 50, 8, 0},            // a hair left of up is still the first slice
        {50, 0, 4, 1},             // right
        {0, -50, 4, 2},            // down
        {-50, 0, 4, 3},            // left
        {50, 50, 4, 1},            // on the border of 0 and 1: the later, clockwise one
        {50, 0, 2, 1},             // on the border of two halves, going clockwise
        {-50, 0, 2, 0},            // the border that wraps round to the first
        {s60 * 2, -50, 3, 1},      // three slices 120° apart
        {-s60 * 2, -50, 3, 2},
        {36, 0, 8, std::nullopt},  // the dead zone's edge lights nothing
        {0, -36, 8, std::nullopt},
        {36.01, 0, 4, 1},
        {0, 0, 8, std::nullopt},
        {0, 50, 0, std::nullopt},  // no slices
        {std::numeric_limits<double>::quiet_NaN(), 50, 8, std::nullopt},
        {std::numeric_limits<double>::infinity(), 0, 8, std::nullopt},
    };
    for (const SliceCase& c : cases)
        EXPECT_EQ(RadialGeometry::slice(c.dx, c.dy, c.n), c.expected) << c.dx << ", " << c.dy << " of " << c.n;
}

TEST(RadialGeometry, ThePieStaysWholeOnItsScreen) {
    const Rect screen(0, 0, 1440, 900);
    const Rect right(1440, -100, 1920, 1080);
    struct Case {
        Point at;
        Rect screen;
        Point expected;
    } cases[] = {
        {{700, 400}, screen, {700, 400}},
        {{0, 0}, screen, {180, 180}},           // bottom-left corner
        {{1440, 900}, screen, {1260, 720}},     // top-right corner
        {{100, 850}, screen, {180, 720}},
        {{1500, -100}, right, {1620, 80}},      // a screen below and right of the primary
    };
    for (const Case& c : cases) {
        const Point centre = RadialGeometry::clampCenter(c.at, c.screen);
        EXPECT_EQ(centre, c.expected) << c.at.x << ", " << c.at.y;
    }
}

TEST(RadialGeometry, SlicesSitOnACircleFromStraightUp) {
    const Point first = RadialGeometry::sliceOffset(0, 3);
    EXPECT_NEAR(first.x, 0, 1e-9);
    EXPECT_NEAR(first.y, -118, 1e-9);
    const Point second = RadialGeometry::sliceOffset(1, 3);
    EXPECT_NEAR(second.x, std::sin(2 * std::numbers::pi / 3) * 118, 1e-9);
    EXPECT_NEAR(second.y, 59, 1e-9);
}

class RadialMenuTest : public ::testing::Test {
protected:
    RadialMenuTest() : hosts(PlatformHosts{.screens = &screens}) {
        screens.list = {radialScreen("primary", Rect(0, 0, 1440, 900)), radialScreen("right", Rect(1440, 0, 1280, 800))};
        screens.main = 0;
        screens.mouse = Point{700, 450};
        RadialMenu::Hooks hooks;
        hooks.favorites = [this] { return favorites; };
        hooks.lookup = [this](const std::string& id) -> std::optional<ActionDefinition> {
            if (id.starts_with("unknown"))
                return std::nullopt;
            return ActionDefinition::instant(id, PhraseValue{id.c_str(), id.c_str(), id.c_str(), id.c_str()}, "star",
                                             [this, id] { runs.push_back(id); });
        };
        hooks.show = [this](Point centre) { shown.push_back(centre); };
        hooks.hide = [this] { ++hides; };
        hooks.watch = [this](bool on) { watching = on; };
        menu = std::make_unique<RadialMenu>(loop, std::move(hooks));
    }

    // Moves the pointer by (dx, dy) from the pie's centre and tells the menu.
    void point(double dx, double dy) {
        screens.mouse = Point{menu->center().x + dx, menu->center().y + dy};
        menu->track();
    }

    ManualRunLoop loop;
    MemoryScreens screens;
    ScopedPlatformHosts hosts;
    std::vector<std::string> favorites{"a", "b", "c", "d"};
    std::vector<std::string> runs;
    std::vector<Point> shown;
    int hides = 0;
    bool watching = false;
    std::unique_ptr<RadialMenu> menu;
};

TEST_F(RadialMenuTest, HoldPointAndLetGoRunsTheSliceOnceAfterTheClose) {
    menu->press();
    ASSERT_TRUE(menu->isOpen());
    EXPECT_TRUE(watching);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], (Point{700, 450}));
    EXPECT_TRUE(menu->state().shown());
    loop.advance(500ms);
    point(60, 0); // right: the second of four
    EXPECT_EQ(menu->state().highlighted(), 1u);
    menu->release();
    EXPECT_FALSE(menu->isOpen());
    EXPECT_FALSE(watching);
    EXPECT_FALSE(menu->state().shown());
    loop.advance(59ms);
    EXPECT_TRUE(runs.empty());
    loop.advance(1ms);
    EXPECT_EQ(runs, std::vector<std::string>{"b"});
    EXPECT_EQ(hides, 0);
    loop.advance(70ms);
    EXPECT_EQ(hides, 1);
    loop.advance(1s);
    EXPECT_EQ(runs.size(), 1u);
}

TEST_F(RadialMenuTest, ATapKeepsThePieOpenUntilTheTriggerComesAgain) {
    menu->press();
    loop.advance(200ms);
    menu->release();
    ASSERT_TRUE(menu->isOpen());
    EXPECT_TRUE(menu->isSticky());
    point(0, -80); // down: the third
    point(0, 10);  // back into the dead zone
    EXPECT_EQ(menu->state().highlighted(), std::nullopt);
    point(-80, 0);
    menu->press();
    EXPECT_FALSE(menu->isOpen());
    loop.advance(1s);
    EXPECT_EQ(runs, std::vector<std::string>{"d"});

    // Pressed again with the pointer in the dead zone, it only closes.
    menu->press();
    loop.advance(100ms);
    menu->release();
    ASSERT_TRUE(menu->isSticky());
    menu->press();
    EXPECT_FALSE(menu->isOpen());
    loop.advance(1s);
    EXPECT_EQ(runs.size(), 1u);
    // The release of that press finds the pie closed.
    menu->release();
    EXPECT_FALSE(menu->isOpen());
}

TEST_F(RadialMenuTest, HoldingWithoutPointingClosesWithoutRunning) {
    menu->press();
    loop.advance(1s);
    menu->release();
    EXPECT_FALSE(menu->isOpen());
    loop.advance(1s);
    EXPECT_TRUE(runs.empty());
    EXPECT_EQ(hides, 1);
}

TEST_F(RadialMenuTest, ClicksElsewhereAndEscape) {
    // Held (not sticky), a click elsewhere changes nothing.
    menu->press();
    point(0, 80);
    menu->clickedElsewhere();
    EXPECT_TRUE(menu->isOpen());
    menu->keyDown(0); // any other key goes to its program
    EXPECT_TRUE(menu->isOpen());
    menu->keyDown(53);
    EXPECT_FALSE(menu->isOpen());
    menu->release(); // the trigger's release comes after Escape
    loop.advance(1s);
    EXPECT_TRUE(runs.empty());

    // Sticky, a click elsewhere runs what is lit.
    menu->press();
    menu->release();
    ASSERT_TRUE(menu->isSticky());
    point(0, 80);
    menu->clickedElsewhere();
    EXPECT_FALSE(menu->isOpen());
    loop.advance(1s);
    EXPECT_EQ(runs, std::vector<std::string>{"a"});

    // Sticky with nothing lit, it only closes.
    menu->press();
    menu->release();
    menu->clickedElsewhere();
    EXPECT_FALSE(menu->isOpen());
    loop.advance(1s);
    EXPECT_EQ(runs.size(), 1u);
}

TEST_F(RadialMenuTest, AClickOnASliceRunsIt) {
    menu->press();
    menu->release();
    menu->pick(2);
    EXPECT_FALSE(menu->isOpen());
    menu->pick(1); // a second click on the closing pie does nothing
    loop.advance(1s);
    EXPECT_EQ(runs, std::vector<std::string>{"c"});
}

TEST_F(RadialMenuTest, FavouritesMakeTheSlices) {
    struct Case {
        std::vector<std::string> favorites;
        std::vector<std::string> slices;
    } cases[] = {
        {{}, {}},
        {{"unknown.1", "unknown.2"}, {}},
        {{"unknown.1", "a", "unknown.2", "b"}, {"a", "b"}},
        {{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}, {"1", "2", "3", "4", "5", "6", "7", "8"}},
    };
    for (const Case& c : cases) {
        favorites = c.favorites;
        shown.clear();
        menu->press();
        std::vector<std::string> slices;
        for (const ActionDefinition& action : menu->state().actions())
            slices.push_back(action.id);
        if (c.slices.empty()) {
            // Nothing to offer: the trigger does nothing.
            EXPECT_FALSE(menu->isOpen());
            EXPECT_TRUE(shown.empty());
            EXPECT_FALSE(watching);
            continue;
        }
        EXPECT_EQ(slices, c.slices);
        menu->close(false);
        loop.advance(1s);
    }
}

TEST_F(RadialMenuTest, NearAnEdgeThePieMovesOntoTheScreenUnderThePointer) {
    struct Case {
        Point pointer;
        Point centre;
    } cases[] = {
        {{5, 5}, {180, 180}},
        {{1439, 899}, {1260, 720}},
        {{1450, 790}, {1620, 620}},   // on the second screen, near its top
        {{5000, 5000}, {1260, 720}},  // on no screen: the main screen keeps it
    };
    for (const Case& c : cases) {
        screens.mouse = c.pointer;
        menu->press();
        EXPECT_EQ(menu->center(), c.centre) << c.pointer.x << ", " << c.pointer.y;
        menu->close(false);
        loop.advance(1s);
    }
}

TEST_F(RadialMenuTest, OpenedAgainBeforeTheWindowWentItStays) {
    menu->press();
    menu->keyDown(53);
    loop.advance(100ms);
    menu->press();
    loop.advance(1s);
    EXPECT_TRUE(menu->isOpen());
    EXPECT_EQ(hides, 0);
}

TEST_F(RadialMenuTest, RepeatsOfAHeldTriggerAndALostRelease) {
    menu->press();
    point(80, 0);
    // A repeat while held, and a press whose release never came, change nothing.
    menu->press();
    menu->press();
    EXPECT_TRUE(menu->isOpen());
    EXPECT_FALSE(menu->isSticky());
    // Escape still closes it, and the trigger opens it afresh.
    menu->keyDown(53);
    EXPECT_FALSE(menu->isOpen());
    menu->press();
    EXPECT_TRUE(menu->isOpen());
    EXPECT_EQ(menu->state().highlighted(), std::nullopt);
    loop.advance(1s);
    EXPECT_TRUE(runs.empty());
}

TEST_F(RadialMenuTest, ScreensChangingWhileOpenKeepTheCentre) {
    menu->press();
    const Point centre = menu->center();
    screens.list = {radialScreen("other", Rect(0, 0, 800, 600))};
    screens.mouse.reset();
    menu->track(); // a pointer that cannot be read changes nothing
    EXPECT_EQ(menu->state().highlighted(), std::nullopt);
    point(0, 90);
    EXPECT_EQ(menu->center(), centre);
    EXPECT_EQ(menu->state().highlighted(), 0u);
    menu->release();
    loop.advance(1s);
    EXPECT_EQ(runs, std::vector<std::string>{"a"});
}

} // namespace
