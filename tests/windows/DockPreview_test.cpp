// SPDX-License-Identifier: MIT
#include "windows/DockPreview.h"

#include "FixtureSource.h"
#include "host/ManualRunLoop.h"
#include "host/MemoryEventTap.h"
#include "host/MemoryWindowCapture.h"
#include "platform/InputTap.h"
#include "platform/kit/Overlay.h"
#include "windows/DockPreviewView.h"
#include "windows/WindowCatalog.h"

#include <gtest/gtest.h>

#include <thread>

namespace pelmora {
namespace {

using namespace std::chrono_literals;

struct PanelRecord {
    int shows = 0, moves = 0, fades = 0;
    Rect frame;
    double lift = 0;
    std::optional<Rect> current;
    Point pointer{5000, 5000};
};

struct RecordingPanel final : DockPreviewSurface {
    explicit RecordingPanel(PanelRecord& r) : record(r) {}
    PanelRecord& record;
    void show(const Rect& f, double lift) override {
        ++record.shows;
        record.frame = f;
        record.current = f;
        record.lift = lift;
    }
    void move(const Rect& f) override {
        ++record.moves;
        record.frame = f;
        record.current = f;
    }
    void fadeOut() override { ++record.fades; }
    std::optional<Rect> frame() override { return record.current; }
    Point pointer() override { return record.pointer; }
    Screen screen(const Rect&) override { return {Rect(0, 0, 1440, 900), Rect(0, 25, 1440, 875)}; }
    double primaryHeight() override { return 900; }
};

DockItem icon(std::string url, Rect frame = Rect(700, 846, 48, 48), std::string subrole = "AXApplicationDockItem") {
    return DockItem{std::move(subrole), frame, std::move(url)};
}

struct DockPreviewTest : ::testing::Test {
    ManualRunLoop loop;
    MemoryEventTap events;
    InputTap tap{events};
    test::FixtureSource source;
    MemoryWindowCapture capture;
    WindowCatalog catalog{loop, source, capture};
    MemoryDockSource dock;
    PanelRecord panel;
    std::vector<std::string> activated, closed;
    std::unique_ptr<DockPreview> preview;

