// SPDX-License-Identifier: MIT
#include "windows/DragSnap.h"

#include "SnapFixture.h"
#include "platform/AX.h"

#include <gtest/gtest.h>

#include <QImage>

#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>

#include <unistd.h>

namespace pelmora {
namespace {

using namespace std::chrono_literals;
using namespace InputEventType;

TEST(DragZones, EdgesAndCornersOfAScreen) {
    const Rect f(0, 0, 1440, 900);
    struct Case {
        Point p;
        std::optional<SnapAction> zone;
    } cases[] = {
        {{4, 59}, SnapAction::topLeft},     {{4, 841}, SnapAction::bottomLeft},  {{4, 400}, SnapAction::left},
        {{5, 400}, std::nullopt},           {{1435, 400}, SnapAction::right},    {{1434, 400}, std::nullopt},
        {{1439, 10}, SnapAction::topRight}, {{1439, 899}, SnapAction::bottomRight},
        {{700, 4}, SnapAction::maximize},   {{700, 5}, std::nullopt},            {{59, 0}, SnapAction::topLeft},
        {{1381, 2}, SnapAction::topRight},  {{700, 895}, std::nullopt},          {{59, 899}, SnapAction::bottomLeft},
        {{1381, 896}, SnapAction::bottomRight}, {{700, 450}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DragSnap::zoneAt(c.p, f), c.zone) << c.p.x << "," << c.p.y;
}

TEST(WindowMoverTest, WritesOnlyTheNewestOfTheRequestsThatWaitedAndFlushesBehindThem) {
    std::mutex lock;
    std::condition_variable wake;
    bool open = false;
    std::vector<Point> written;
    WindowMover mover([&](const WindowMover::Request& r) {
        std::unique_lock guard(lock);
        written.push_back(*r.origin);
        // The first write waits for the test, so the next requests pile up behind it.
        wake.wait(guard, [&] { return open; });
    });
    mover.move({nullptr, 1, Point{1, 1}, std::nullopt});
    for (;;) {
        std::lock_guard guard(lock);
        if (!written.empty())
            break;
    }
    for (int i = 2; i <= 5; ++i)
        mover.move({nullptr, 1, Point{double(i), double(i)}, std::nullopt});
    std::promise<void> flushed;
    mover.flush([&] { flushed.set_value(); });
    {
        std::lock_guard guard(lock);
        open = true;
    }
    wake.notify_all();
    ASSERT_EQ(flushed.get_future().wait_for(5s), std::future_status::ready);
    std::lock_guard guard(lock);
    EXPECT_EQ(written, (std::vector<Point>{{1, 1}, {5, 5}}));
}

// The mover's writes go through AX on the test's own thread, as the main loop would run them.
struct DragSnapTest : ::testing::Test {
    test::SnapDesktop desk;
    std::mutex lock;
    std::vector<WindowMover::Request> requests;
    std::unique_ptr<WindowMover> mover;
    std::unique_ptr<Snapper> snapper;
    std::unique_ptr<DragSnap> drag;
    std::vector<std::int32_t> activated;
    bool held = false;
    MemoryAccessibility::NodeId window = 0;

    void SetUp() override {
        desk.screens = {{"main", Rect(0, 0, 1440, 900), Rect(0, 25, 1440, 875)},
                        {"right", Rect(1440, 0, 1440, 900), Rect(1440, 0, 1440, 900)}};
        mover = std::make_unique<WindowMover>([this](const WindowMover::Request& r) {
            std::lock_guard guard(lock);
            requests.push_back(r);
        });
        snapper = std::make_unique<Snapper>(desk.loop, desk.keys, desk.beep, desk.hooks(), desk.preview());
        DragSnap::Hooks hooks;
        hooks.screens = [this] { return desk.screens; };
        hooks.holdModifierButtons = [this](bool on) { return held = on; };
        hooks.activateApp = [this](std::int32_t pid) { activated.push_back(pid); };
        hooks.titleBarHeight = [](const AXElement&) { return 24.0; };
        hooks.ownPid = 1;
        drag = std::make_unique<DragSnap>(desk.loop, desk.tap, *snapper, *mover, hooks);
        window = desk.window(100, 7, Rect(200, 200, 600, 400));
    }
    void TearDown() override {
        drag.reset();
        mover.reset();
    }
    InputEvent event(std::uint32_t type, Point p, std::uint64_t flags = 0) {
        InputEvent e;
        e.type = type;
        e.location = p;
        e.flags = flags;
        e.button = (type == rightMouseDown || type == rightMouseDragged || type == rightMouseUp) ? 1 : 0;
        return e;
    }
    static constexpr std::uint64_t kCtrlSuper = InputFlags::control | InputFlags::command;
    bool grab(std::uint32_t type, Point p) { return drag->grabbed(type, event(type, p, kCtrlSuper)); }
    // Waits for the mover, then applies what it wrote, as the window system would.
    std::vector<WindowMover::Request> settle() {
        std::promise<void> done;
        mover->flush([&] { done.set_value(); });
        done.get_future().wait();
        std::lock_guard guard(lock);
        for (const auto& r : requests) {
            if (r.size)
                AX::setSize(r.window, *r.size);
            if (r.origin)
                AX::setPosition(r.window, *r.origin);
        }
        return std::exchange(requests, {});
    }
    void tapEvent(std::uint32_t type, Point p, std::uint64_t flags = 0) {
        const auto out = desk.tap.handle(type, event(type, p, flags));
        ASSERT_TRUE(out) << "watched events always pass";
    }
};

TEST_F(DragSnapTest, AModifierMoveRaisesActivatesAndSnapsWhenDroppedAtAnEdge) {
    drag->enable(true, false);
    EXPECT_TRUE(held);
    EXPECT_TRUE(desk.tap.has("drag"));
    ASSERT_TRUE(grab(leftMouseDown, {300, 300}));
    EXPECT_EQ(activated, std::vector<std::int32_t>{100});
    EXPECT_NE(std::find(desk.ax.log.begin(), desk.ax.log.end(), "perform " + std::to_string(window) + " AXRaise"),
              desk.ax.log.end());
    EXPECT_TRUE(grab(leftMouseDragged, {350, 320}));
    auto written = settle();
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].origin, (Point{250, 220}));
    EXPECT_FALSE(written[0].size);
    EXPECT_EQ(written[0].number, 7u);
    EXPECT_FALSE(drag->zone());
    EXPECT_TRUE(grab(leftMouseDragged, {2, 450}));
    EXPECT_EQ(drag->zone(), SnapAction::left);
    EXPECT_EQ(snapper->preview().showing(), Rect(0, 25, 720, 875));
    EXPECT_TRUE(grab(leftMouseUp, {2, 450}));
    EXPECT_FALSE(drag->drag());
    EXPECT_FALSE(drag->zone());
    EXPECT_FALSE(snapper->preview().showing());
    settle();
    desk.loop.runPending();
    EXPECT_EQ(desk.frameOf(window), Rect(0, 25, 720, 875));
    // The snap remembers where the drag left it.
    EXPECT_EQ(snapper->restoreFrame(7), Rect(-98, 350, 600, 400));
}

TEST_F(DragSnapTest, AModifierResizeKeepsTheFarCornerAndItsFloorAndNeverSnaps) {
    drag->enable(true, false);
    // Upper-left quarter: the top-left corner moves, the bottom-right one stays.
    ASSERT_TRUE(grab(rightMouseDown, {250, 250}));
    EXPECT_TRUE(grab(rightMouseDragged, {300, 270}));
    auto w = settle();
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0].origin, (Point{250, 220}));
    EXPECT_EQ(w[0].size, (Size{550, 380}));
    // Far past the floor.
    EXPECT_TRUE(grab(rightMouseDragged, {1000, 1000}));
    w = settle();
    EXPECT_EQ(w[0].origin, (Point{800 - 240, 600 - 160}));
    EXPECT_EQ(w[0].size, (Size{240, 160}));
    EXPECT_TRUE(grab(rightMouseDragged, {2, 450})); // at an edge: no zone for a resize
    EXPECT_FALSE(drag->zone());
    EXPECT_TRUE(grab(rightMouseUp, {2, 450}));
    settle();
    // Lower-right quarter: only the size is written.
    const Rect now = desk.frameOf(window);
    ASSERT_TRUE(grab(rightMouseDown, {now.maxX() - 10, now.maxY() - 10}));
    EXPECT_TRUE(grab(rightMouseDragged, {now.maxX() + 40, now.maxY() - 20}));
    w = settle();
    EXPECT_FALSE(w[0].origin);
    EXPECT_EQ(w[0].size, (Size{now.width() + 50, now.height() - 10}));
    EXPECT_TRUE(grab(rightMouseUp, {0, 0}));
}

