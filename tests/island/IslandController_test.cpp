// SPDX-License-Identifier: MIT
#include "NoticeHelpers.h"

#include "host/ManualRunLoop.h"
#include "host/MemoryPointer.h"
#include "island/IslandController.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <limits>

using namespace std::chrono_literals;
using pelmora::IslandController;
using pelmora::IslandModel;
using pelmora::IslandNotice;
using pelmora::IslandScreen;
using pelmora::IslandTab;
using pelmora::ManualRunLoop;
using pelmora::MemoryPointer;
using pelmora::Point;
using pelmora::Rect;
using Event = pelmora::PointerHost::Event;
using Mode = IslandModel::Mode;

namespace {

struct FakePanel : IslandController::Panel {
    Rect frame;
    std::vector<Rect> areas;
    bool front = false;
    bool key = false;
    bool appKey = false;
    int orderOuts = 0;
    void setFrame(const Rect& r) override { frame = r; }
    void orderFront() override { front = true; }
    void orderOut() override {
        front = false;
        key = false;
        ++orderOuts;
    }
    void setInputAreas(const std::vector<Rect>& a) override { areas = a; }
    void makeKey() override { key = true; }
    bool isKey() const override { return key; }
    bool appHasKeyWindow() const override { return appKey; }
};

// A 1440 x 900 screen whose desktop panel takes the top 28 points; the island hangs from y 900
// around x 720. Expanded, the island is 668 x 150: x 386...1054, y 750...900.
struct Tracking : testing::Test {
    ManualRunLoop loop;
    IslandModel model{loop};
    MemoryPointer mouse;
    FakePanel* panel = nullptr;
    std::optional<IslandScreen> screen = IslandScreen{{0, 0, 1440, 900}, {0, 0, 1440, 872}, 0, {}, {}};
    IslandController::Switches switches;
    bool companion = false;
    bool showing = false; // the collapsed island shows an activity
    std::optional<IslandTab> opening;
    std::unique_ptr<IslandController> controller;

    static constexpr Point onStrip{720, 898};
    static constexpr Point away{100, 300};
    static constexpr Point inExpanded{720, 800};
    static constexpr Point inBand{720, 860};

    Tracking() {
        controller = std::make_unique<IslandController>(IslandController::Hosts{
            loop, model, std::shared_ptr<pelmora::PointerHost>(std::shared_ptr<void>(), &mouse), [this] { return screen; },
            [this] {
                auto p = std::make_unique<FakePanel>();
                panel = p.get();
                return p;
            },
            [this] { return switches; },
            [this]() -> IslandModel::Size {
                switch (model.mode()) {
                case Mode::collapsed:
                    return showing ? IslandModel::Size{model.notch().width + 104, model.notch().height}
                                   : IslandModel::Size{0, 0};
                case Mode::peek: return {420, model.notch().height + 54};
                case Mode::expanded: return {668, 150};
                }
                return {};
            },
            [this] { return companion; }, [this] { return opening; }});
        mouse.at = away;
        controller->show();
    }
    void wait(double s) { loop.advance(std::chrono::duration_cast<pelmora::Duration>(std::chrono::duration<double>(s))); }
    void move(Point p) { mouse.send(mouse.buttonDown ? Event::leftDragged : Event::moved, p); }
    void startDrag(Point from) {
        mouse.send(Event::leftDown, from);
        ++mouse.changeCount; // the drag puts its content on the selection
    }
    static IslandNotice withButtons() {
        IslandNotice n("hand.raised.fill", Qt::red, "Allow?");
        n.action = [] {};
        return n;
    }
};

TEST_F(Tracking, ShowPlacesThePanelAndMeasuresTheNotch) {
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->front);
    EXPECT_TRUE(mouse.monitoring());
    EXPECT_EQ(panel->frame, (Rect{360, 600, 720, 300}));
    EXPECT_EQ(model.notch(), (IslandModel::Size{190, 28}));
    EXPECT_FALSE(model.hasNotch());
    EXPECT_TRUE(panel->areas.empty()) << "clicks pass while the pointer is elsewhere";
    // Whatever the island draws takes clicks at once, before the pointer is seen on it: a quick
    // click that comes with the pointer's first move reaches the island.
    showing = true;
    controller->shapeChanged();
    ASSERT_EQ(panel->areas.size(), 1u);
    EXPECT_EQ(panel->areas.front(), (Rect{210, -3, 300, 34}));
    showing = false;
    controller->shapeChanged();
    EXPECT_TRUE(panel->areas.empty()) << "nothing drawn: clicks pass again";
    model.post(withButtons());
    ASSERT_EQ(model.mode(), Mode::peek);
    ASSERT_EQ(panel->areas.size(), 1u) << "a notice's buttons take the first click";
    EXPECT_EQ(panel->areas.front(), (Rect{147, -3, 426, 88}));
    model.dismissNotice();
    controller->hide();
    EXPECT_FALSE(panel->front);
    EXPECT_FALSE(mouse.monitoring());
    controller->show();
    EXPECT_TRUE(panel->front);
    EXPECT_TRUE(mouse.monitoring());
}