    DockPreviewTest() {
        source.app(20, "Editor").path = "/usr/share/applications/editor.desktop";
        source.app(21, "Viewer").path = "/usr/share/applications/viewer.desktop";
        source.window(20, 101, "notes.md");
        source.window(20, 102, "todo.md");
        source.window(21, 201, "photo.png");
        dock.pid = 77;
        DockPreview::Effects e;
        e.activate = [this](const WindowEntry& entry) { activated.push_back(entry.id); };
        e.closeWindow = [this](const AXElement&) { closed.push_back("closed"); };
        preview = std::make_unique<DockPreview>(loop, dock, catalog, source, tap,
                                                std::make_unique<RecordingPanel>(panel), e);
    }
    void hoverEditor() { dock.select(icon("/usr/share/applications/./editor.desktop")); }
};

TEST_F(DockPreviewTest, AFirstHoverWaitsThenShowsAndAnotherAppFollowsQuickly) {
    preview->enable(true);
    ASSERT_TRUE(preview->attached());
    hoverEditor();
    loop.advance(370ms);
    EXPECT_EQ(panel.shows, 0);
    loop.advance(10ms);
    ASSERT_TRUE(preview->visible());
    EXPECT_EQ(preview->model().entries.size(), 2u);
    EXPECT_EQ(preview->model().appName, "Editor");
    EXPECT_TRUE(preview->model().horizontal);
    EXPECT_EQ(panel.lift, -8);
    EXPECT_TRUE(tap.has("dock"));
    // The same app again changes nothing.
    hoverEditor();
    EXPECT_FALSE(preview->showPending());
    dock.select(icon("/usr/share/applications/viewer.desktop", Rect(760, 846, 48, 48)));
    loop.advance(60ms);
    EXPECT_EQ(panel.moves, 1);
    EXPECT_EQ(preview->model().entries.size(), 1u);
}

TEST_F(DockPreviewTest, LeavingForOtherItemsHidesAfterTheirDelaysUnlessThePointerIsOnThePanel) {
    preview->enable(true);
    struct Case {
        const char* what;
        std::optional<DockItem> item;
        Duration delay;
    };
    const Case cases[] = {
        {"no icon", std::nullopt, 320ms},
        {"a folder", icon("/home", Rect(700, 846, 48, 48), "AXFolderDockItem"), 320ms},
        {"an app not running", icon("/usr/share/applications/other.desktop"), 200ms},
        {"an icon without a file", DockItem{"AXApplicationDockItem", Rect(0, 846, 48, 48), std::nullopt}, 200ms},
    };
    for (const Case& c : cases) {
        hoverEditor();
        loop.advance(400ms);
        ASSERT_TRUE(preview->visible()) << c.what;
        dock.select(c.item);
        loop.advance(c.delay - 10ms);
        EXPECT_TRUE(preview->visible()) << c.what;
        loop.advance(10ms);
        EXPECT_FALSE(preview->visible()) << c.what;
        EXPECT_FALSE(tap.has("dock")) << c.what;
    }
    hoverEditor();
    loop.advance(400ms);
    panel.pointer = Point{panel.frame.origin.x - 6, panel.frame.origin.y + 10}; // within 8 points
    dock.select(std::nullopt);
    loop.advance(1s);
    EXPECT_TRUE(preview->visible());
    // A click elsewhere hides at once; one on the panel does not.
    preview->pointer(InputEventType::leftMouseDown);
    EXPECT_TRUE(preview->visible());
    panel.pointer = Point{10, 10};
    preview->pointer(InputEventType::rightMouseDown);
    EXPECT_FALSE(preview->visible());
}

TEST_F(DockPreviewTest, ThePointerCrossingIntoThePanelKeepsItAndLeavingItHidesIt) {
    preview->enable(true);
    hoverEditor();
    loop.advance(400ms);
    ASSERT_TRUE(preview->visible());
    dock.select(std::nullopt); // the pointer leaves the icon for the gap
    EXPECT_TRUE(preview->hidePending());
    panel.pointer = Point{panel.frame.origin.x + 20, panel.frame.origin.y - 7};
    loop.advance(100ms);
    EXPECT_FALSE(preview->hidePending());
    loop.advance(1s);
    EXPECT_TRUE(preview->visible());
    // Out again, at rest elsewhere: the hide runs out 0.3 s after the move.
    panel.pointer = Point{10, 600};
    loop.advance(50ms);
    EXPECT_TRUE(preview->hidePending());
    loop.advance(300ms);
    EXPECT_FALSE(preview->visible());
    // On the icon itself (within 4 points) the panel stays.
    hoverEditor();
    loop.advance(400ms);
    panel.pointer = Point{700 - 3, 900 - 846 - 48 + 10};
    loop.advance(2s);
    EXPECT_TRUE(preview->visible());
}

TEST_F(DockPreviewTest, PlacementFollowsTheDocksEdgeAndStaysInsideTheScreen) {
    const DockPreviewSurface::Screen screen{Rect(0, 0, 1440, 900), Rect(0, 25, 1440, 875)};
    const auto bottom = DockPreview::place(Rect(700, 846, 48, 48), screen, 2, true, 900);
    EXPECT_TRUE(bottom.horizontal);
    EXPECT_EQ(bottom.tile, (Size{236, 168}));
    EXPECT_EQ(bottom.frame, Rect(724 - (236 * 2 + 8 + 24) / 2.0, 54 + 6, 236 * 2 + 8 + 24, 168 + 54));
    const auto left = DockPreview::place(Rect(4, 400, 48, 48), screen, 1, false, 900);
    EXPECT_FALSE(left.horizontal);
    EXPECT_EQ(left.tile, (Size{200, 54}));
    EXPECT_EQ(left.frame.origin.x, 58);
    EXPECT_EQ(left.lift, 0);
    const auto right = DockPreview::place(Rect(1388, 400, 48, 48), screen, 1, false, 900);
    EXPECT_EQ(right.frame.origin.x, 1388 - 224 - 6);
    const auto corner = DockPreview::place(Rect(0, 846, 48, 48), screen, 1, true, 900);
    EXPECT_EQ(corner.frame.origin.x, 8);
    // Twenty windows on a narrow screen shrink by 0.88 until they fit or are no wider than 120.
    const DockPreviewSurface::Screen narrow{Rect(0, 0, 1024, 768), Rect(0, 0, 1024, 768)};
    const auto many = DockPreview::place(Rect(500, 714, 48, 48), narrow, 20, true, 768);
    EXPECT_EQ(many.tile, (Size{std::round(236 * std::pow(0.88, 6)), std::round(168 * std::pow(0.88, 6))}));
    const auto few = DockPreview::place(Rect(500, 714, 48, 48), narrow, 3, true, 768);
    EXPECT_EQ(few.tile, (Size{236, 168}));
    const auto four = DockPreview::place(Rect(500, 714, 48, 48), narrow, 4, true, 768);
    EXPECT_EQ(four.tile, (Size{std::round(236 * 0.88), std::round(168 * 0.88)}));
}

TEST_F(DockPreviewTest, PickRaisesAndCloseShrinksThenHides) {
    preview->enable(true);
    hoverEditor();
    loop.advance(400ms);
    ASSERT_EQ(preview->model().entries.size(), 2u);
    const double wide = panel.frame.size.width;
    const WindowEntry first = preview->model().entries[0];
    preview->close(preview->model().entries[0]);
    EXPECT_EQ(closed.size(), 1u);
    EXPECT_EQ(preview->model().entries.size(), 1u);
    EXPECT_LT(panel.frame.size.width, wide);
    preview->close(preview->model().entries[0]);
    EXPECT_FALSE(preview->visible());
    hoverEditor();
    loop.advance(400ms);
    preview->pick(preview->model().entries[1]);
    EXPECT_EQ(activated, std::vector<std::string>{"w102"});
    EXPECT_FALSE(preview->visible());
}

TEST_F(DockPreviewTest, WithoutADockItStaysArmedAndAttachesOnceOneRuns) {
    dock.pid.reset();
    preview->enable(true);
    preview->enable(true);
    EXPECT_FALSE(preview->attached());
    dock.pid = 78;
    loop.advance(5s);
    EXPECT_TRUE(preview->attached());
    EXPECT_EQ(dock.observes, 1);
    loop.advance(5s);
    EXPECT_EQ(dock.observes, 1) << "already attached";
    dock.pid = 79; // relaunched
    loop.advance(5s);
    EXPECT_EQ(dock.observedPid(), 79);
    hoverEditor();
    loop.advance(400ms);
    ASSERT_TRUE(preview->visible());
    preview->enable(false);
    EXPECT_FALSE(preview->visible());
    EXPECT_FALSE(dock.observing());
    EXPECT_FALSE(tap.has("dock"));
    loop.advance(10s);
    EXPECT_FALSE(preview->attached());
}

TEST_F(DockPreviewTest, PicturesOfAnAppThePointerLeftAreDropped) {
    catalog.scale = 1;
    capture.put(101, QImage(400, 300, QImage::Format_RGB32));
    capture.put(201, QImage(400, 300, QImage::Format_RGB32));
    preview->enable(true);
    hoverEditor();
    loop.advance(380ms); // the editor's windows listed, their pictures asked for
    ASSERT_TRUE(preview->visible());
    dock.select(icon("/usr/share/applications/viewer.desktop", Rect(760, 846, 48, 48)));
    loop.advance(60ms);
    ASSERT_EQ(preview->model().appName, "Viewer");
    for (int i = 0; i < 5000 && !preview->model().thumbnails.contains(201); ++i) {
        loop.runPending();
        std::this_thread::sleep_for(1ms);
    }
    for (int i = 0; i < 50; ++i) {
        loop.runPending();
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_TRUE(preview->model().thumbnails.contains(201));
    EXPECT_FALSE(preview->model().thumbnails.contains(101));
}

TEST_F(DockPreviewTest, AnAppWhoseWindowsAreGoneShowsNothing) {
    source.windows.erase(20);
    preview->enable(true);
    hoverEditor();
    loop.advance(400ms);
    EXPECT_FALSE(preview->visible());
    EXPECT_EQ(panel.shows, 0);
}

TEST(DockPreviewView, TilesLieInARowOrAColumnAndTheHoveredOneHasACloseButton) {
    DockPreviewModel model;
    model.tile = Size{200, 54};
    for (int i = 0; i < 3; ++i) {
        WindowEntry e;
        e.id = "w" + std::to_string(i);
        model.entries.push_back(e);
    }
    DockPreviewView view(model, nullptr, nullptr);
    EXPECT_EQ(view.tileRect(1), QRectF(12 + 208, 42, 200, 54));
    model.horizontal = false;
    EXPECT_EQ(view.tileRect(1), QRectF(12, 42 + 62, 200, 54));
    EXPECT_EQ(view.closeRect(0), QRectF(12 + 200 - 29, 42 + 9, 20, 20));
    EXPECT_TRUE(view.tileRect(3).isEmpty());
}

} // namespace
} // namespace pelmora