TEST_F(DragSnapTest, PressesThatAreNotAModifierDragGoOnToTheirWindow) {
    drag->enable(true, false);
    // Nothing under the pointer, this program's own window, another modifier set.
    EXPECT_FALSE(grab(leftMouseDown, {1300, 850}));
    desk.window(1, 9, Rect(1000, 600, 300, 200));
    EXPECT_FALSE(grab(leftMouseDown, {1100, 700}));
    EXPECT_FALSE(drag->grabbed(leftMouseDown, event(leftMouseDown, {300, 300}, kCtrlSuper | InputFlags::shift)));
    EXPECT_FALSE(drag->grabbed(leftMouseDown, event(leftMouseDown, {300, 300}, kCtrlSuper | InputFlags::option)));
    EXPECT_FALSE(drag->drag());
    EXPECT_TRUE(activated.empty());
    // With modifier drag off the presses are not held at all.
    drag->enable(false, true);
    EXPECT_FALSE(held);
    EXPECT_FALSE(grab(leftMouseDown, {300, 300}));
    // A window that closed under the drag: the drop reads no frame and nothing snaps.
    drag->enable(true, false);
    ASSERT_TRUE(grab(leftMouseDown, {300, 300}));
    EXPECT_TRUE(grab(leftMouseDragged, {2, 450}));
    desk.ax.remove(window);
    EXPECT_TRUE(grab(leftMouseUp, {2, 450}));
    settle();
    desk.loop.runPending();
    EXPECT_FALSE(snapper->last());
    drag->enable(false, false);
    EXPECT_FALSE(desk.tap.has("drag"));
}

