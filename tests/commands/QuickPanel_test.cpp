// SPDX-License-Identifier: MIT
// The quick panel's size, its stored place and the reading of it, showing, hiding, dragging and
// following the favourites.
#include "commands/QuickPanel.h"

#include "spine/SettingsDefaults.h"

#include <gtest/gtest.h>

using namespace pelmora;

namespace {

TEST(QuickGeometry, TheHeightFollowsTheFavourites) {
    const std::pair<std::size_t, double> cases[] = {{0, 142}, {1, 142}, {4, 142}, {5, 226}, {8, 226}, {9, 310}, {13, 394}};
    for (const auto& [count, height] : cases) {
        EXPECT_EQ(QuickGeometry::size(count).width, 344) << count;
        EXPECT_EQ(QuickGeometry::size(count).height, height) << count;
    }
}

TEST(QuickGeometry, StoredOriginsAreReadStrictly) {
    const std::pair<const char*, std::optional<Point>> cases[] = {
        {"{100, 200}", Point{100, 200}},
        {"{-50.5, 3e2}", Point{-50.5, 300}},
        {"{1,2}", Point{1, 2}},
        {"  { 1 ,  2 }  ", Point{1, 2}},
        {"{0, 0}", Point{0, 0}},
        {"", std::nullopt},
        {"garbage", std::nullopt},
        {"{1, 2", std::nullopt},
        {"{1 2}", std::nullopt},
        {"{1, 2} and more", std::nullopt},
        {"{nan, 1}", std::nullopt},
        {"{1, inf}", std::nullopt},
        {"{-infinity, 1}", std::nullopt},
        {"{1e300, 1}", std::nullopt},   // huge
        {"{1, 1e400}", std::nullopt},   // beyond a double
        {"{10000001, 0}", std::nullopt},
        {"{0x10, 1}", std::nullopt},
        {"{+1, 2}", std::nullopt},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(QuickGeometry::parseOrigin(text), expected) << text;
}

TEST(QuickGeometry, OriginsAreWrittenAsTheyAreRead) {
    EXPECT_EQ(QuickGeometry::originText({100, 200}), "{100, 200}");
    EXPECT_EQ(QuickGeometry::originText({10.5, -3}), "{10.5, -3}");
    for (const Point p : {Point{1072, 337}, Point{-1919.25, 0.1}})
        EXPECT_EQ(QuickGeometry::parseOrigin(QuickGeometry::originText(p)), p);
}

TEST(QuickGeometry, AStoredPlaceCountsOnlyOnAScreen) {
    const std::vector<Rect> visible{Rect(0, 0, 1440, 875), Rect(1440, 0, 1280, 800)};
    const Rect pointer = visible[1];
    const Point fallback{2720 - 344 - 24, 400 - 113};
    struct Case {
        std::optional<Point> stored;
        Point expected;
    } cases[] = {
        {Point{100, 100}, {100, 100}},
        {Point{1500, 700}, {1500, 700}},
        {std::nullopt, fallback},
        {Point{-20, -20}, {-20, -20}},     // its probe falls on the corner of the visible frame: on it
        {Point{-21, 100}, fallback},
        {Point{1420, 855}, fallback},      // probe at the top edge of the first, outside
        {Point{5000, 5000}, fallback},     // on a screen that is gone
    };
    for (const Case& c : cases)
        EXPECT_EQ(QuickGeometry::place(c.stored, visible, pointer, 226), c.expected);
}

class QuickPanelTest : public ::testing::Test {
protected:
    QuickPanelTest() {
        SettingsDefaults::store().remove(QuickPanel::kOriginKey);
        QuickPanel::Hooks hooks;
        hooks.count = [this] { return count; };
        hooks.visibleFrames = [this] { return visible; };
        hooks.pointerVisibleFrame = [this] { return visible.front(); };
        hooks.show = [this](Rect r) {
            frame = r;
            shown = true;
            ++shows;
        };
        hooks.hide = [this] { shown = false; };
        hooks.frame = [this] { return frame; };
        hooks.setFrame = [this](Rect r) { frame = r; };
        hooks.visible = [this] { return shown; };
        hooks.redraw = [this] { ++redraws; };
        panel = std::make_unique<QuickPanel>(std::move(hooks));
    }
    ~QuickPanelTest() override { SettingsDefaults::store().remove(QuickPanel::kOriginKey); }
    std::optional<std::string> stored() const { return SettingsDefaults::store().text(QuickPanel::kOriginKey); }

    std::size_t count = 8;
    std::vector<Rect> visible{Rect(0, 0, 1440, 875)};
    std::optional<Rect> frame;
    bool shown = false;
    int shows = 0;
    int redraws = 0;
    std::unique_ptr<QuickPanel> panel;
};

TEST_F(QuickPanelTest, TogglesAtTheRightEdgeThenWhereItWasLeft) {
    panel->hide(); // before the first show: nothing, and nothing stored
    EXPECT_FALSE(stored());
    panel->toggle();
    ASSERT_TRUE(shown);
    EXPECT_EQ(*frame, Rect(1440 - 368, 437.5 - 113, 344, 226));
    panel->toggle();
    EXPECT_FALSE(shown);
    EXPECT_EQ(stored(), "{1072, 324.5}");

    // Dragged by its header: the origin follows the pointer (y down in the view) and is kept at the end.
    panel->toggle();
    panel->drag(10, 5, false);
    EXPECT_EQ(frame->origin, (Point{1082, 319.5}));
    panel->drag(-100, -50, true);
    EXPECT_EQ(frame->origin, (Point{972, 374.5}));
    EXPECT_EQ(stored(), "{972, 374.5}");
    panel->drag(1, 1, true); // a new drag starts from where the last ended
    EXPECT_EQ(frame->origin, (Point{973, 373.5}));
    panel->toggle();
    frame = Rect(0, 0, 1, 1);
    panel->toggle();
    EXPECT_EQ(frame->origin, (Point{973, 373.5}));
}

TEST_F(QuickPanelTest, AGarbageOrFarOriginFallsBackToTheDefaultPlace) {
    for (const char* text : {"garbage", "{nan, nan}", "{1e308, 1e308}", "{-9000, 300}", "{1430, 300}"}) {
        SettingsDefaults::store().set(QuickPanel::kOriginKey, std::string(text));
        shown = false;
        panel->toggle();
        EXPECT_EQ(frame->origin, (Point{1072, 324.5})) << text;
    }
    // A value of another kind is no origin either.
    SettingsDefaults::store().set(QuickPanel::kOriginKey, std::int64_t{5});
    shown = false;
    panel->toggle();
    EXPECT_EQ(frame->origin, (Point{1072, 324.5}));
}

TEST_F(QuickPanelTest, NewFavouritesResizeAShownPanelKeepingItsTopEdge) {
    panel->toggle();
    const double top = frame->maxY();
    count = 9;
    panel->refresh();
    EXPECT_EQ(frame->height(), 310);
    EXPECT_EQ(frame->maxY(), top);
    count = 0;
    panel->refresh();
    EXPECT_EQ(frame->height(), 142);
    EXPECT_EQ(frame->maxY(), top);
    EXPECT_EQ(redraws, 2);
    // Hidden, it keeps its frame until the next show sizes it.
    panel->toggle();
    count = 5;
    panel->refresh();
    EXPECT_EQ(frame->height(), 142);
    panel->toggle();
    EXPECT_EQ(frame->height(), 226);
}

} // namespace