TEST_F(Tracking, NotchMeasuresAndPlacement) {
    struct Row {
        const char* name;
        IslandScreen screen;
        IslandModel::Size notch;
        bool hasNotch;
        double panelX;
    };
    const Row rows[] = {
        {"37-point bar clamps to 32", {{0, 0, 1440, 900}, {0, 0, 1440, 863}, 0, {}, {}}, {190, 32}, false, 360},
        {"22-point bar clamps to 24", {{0, 0, 1440, 900}, {0, 0, 1440, 878}, 0, {}, {}}, {190, 24}, false, 360},
        {"housing narrower than 120", {{0, 0, 1511, 982}, {0, 0, 1511, 945}, 37, Rect{0, 945, 700.5, 37}, Rect{810.5, 945, 700.5, 37}},
         {120, 37}, true, 396},
        {"second screen to the right", {{1440, 0, 1920, 1080}, {1440, 0, 1920, 1080}, 0, {}, {}}, {190, 24}, false, 2040},
    };
    for (const Row& row : rows) {
        screen = row.screen;
        controller->place();
        EXPECT_EQ(model.notch(), row.notch) << row.name;
        EXPECT_EQ(model.hasNotch(), row.hasNotch) << row.name;
        EXPECT_EQ(panel->frame, (Rect{row.panelX, row.screen.frame.maxY() - 300, 720, 300})) << row.name;
    }
}