TEST_F(DragSnapTest, ATitleBarDragShowsZonesAfterEightPointsAndSnapsWhenItMoved) {
    drag->enable(false, true);
    EXPECT_FALSE(held);
    tapEvent(leftMouseDown, {400, 210});
    ASSERT_TRUE(drag->titleDrag());
    tapEvent(leftMouseDragged, {402, 211});
    desk.loop.runPending(); // the title search
    ASSERT_TRUE(drag->titleDrag()->window);
    // Still within eight points of the press.
    tapEvent(leftMouseDragged, {405, 214});
    EXPECT_FALSE(drag->zone());
    // The window manager moves the window along.
    desk.place(window, Rect(100, 100, 600, 400));
    tapEvent(leftMouseDragged, {700, 2});
    EXPECT_EQ(drag->zone(), SnapAction::maximize);
    tapEvent(leftMouseUp, {700, 2});
    EXPECT_FALSE(drag->titleDrag());
    EXPECT_FALSE(snapper->preview().showing());
    EXPECT_EQ(desk.frameOf(window), Rect(100, 100, 600, 400));
    desk.loop.advance(60ms);
    EXPECT_EQ(desk.frameOf(window), Rect(0, 25, 1440, 875));
}

TEST_F(DragSnapTest, TitleDragsThatDoNotCount) {
    drag->enable(false, true);
    const auto dragTo = [&](Point press, Point to) {
        tapEvent(leftMouseDown, press);
        tapEvent(leftMouseDragged, {press.x + 1, press.y});
        desk.loop.runPending();
        tapEvent(leftMouseDragged, to);
    };
    // Below the title bar.
    dragTo({400, 224}, {2, 450});
    EXPECT_FALSE(drag->zone());
    tapEvent(leftMouseUp, {2, 450});
    // With a modifier held.
    tapEvent(leftMouseDown, {400, 210}, InputFlags::control | InputFlags::command);
    EXPECT_FALSE(drag->titleDrag());
    // Dropped in a zone without the window having moved: no snap.
    dragTo({400, 210}, {2, 450});
    EXPECT_EQ(drag->zone(), SnapAction::left);
    tapEvent(leftMouseUp, {2, 450});
    desk.loop.advance(100ms);
    EXPECT_EQ(desk.frameOf(window), Rect(200, 200, 600, 400));
    EXPECT_FALSE(snapper->last());
    // With only modifier drag on, no zones at all.
    drag->enable(true, false);
    dragTo({400, 210}, {2, 450});
    EXPECT_FALSE(drag->titleDrag());
    EXPECT_FALSE(drag->zone());
}

