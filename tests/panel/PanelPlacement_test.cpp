// SPDX-License-Identifier: MIT
// The remembered size and corner, and the panel's geometry rules.
#include "panel/PanelPlacement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace pelmora;

namespace {

TEST(PanelPlacement, StoredSizesAreClampedAndBadOnesReadAsTheDefault) {
    struct Case {
        std::optional<DefaultsValue> width, height;
        Size expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt, {400, 656}},
        {300.0, 400.0, {400, 520}},
        {2000.0, 2000.0, {640, 1120}},
        {0.0, 700.0, {400, 656}},
        {-5.0, 700.0, {400, 656}},
        {500.0, std::nullopt, {400, 656}},
        {std::int64_t(500), std::int64_t(700), {500, 700}},
        {nan, 700.0, {400, 656}},
        {std::numeric_limits<double>::infinity(), 700.0, {400, 656}},
        {std::string("500"), 700.0, {400, 656}},
        {1e308, 1e308, {640, 1120}},
    };
    for (const auto& c : cases) {
        MemoryDefaults store;
        if (c.width)
            store.set("panelWidth", *c.width);
        if (c.height)
            store.set("panelHeight", *c.height);
        EXPECT_EQ(PanelPlacement::size(store), c.expected);
    }
}

TEST(PanelPlacement, TheCornerIsAbsentUntilStoredAndForgettingRemovesBothKeys) {
    MemoryDefaults store;
    EXPECT_FALSE(PanelPlacement::topLeft(store));
    PanelPlacement::setTopLeft(store, Point{120, 40});
    EXPECT_EQ(PanelPlacement::topLeft(store), (Point{120, 40}));
    EXPECT_EQ(store.real("panelTop"), 40);
    PanelPlacement::setTopLeft(store, std::nullopt);
    EXPECT_FALSE(store.contains("panelLeft"));
    EXPECT_FALSE(store.contains("panelTop"));
    store.set("panelLeft", std::string("left"));
    EXPECT_FALSE(PanelPlacement::topLeft(store));
}

TEST(PanelGeometry, HomeHangsUnderTheIconCentredAndEightFromTheSides) {
    const Rect screen(0, 0, 1920, 1080);
    const Rect visible(0, 28, 1920, 1052);
    EXPECT_EQ(PanelGeometry::homeFrame({400, 656}, Rect(1000, 2, 24, 24), visible, visible),
              Rect(812, 32, 400, 656));
    // Near the right edge the panel keeps 8 from it.
    EXPECT_EQ(PanelGeometry::homeFrame({400, 656}, Rect(1900, 2, 24, 24), visible, visible).maxX(), 1912);
    // A tray at the bottom: the panel stands above it.
    const Rect bottomVisible(0, 0, 1920, 1040);
    const Rect lower = PanelGeometry::homeFrame({400, 656}, Rect(1000, 1050, 24, 24), bottomVisible, bottomVisible);
    EXPECT_EQ(lower.maxY(), 1050 - 6);
    (void)screen;
}

TEST(PanelGeometry, HomeStaysOutOfATopPanelsStripWhateverTheIconSays) {
    // A 30-point top panel holds the tray; an icon whose bottom is above the strip's (22 + 6 < 30)
    // must not hang the panel over it.
    const Rect visible(0, 30, 1600, 970);
    EXPECT_EQ(PanelGeometry::homeFrame({400, 656}, Rect(1570, 0, 22, 22), visible, visible).minY(), 30);
    EXPECT_EQ(PanelGeometry::homeFrame({400, 656}, Rect(0, 0, 22, 22), visible, visible).minY(), 30);
    // One lower down hangs 6 under it as before.
    EXPECT_EQ(PanelGeometry::homeFrame({400, 656}, Rect(1570, 4, 26, 26), visible, visible).minY(), 36);
}

TEST(PanelGeometry, WithoutAnIconHomeIsTheTopRightCornerOrAStandInScreen) {
    EXPECT_EQ(PanelGeometry::homeFrame({400, 656}, std::nullopt, std::nullopt, Rect(0, 0, 1280, 800)),
              Rect(868, 10, 400, 656));
    EXPECT_EQ(PanelGeometry::homeFrame({400, 656}, std::nullopt, std::nullopt, std::nullopt),
              Rect(1028, 10, 400, 656));
}

TEST(PanelGeometry, ARememberedCornerIsClampedIntoItsScreenOrIgnoredOffEveryScreen) {
    const Rect home(10, 10, 400, 656);
    const std::vector<Rect> areas = {Rect(0, 0, 1280, 800), Rect(1280, 0, 1024, 768)};
    EXPECT_EQ(PanelGeometry::targetFrame({400, 656}, Point{100, 50}, areas, home), Rect(100, 50, 400, 656));
    EXPECT_EQ(PanelGeometry::targetFrame({400, 656}, Point{1100, 500}, areas, home), Rect(880, 144, 400, 656));
    EXPECT_EQ(PanelGeometry::targetFrame({400, 656}, Point{5000, 5000}, areas, home), home) << "a detached screen";
    EXPECT_EQ(PanelGeometry::targetFrame({400, 656}, std::nullopt, areas, home), home);
    // A screen lower than the panel: the top edge wins.
    EXPECT_EQ(PanelGeometry::targetFrame({400, 656}, Point{10, 10}, {Rect(0, 0, 800, 600)}, home).minY(), 0);
    EXPECT_EQ(PanelGeometry::targetFrame({400, 656}, Point{10, 10}, {}, home), home) << "no screens";
}

TEST(PanelGeometry, ResizingClampsAndKeepsTheTopLeftCorner) {
    const Rect current(100, 50, 400, 656);
    const Rect visible(0, 0, 1280, 800);
    EXPECT_EQ(PanelGeometry::resized(current, {450, 700}, visible), Rect(100, 50, 450, 700));
    EXPECT_EQ(PanelGeometry::resized(current, {300, 100}, visible), Rect(100, 50, 400, 520));
    EXPECT_EQ(PanelGeometry::resized(current, {5000, 5000}, visible), Rect(100, 50, 640, 800 - 50 - 8))
        << "stops 8 above the bottom of the visible area";
    EXPECT_EQ(PanelGeometry::resized(current, {5000, 5000}, Rect(0, 0, 3000, 3000)), Rect(100, 50, 640, 1120));
    EXPECT_EQ(PanelGeometry::resized(current, {std::nan(""), -1}, visible), Rect(100, 50, 400, 520));
}

TEST(PanelGeometry, ADropWithinFortyFourOfHomeSnapsBack) {
    EXPECT_TRUE(PanelGeometry::snapsBack({100, 100}, {130, 130}));
    EXPECT_FALSE(PanelGeometry::snapsBack({100, 100}, {132, 132}));
}

} // namespace