// Root coordinates, y down: what the panels' strips keep at the top of one monitor.
TEST(TopInset, StripsKeptAtAMonitorsTop) {
    using Strip = IslandController::TopStrip;
    struct Row {
        const char* name;
        Rect monitor;
        std::vector<Strip> strips;
        double inset;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Row rows[] = {
        {"no panel", {0, 0, 1280, 800}, {}, 0},
        {"a top panel across the screen", {0, 0, 1280, 800}, {{30, 0, 1279}}, 30},
        {"two panels: the deeper counts", {0, 0, 1280, 800}, {{24, 0, 600}, {32, 700, 1279}}, 32},
        {"a short panel at the left of the top edge", {0, 0, 1280, 800}, {{28, 0, 200}}, 28},
        // Two monitors side by side, 1920 x 1080 and a shorter 1280 x 1024 to its right: the
        // panel on the first keeps nothing on the second, and the second's own panel counts there.
        {"the other monitor's panel", {1920, 0, 1280, 1024}, {{30, 0, 1919}}, 0},
        {"this monitor's panel beside another's", {1920, 0, 1280, 1024}, {{30, 0, 1919}, {26, 1920, 3199}}, 26},
        {"the larger monitor's panel", {0, 0, 1920, 1080}, {{30, 0, 1919}, {26, 1920, 3199}}, 30},
        // A monitor below another: strips count from the desktop's top edge.
        {"a monitor below: the upper panel ends above it", {0, 1080, 1920, 1080}, {{30, 0, 1919}}, 0},
        {"a monitor below with its own panel", {0, 1080, 1920, 1080}, {{1110, 0, 1919}}, 30},
        {"a strip over half the monitor is no panel", {0, 0, 1280, 800}, {{500, 0, 1279}}, 0},
        {"a broken strip", {0, 0, 1280, 800}, {{inf, 0, 1279}, {30, -inf, inf}}, 0},
    };
    for (const Row& row : rows)
        EXPECT_EQ(IslandController::topInset(row.monitor, row.strips), row.inset) << row.name;
}

// Whether the island's window goes around the X window manager, by the session and the hints the
// manager lists on the root.
TEST(PlacesItself, OnlyInAWaylandSessionWhoseWindowManagerCannotKeepItAbove) {
    struct Row {
        const char* name;
        bool wayland;
        std::vector<std::string> supported;
        bool itself;
    };
    // What Weston's window manager for XWayland lists.
    const std::vector<std::string> framing = {"_NET_WM_MOVERESIZE", "_NET_WM_STATE", "_NET_WM_STATE_FULLSCREEN",
                                              "_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ",
                                              "_NET_ACTIVE_WINDOW"};
    std::vector<std::string> keepsAbove = framing;
    keepsAbove.push_back("_NET_WM_STATE_ABOVE");
    const Row rows[] = {
        {"an X11 desktop", false, keepsAbove, false},
        {"an X11 desktop whose manager cannot keep it above", false, framing, false},
        {"an X11 session without a window manager", false, {}, false},
        {"a Wayland session whose manager keeps it above", true, keepsAbove, false},
        {"a Wayland session whose manager cannot", true, framing, true},
        {"a Wayland session without a window manager", true, {}, false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(IslandController::placesItself(row.wayland, row.supported), row.itself) << row.name;
}

TEST_F(Tracking, BelowATopPanelTheIslandHangsUnderIt) {
    // A 30-point panel along the top: the panel's frame, the strip, the shapes, the click area and
    // the drop zone all sit 30 lower; the island is as high as the panel.
    screen->visibleFrame = {0, 0, 1440, 870};
    screen->topInset = 30;
    controller->place();
    EXPECT_EQ(panel->frame, (Rect{360, 570, 720, 300}));
    EXPECT_EQ(model.notch(), (IslandModel::Size{190, 30}));
    EXPECT_EQ(controller->shapeRect(0), (Rect{610, 840, 220, 30}));
    model.expand();
    EXPECT_EQ(controller->shapeRect(0), (Rect{386, 720, 668, 150}));
    model.collapse();
    showing = true;
    controller->shapeChanged();
    ASSERT_EQ(panel->areas.size(), 1u);
    EXPECT_EQ(panel->areas.front(), (Rect{210, -3, 300, 36})) << "the panel's own coordinates start below the panel";
    // A drag still finds the zone from the screen's top edge, over the panel.
    EXPECT_EQ(controller->dropZone(), (Rect{460, 780, 520, 120}));
    // Resting just below the panel opens the island.
    showing = false;
    mouse.at = {720, 860};
    move({720, 860});
    wait(IslandController::hoverDelay + 0.01);
    EXPECT_EQ(model.mode(), Mode::expanded);
    // A panel on the left or bottom edge keeps nothing at the top: no change.
    model.collapse();
    *screen = IslandScreen{{0, 0, 1440, 900}, {48, 40, 1392, 860}, 0, {}, {}, 0};
    controller->place();
    EXPECT_EQ(panel->frame, (Rect{360, 600, 720, 300}));
}

TEST_F(Tracking, ShapesOfTheIsland) {
    // Collapsed without a notch and with nothing drawn: a strip at the top edge as large as the
    // notch it stands in for (190 x 28), at least 220 wide.
    EXPECT_EQ(controller->shapeRect(3), (Rect{607, 869, 226, 34}));
    // With an activity beside the notch: the collapsed island's 294 x 28.
    showing = true;
    EXPECT_EQ(controller->shapeRect(3), (Rect{570, 869, 300, 34}));
    model.expand();
    EXPECT_EQ(controller->shapeRect(14), (Rect{372, 736, 696, 178}));
    model.collapse();
    EXPECT_EQ(controller->bubbleRect(), std::nullopt);
    companion = true;
    // Beside the 294-wide collapsed outline: 720 + 147 + 7, 40 wide, 28 high, grown by 3.
    EXPECT_EQ(controller->bubbleRect(), (Rect{871, 869, 46, 34}));
    EXPECT_EQ(controller->dropZone(), (Rect{460, 810, 520, 90}));
    screen.reset();
    EXPECT_TRUE(controller->shapeRect(3).isEmpty());
    EXPECT_EQ(controller->bubbleRect(), std::nullopt);
    EXPECT_EQ(controller->dropZone(), std::nullopt);
}

// Each row drives the pointer and the clock and says where the island ends up.
struct Script {
    const char* name;
    std::function<void(Tracking&)> setup;
    std::function<void(Tracking&)> run;
    Mode mode;
    std::optional<IslandTab> tab = std::nullopt;
};

class TrackingTable : public Tracking, public testing::WithParamInterface<Script> {};

TEST_P(TrackingTable, EndsAsExpected) {
    const Script& script = GetParam();
    if (script.setup)
        script.setup(*this);
    script.run(*this);
    EXPECT_EQ(model.mode(), script.mode);
    if (script.tab) {
        EXPECT_EQ(model.tab(), *script.tab);
    }
}

void none(Tracking&) {}

INSTANTIATE_TEST_SUITE_P(
    Island, TrackingTable,
    testing::Values(
        Script{"resting_on_the_strip_opens_after_0_14", none,
               [](Tracking& t) {
                   t.move(Tracking::onStrip);
                   t.wait(0.13);
                   EXPECT_EQ(t.model.mode(), Mode::collapsed);
                   EXPECT_FALSE(t.panel->areas.empty()) << "the panel takes clicks over the island";
                   t.wait(0.02);
               },
               Mode::expanded, IslandTab::home},
        Script{"leaving_before_0_14_opens_nothing", none,
               [](Tracking& t) {
                   t.move(Tracking::onStrip);
                   t.wait(0.1);
                   t.move(Tracking::away);
                   t.wait(1);
                   EXPECT_TRUE(t.panel->areas.empty());
               },
               Mode::collapsed},
        Script{"rapid_enter_and_leave_opens_nothing", none,
               [](Tracking& t) {
                   for (int i = 0; i < 20; ++i) {
                       t.move(Tracking::onStrip);
                       t.wait(0.05);
                       t.move(Tracking::away);
                       t.wait(0.05);
                   }
                   t.wait(1);
               },
               Mode::collapsed},
        Script{"held_button_without_drag_opens_nothing", none,
               [](Tracking& t) {
                   t.mouse.send(Event::leftDown, Tracking::away);
                   t.move(Tracking::onStrip);
                   t.wait(0.5);
               },
               Mode::collapsed},
        Script{"hover_switch_off_opens_nothing", [](Tracking& t) { t.switches.hover = false; },
               [](Tracking& t) {
                   t.move(Tracking::onStrip);
                   t.wait(1);
               },
               Mode::collapsed},
        Script{"hover_switch_off_still_closes_on_leave", [](Tracking& t) { t.switches.hover = false; },
               [](Tracking& t) {
                   t.model.expand();
                   t.move(Tracking::inExpanded);
                   t.wait(5);
                   EXPECT_EQ(t.model.mode(), Mode::expanded);
                   t.move(Tracking::away);
                   t.wait(0.33);
               },
               Mode::collapsed},
        Script{"leaving_closes_after_0_32", none,
               [](Tracking& t) {
                   t.move(Tracking::onStrip);
                   t.wait(0.2);
                   t.move(Tracking::inExpanded);
                   t.move(Tracking::away);
                   t.wait(0.31);
                   EXPECT_EQ(t.model.mode(), Mode::expanded);
                   t.wait(0.02);
               },
               Mode::collapsed},
        Script{"coming_back_within_0_32_keeps_it_open", none,
               [](Tracking& t) {
                   t.model.expand();
                   t.move(Tracking::inExpanded);
                   t.move(Tracking::away);
                   t.wait(0.2);
                   t.move(Tracking::inExpanded);
                   t.wait(10);
               },
               Mode::expanded},
        Script{"opened_elsewhere_closes_after_4", none,
               [](Tracking& t) {
                   t.model.expand(IslandTab::files);
                   t.wait(3.9);
                   EXPECT_EQ(t.model.mode(), Mode::expanded);
                   t.wait(0.2);
               },
               Mode::collapsed},
        Script{"opened_elsewhere_then_visited_stays_until_left", none,
               [](Tracking& t) {
                   t.model.expand();
                   t.wait(2);
                   t.move(Tracking::inExpanded);
                   t.wait(10);
                   EXPECT_EQ(t.model.mode(), Mode::expanded);
                   t.move(Tracking::away);
                   t.wait(0.33);
               },
               Mode::collapsed},
        Script{"pinned_island_is_not_closed", none,
               [](Tracking& t) {
                   t.model.setPinned(true);
                   t.model.expand();
                   t.move(Tracking::inExpanded);
                   t.move(Tracking::away);
                   t.wait(10);
               },
               Mode::expanded},
        Script{"held_island_is_not_closed", none,
               [](Tracking& t) {
                   t.model.expand();
                   t.model.hold();
                   EXPECT_TRUE(t.panel->key) << "typing reaches the island";
                   t.wait(10);
               },
               Mode::expanded},
        Script{"notice_with_buttons_is_held_not_expanded", none,
               [](Tracking& t) {
                   t.model.post(Tracking::withButtons());
                   ASSERT_EQ(t.model.mode(), Mode::peek);
                   t.move(Point{720, 860});
                   t.wait(10);
                   EXPECT_FALSE(t.model.noticeTimerActive()) << "held while the pointer rests on it";
                   EXPECT_EQ(t.model.mode(), Mode::peek);
                   t.move(Tracking::away);
                   EXPECT_TRUE(t.model.noticeTimerActive()) << "leaving releases the hold";
               },
               Mode::peek},
        // The pointer already on the island when the notice comes (a ringing countdown's, say):
        // it is held all the same and the island does not open over it.
        Script{"notice_with_buttons_coming_under_a_resting_pointer_is_held", [](Tracking& t) { t.showing = true; },
               [](Tracking& t) {
                   t.move(Tracking::onStrip);
                   t.wait(0.05);
                   t.model.post(Tracking::withButtons());
                   ASSERT_EQ(t.model.mode(), Mode::peek);
                   t.wait(10);
                   EXPECT_FALSE(t.model.noticeTimerActive()) << "the notice goes under the pointer";
                   EXPECT_EQ(t.model.mode(), Mode::peek);
                   t.move(Tracking::away);
                   EXPECT_TRUE(t.model.noticeTimerActive()) << "leaving releases the hold";
               },
               Mode::peek},
        Script{"bubble_opens_the_agents_tab", [](Tracking& t) {
                   t.companion = true;
                   t.showing = true; // a companion stands only beside an activity
               },
               [](Tracking& t) {
                   t.move(Point{890, 890});
                   EXPECT_TRUE(t.controller->enteredBubble());
                   t.wait(0.2);
               },
               Mode::expanded, IslandTab::agents},
        Script{"opening_tab_is_asked", [](Tracking& t) { t.opening = IslandTab::call; },
               [](Tracking& t) {
                   t.move(Tracking::onStrip);
                   t.wait(0.2);
               },
               Mode::expanded, IslandTab::call},
        Script{"file_drag_into_the_band_opens_files", none,
               [](Tracking& t) {
                   t.startDrag(Point{700, 300});
                   t.move(Point{700, 600});
                   EXPECT_FALSE(t.model.dragNearby());
                   t.move(Point{700, 870});
                   EXPECT_TRUE(t.model.dragNearby());
                   EXPECT_TRUE(t.controller->dragWatching());
                   EXPECT_FALSE(t.panel->areas.empty()) << "the panel takes the drop";
                   t.wait(3);
               },
               Mode::expanded, IslandTab::files},
        Script{"drag_without_content_opens_nothing", none,
               [](Tracking& t) {
                   t.mouse.send(Event::leftDown, Point{700, 300});
                   t.move(Point{700, 870});
                   t.wait(1);
                   EXPECT_FALSE(t.model.dragNearby());
               },
               Mode::collapsed},
        Script{"shelf_switch_off_drags_open_nothing", [](Tracking& t) { t.switches.shelf = false; },
               [](Tracking& t) {
                   t.startDrag(Point{700, 300});
                   t.move(Point{300, 870});
                   t.wait(1);
               },
               Mode::collapsed},
        Script{"drag_escaping_30_points_closes_at_once", none,
               [](Tracking& t) {
                   t.startDrag(Point{700, 300});
                   t.move(Tracking::inBand);
                   t.move(Point{1070, 880}); // out of the band, within 30 of the island
                   EXPECT_TRUE(t.model.dragNearby());
                   EXPECT_EQ(t.model.mode(), Mode::expanded);
                   t.move(Point{1100, 600});
               },
               Mode::collapsed},
        Script{"drop_on_the_island_keeps_it_open", none,
               [](Tracking& t) {
                   t.startDrag(Point{700, 300});
                   t.move(Tracking::inBand);
                   t.model.setDropTargeted(true);
                   t.mouse.send(Event::leftUp, Tracking::inExpanded);
                   t.wait(0.34);
                   EXPECT_TRUE(t.model.dragNearby());
                   t.wait(0.02);
                   EXPECT_FALSE(t.model.dragNearby());
                   EXPECT_FALSE(t.model.dropTargeted());
                   EXPECT_FALSE(t.panel->areas.empty());
                   t.wait(3);
               },
               Mode::expanded, IslandTab::files},
        Script{"release_beside_the_island_closes_after_1_55", none,
               [](Tracking& t) {
                   t.startDrag(Point{700, 300});
                   t.move(Tracking::inBand);
                   t.move(Point{1070, 880});
                   t.mouse.send(Event::leftUp);
                   t.wait(1.5);
                   EXPECT_EQ(t.model.mode(), Mode::expanded);
                   t.wait(0.1);
               },
               Mode::collapsed},
        Script{"release_outside_every_window_is_seen_by_the_watch", none,
               [](Tracking& t) {
                   t.startDrag(Point{700, 300});
                   t.move(Tracking::inBand);
                   t.mouse.at = Point{1070, 880};
                   t.mouse.buttonDown = false; // the release never reached us as an event
                   t.wait(0.21);
                   EXPECT_FALSE(t.controller->dragWatching());
                   t.wait(1.6);
               },
               Mode::collapsed},
        Script{"lost_key_collapses_a_held_island", none,
               [](Tracking& t) {
                   t.model.expand();
                   t.model.hold();
                   t.panel->onResignKey();
                   t.loop.runPending();
                   EXPECT_FALSE(t.model.holding());
               },
               Mode::collapsed},
        Script{"lost_key_to_another_window_of_ours_keeps_it", none,
               [](Tracking& t) {
                   t.model.expand();
                   t.model.hold();
                   t.panel->appKey = true;
                   t.panel->onResignKey();
                   t.loop.runPending();
                   EXPECT_TRUE(t.model.holding());
               },
               Mode::expanded},
        Script{"lost_key_with_the_pointer_inside_keeps_it", none,
               [](Tracking& t) {
                   t.model.expand();
                   t.move(Tracking::inExpanded);
                   t.model.hold();
                   t.panel->onResignKey();
                   t.loop.runPending();
                   EXPECT_TRUE(t.model.holding());
               },
               Mode::expanded},
        Script{"no_screen_never_counts_as_inside", [](Tracking& t) { t.screen.reset(); },
               [](Tracking& t) {
                   t.move(Tracking::onStrip);
                   t.startDrag(Point{700, 300});
                   t.move(Tracking::inBand);
                   t.wait(1);
                   EXPECT_FALSE(t.controller->inside());
               },
               Mode::collapsed}),
    [](const testing::TestParamInfo<Script>& info) { return std::string(info.param.name); });

TEST_F(Tracking, ReleasingTheKeyReordersOnlyAKeyPanel) {
    model.expand();
    model.hold();
    ASSERT_TRUE(panel->key);
    model.release();
    EXPECT_FALSE(panel->key);
    EXPECT_TRUE(panel->front) << "ordered out and straight back";
    EXPECT_EQ(panel->orderOuts, 1);
    model.hold();
    panel->key = false;
    model.release();
    EXPECT_EQ(panel->orderOuts, 1);
}

TEST_F(Tracking, ScreenChangesWhileShown) {
    move(onStrip);
    wait(0.2);
    ASSERT_EQ(model.mode(), Mode::expanded);
    screen = IslandScreen{{0, 0, 2560, 1440}, {0, 0, 2560, 1410}, 0, {}, {}};
    controller->place();
    EXPECT_EQ(panel->frame, (Rect{920, 1140, 720, 300}));
    screen.reset();
    controller->place();
    EXPECT_EQ(panel->frame, (Rect{920, 1140, 720, 300})) << "without a screen the panel keeps its frame";
    move(onStrip);
    EXPECT_FALSE(controller->inside());
}

TEST_F(Tracking, NoPointerEventsMeansNoHoverAndNoCrash) {
    controller.reset();
    MemoryPointer refusing;
    refusing.refuse = true;
    IslandController c({loop, model, std::shared_ptr<pelmora::PointerHost>(std::shared_ptr<void>(), &refusing), [this] { return screen; }, nullptr, nullptr, nullptr, nullptr, nullptr});
    c.show();
    EXPECT_FALSE(c.monitoring());
    refusing.send(Event::moved, onStrip);
    wait(1);
    EXPECT_EQ(model.mode(), Mode::collapsed);
}

TEST_F(Tracking, ControllerGoneWhilePending) {
    move(onStrip);
    startDrag(Point{700, 300});
    move(inBand);
    mouse.send(Event::leftUp);
    controller.reset();
    wait(5);
    EXPECT_EQ(model.mode(), Mode::expanded) << "nothing pending touches the model once the controller is gone";
    EXPECT_FALSE(model.onModeChange);
    model.collapse();
}

} // namespace