TEST_F(DragSnapTest, OnASharedEdgeThePointerBelongsToTheScreenListedFirst) {
    drag->enable(true, false);
    ASSERT_TRUE(grab(leftMouseDown, {300, 300}));
    EXPECT_TRUE(grab(leftMouseDragged, {1440, 450}));
    EXPECT_EQ(drag->zone(), SnapAction::right);
    EXPECT_EQ(snapper->preview().showing(), Rect(720, 25, 720, 875));
    desk.screens = {desk.screens[1], desk.screens[0]};
    EXPECT_TRUE(grab(leftMouseDragged, {1440, 451}));
    EXPECT_EQ(drag->zone(), SnapAction::left);
    EXPECT_EQ(snapper->preview().showing(), Rect(1440, 0, 720, 900));
    // Off every screen: no zone.
    EXPECT_TRUE(grab(leftMouseDragged, {5000, 451}));
    EXPECT_FALSE(drag->zone());
    EXPECT_TRUE(grab(leftMouseUp, {5000, 451}));
}

TEST(SnapPreviewTest, FlashesHoldsReleasesAndFreshStarts) {
    test::SnapDesktop desk;
    auto preview = desk.preview();
    const Rect a(0, 25, 720, 875), b(720, 25, 720, 875);
    preview->flash(a);
    ASSERT_TRUE(desk.surface);
    ASSERT_EQ(desk.surface->glides.size(), 1u);
    EXPECT_EQ(desk.surface->glides[0].start, SnapPreview::freshStart(SnapPreview::target(a)));
    desk.loop.advance(100ms);
    preview->flash(b);
    // Already shown: glides from where it is.
    EXPECT_FALSE(desk.surface->glides[1].start);
    desk.loop.advance(200ms);
    EXPECT_EQ(preview->showing(), b); // 0.3 s after the first, 0.2 s after the second
    desk.loop.advance(100ms);
    EXPECT_FALSE(preview->showing());
    EXPECT_EQ(desk.surface->fades, 1);
    // A hold during a flash keeps it up.
    preview->flash(a);
    preview->hold(b);
    desk.loop.advance(1s);
    EXPECT_EQ(preview->showing(), b);
    preview->release();
    EXPECT_FALSE(preview->showing());
    preview->release(); // nothing shown: nothing happens
    EXPECT_EQ(desk.surface->fades, 2);
    // Straight after a release, while it fades: comes up fresh.
    desk.surface->shown = true;
    preview->hold(a);
    EXPECT_TRUE(desk.surface->glides.back().start);
    // The panel's frame: flipped and inset by four points.
    EXPECT_EQ(SnapPreview::freshStart(Rect(0, 0, 100, 200)), Rect(4, 8, 92, 184));
    desk.snappingOn = false;
    preview->release();
    const auto count = desk.surface->glides.size();
    preview->flash(a);
    EXPECT_EQ(desk.surface->glides.size(), count);
    EXPECT_FALSE(preview->showing());
}

} // namespace
} // namespace pelmora

namespace pelmora {
namespace {

TEST(SnapPreviewPicture, TheFootprintsRimStandsOutFromTheScreenBehindIt) {
    const auto folder = std::filesystem::temp_directory_path() / ("snap-dump-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(dumpSnapPreview(folder));
    const QImage image(QString::fromStdString((folder / "panels-snap-preview.png").string()));
    std::filesystem::remove_all(folder);
    ASSERT_EQ(image.size(), QSize(1440, 900));
    // On the rim near the footprint's right edge, and just outside it.
    const QColor rim = image.pixelColor(2 * 355, 2 * 400), outside = image.pixelColor(2 * 359, 2 * 400);
    const int distance = std::abs(rim.red() - outside.red()) + std::abs(rim.green() - outside.green()) +
                         std::abs(rim.blue() - outside.blue());
    EXPECT_GT(distance, 40);
}

} // namespace
} // namespace pelmora
