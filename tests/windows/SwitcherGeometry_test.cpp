// SPDX-License-Identifier: MIT
#include "windows/SwitcherModel.h"
#include "windows/SwitcherPanel.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace {

namespace G = SwitcherGeometry;

TEST(SwitcherGeometry, SelectAndStepWrapAtBothEnds) {
    struct Case {
        int steps, count, current, want;
    };
    const Case selects[] = {{1, 0, 4, 4}, {3, 1, 0, 0}, {-1, 1, 0, 0}, {1, 4, 0, 1}, {-1, 4, 0, 3},
                            {3, 3, 0, 0}, {7, 3, 0, 1}, {-5, 3, 0, 1}};
    for (const auto& c : selects)
        EXPECT_EQ(G::select(c.steps, c.count, c.current), c.want) << c.steps << " over " << c.count;
    const Case steps[] = {{1, 4, 3, 0}, {-1, 4, 0, 3}, {-5, 4, 2, 1}, {5, 4, 0, 1}, {1, 0, 2, 2}};
    for (const auto& c : steps)
        EXPECT_EQ(G::step(c.current, c.steps, c.count), c.want) << c.current << "+" << c.steps;
}

TEST(SwitcherGeometry, LayoutShrinksTilesForManyEntriesAndShortScreens) {
    struct Case {
        Size screen;
        int count;
        bool previews;
        Size tile;
        int columns;
    };
    const Case cases[] = {
        {{1440, 900}, 3, true, {228, 176}, 3},
        {{1440, 900}, 0, true, {228, 176}, 1},
        {{1440, 900}, 7, false, {136, 140}, 7},
        {{800, 900}, 7, true, {228, 176}, 7},    // seven or fewer stay in one row, however narrow
        {{800, 900}, 8, true, {201, 155}, 3},    // eight on a narrow screen: 2 columns, then too tall
        {{1440, 900}, 13, true, {187, 144}, 6},  // more than twelve: 0.82
        {{1440, 900}, 25, true, {150, 115}, 7},  // more than twenty-four: 0.82 x 0.8
        {{1440, 400}, 20, true, {112, 87}, 10},  // a short screen shrinks by 0.88 a step
        {{300, 200}, 30, false, {89, 92}, 2},    // stops once a tile is no wider than 90
    };
    for (const auto& c : cases) {
        const auto l = G::layout(c.screen, c.count, c.previews);
        EXPECT_EQ(l.tile, c.tile) << c.count << " on " << c.screen.width << "x" << c.screen.height;
        EXPECT_EQ(l.columns, c.columns) << c.count << " on " << c.screen.width << "x" << c.screen.height;
    }
}

TEST(SwitcherGeometry, PanelSizeAndFrame) {
    EXPECT_EQ(G::panelSize(false, 9, {228, 176}, 4, true), (Size{300, 120}));
    EXPECT_EQ(G::panelSize(true, 3, {228, 176}, 3, false), (Size{238 * 3 - 10 + 36, 176 + 36 + 26}));
    EXPECT_EQ(G::panelSize(true, 5, {228, 176}, 2, true), (Size{238 * 2 - 10 + 36, 186 * 3 - 10 + 36 + 26 + 30}));
    EXPECT_EQ(G::panelSize(true, 0, {136, 140}, 1, false), (Size{300, 140 + 36 + 26}));
    EXPECT_EQ(G::panelSize(true, 1, {90, 40}, 1, false), (Size{300, 120}));
    const Rect frame = G::panelFrame(Rect(0, 100, 1000, 800), Size{300, 200});
    EXPECT_EQ(frame, Rect(350, 100 + 400 - 100 + 32, 300, 200));
}

TEST(SwitcherGeometry, ThePanelCentresOnTheWorkAreaOfTheScreenUnderThePointer) {
    // Qt's coordinates: a 1440 x 900 primary with a 32-point top bar, a 1920 x 1080 screen to its
    // right with a 64-point dock at its bottom, and a 1280 x 1024 one below the primary whose work
    // area misses it.
    const std::vector<std::pair<QRect, QRect>> screens{
        {QRect(0, 0, 1440, 900), QRect(0, 32, 1440, 868)},
        {QRect(1440, 0, 1920, 1080), QRect(1440, 0, 1920, 1016)},
        {QRect(0, 900, 1280, 1024), QRect(3000, 0, 10, 10)},
    };
    struct Case {
        const char* name;
        Rect frame;
        Rect visible;
    };
    const Case cases[] = {
        {"top bar", Rect(0, 0, 1440, 900), Rect(0, 0, 1440, 868)},
        {"dock", Rect(1440, -180, 1920, 1080), Rect(1440, -116, 1920, 1016)},
        {"work area elsewhere", Rect(0, -1024, 1280, 1024), Rect(0, -1024, 1280, 1024)},
        {"unknown screen", Rect(5000, 0, 800, 600), Rect(5000, 0, 800, 600)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SwitcherPanel::visibleFrame(c.frame, screens), c.visible) << c.name;
    EXPECT_EQ(SwitcherPanel::visibleFrame(Rect(0, 0, 1440, 900), {}), Rect(0, 0, 1440, 900));
    // Centred a little above the middle of what the top bar leaves.
    EXPECT_EQ(G::panelFrame(SwitcherPanel::visibleFrame(Rect(0, 0, 1440, 900), screens), Size{300, 200}),
              Rect(570, 434 - 100 + 868 * 0.04, 300, 200));
}

} // namespace
} // namespace pelmora
