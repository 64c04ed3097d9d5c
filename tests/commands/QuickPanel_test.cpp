// SPDX-License-Identifier: MIT
// The quick panel's size, its stored place and the reading of it, showing, hiding, dragging and
// following the favourites.
#include "commands/QuickPanel.h"

#include "host/EventTapHost.h"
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
    const Point fallback{1440 + (1280 - 344) / 2.0, 400 - 113}; // the middle of the pointer's screen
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

TEST_F(QuickPanelTest, TogglesInTheMiddleThenWhereItWasLeft) {
    panel->hide(); // before the first show: nothing, and nothing stored
    EXPECT_FALSE(stored());
    panel->toggle();
    ASSERT_TRUE(shown);
    EXPECT_EQ(*frame, Rect((1440 - 344) / 2.0, 437.5 - 113, 344, 226));
    panel->toggle();
    EXPECT_FALSE(shown);
    EXPECT_EQ(stored(), "{548, 324.5}");

    // Dragged by its header: the origin follows the pointer (y down in the view) and is kept at the end.
    panel->toggle();
    panel->drag(10, 5, false);
    EXPECT_EQ(frame->origin, (Point{558, 319.5}));
    panel->drag(-100, -50, true);
    EXPECT_EQ(frame->origin, (Point{448, 374.5}));
    EXPECT_EQ(stored(), "{448, 374.5}");
    panel->drag(1, 1, true); // a new drag starts from where the last ended
    EXPECT_EQ(frame->origin, (Point{449, 373.5}));
    panel->toggle();
    frame = Rect(0, 0, 1, 1);
    panel->toggle();
    EXPECT_EQ(frame->origin, (Point{449, 373.5}));
}

TEST_F(QuickPanelTest, EscapeAloneClosesTheShownPanelAndOtherKeysGoOn) {
    std::vector<bool> watches;
    {
        QuickPanel::Hooks hooks;
        hooks.visibleFrames = [this] { return visible; };
        hooks.pointerVisibleFrame = [this] { return visible.front(); };
        hooks.show = [this](Rect r) {
            frame = r;
            shown = true;
        };
        hooks.hide = [this] { shown = false; };
        hooks.frame = [this] { return frame; };
        hooks.visible = [this] { return shown; };
        hooks.watchKeys = [&watches](bool on) { watches.push_back(on); };
        panel = std::make_unique<QuickPanel>(std::move(hooks));
    }
    EXPECT_FALSE(panel->keyDown(QuickPanel::kEscape, 0)) << "nothing shows: Escape is the front program's";
    panel->toggle();
    ASSERT_TRUE(shown);
    EXPECT_EQ(watches, std::vector<bool>{true});
    struct Case {
        std::uint16_t key;
        std::uint64_t flags;
    };
    const Case others[] = {{36, 0}, {QuickPanel::kEscape, InputFlags::shift}, {QuickPanel::kEscape, InputFlags::control}};
    for (const Case& c : others) {
        EXPECT_FALSE(panel->keyDown(c.key, c.flags)) << c.key << " " << c.flags;
        EXPECT_TRUE(shown);
    }
    EXPECT_TRUE(panel->keyDown(QuickPanel::kEscape, InputFlags::capsLock));
    EXPECT_FALSE(shown);
    EXPECT_EQ(stored(), "{548, 366.5}") << "closed by Escape, it keeps its place as any hide does";
    EXPECT_EQ(watches, (std::vector<bool>{true, false})) << "the keys are let go with the panel";
    // Hidden by the hot key too, the keys are let go; and once at the end, not again.
    panel->toggle();
    panel->toggle();
    EXPECT_EQ(watches, (std::vector<bool>{true, false, true, false}));
    panel->toggle();
    panel.reset();
    EXPECT_EQ(watches, (std::vector<bool>{true, false, true, false, true, false})) << "a panel that goes lets go";
}

TEST_F(QuickPanelTest, AGarbageOrFarOriginFallsBackToTheDefaultPlace) {
    for (const char* text : {"garbage", "{nan, nan}", "{1e308, 1e308}", "{-9000, 300}", "{1430, 300}"}) {
        SettingsDefaults::store().set(QuickPanel::kOriginKey, std::string(text));
        shown = false;
        panel->toggle();
        EXPECT_EQ(frame->origin, (Point{548, 324.5})) << text;
    }
    // A value of another kind is no origin either.
    SettingsDefaults::store().set(QuickPanel::kOriginKey, std::int64_t{5});
    shown = false;
    panel->toggle();
    EXPECT_EQ(frame->origin, (Point{548, 324.5}));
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
