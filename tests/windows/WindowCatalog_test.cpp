// SPDX-License-Identifier: MIT
#include "windows/WindowCatalog.h"

#include "FixtureSource.h"
#include "host/ManualRunLoop.h"
#include "host/MemoryWindowCapture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace pelmora {
namespace {

using test::FixtureSource;
using namespace std::chrono_literals;

struct WindowCatalogTest : ::testing::Test {
    ManualRunLoop loop;
    FixtureSource source;
    MemoryWindowCapture capture;
    WindowCatalog catalog{loop, source, capture};

    // Runs the loop until the thumbnails come back from the worker.
    WindowCatalog::Thumbnails thumbnails(const std::vector<std::uint32_t>& ids, Size box, double maxAge = 1.5) {
        std::optional<WindowCatalog::Thumbnails> got;
        catalog.thumbnails(ids, box, maxAge, [&](WindowCatalog::Thumbnails t) { got = std::move(t); });
        for (int i = 0; !got && i < 20000; ++i) {
            loop.runPending();
            if (!got)
                std::this_thread::sleep_for(1ms);
        }
        EXPECT_TRUE(got.has_value());
        return got.value_or(WindowCatalog::Thumbnails{});
    }
    std::vector<std::string> ids(const std::vector<WindowEntry>& entries) {
        std::vector<std::string> out;
        for (const auto& e : entries)
            out.push_back(e.id);
        return out;
    }
};

TEST_F(WindowCatalogTest, ActivationsKeepOneCopyAtTheFrontLeaveThisProgramOutAndKeepEighty) {
    source.front = 7;
    catalog.start();
    EXPECT_EQ(catalog.appOrder(), std::deque<std::int32_t>({7}));
    source.activate(8);
    source.activate(7);
    source.activate(7);
    EXPECT_EQ(catalog.appOrder(), std::deque<std::int32_t>({7, 8}));
    source.activate(source.own);
    EXPECT_EQ(catalog.appOrder(), std::deque<std::int32_t>({7, 8}));
    for (std::int32_t pid = 100; pid < 180; ++pid)
        source.activate(pid);
    ASSERT_EQ(catalog.appOrder().size(), WindowCatalog::kMaxApps);
    EXPECT_EQ(catalog.appOrder().front(), 179);
    EXPECT_EQ(catalog.appOrder().back(), 100); // 7 and 8 were pushed out
    catalog.start(); // a second start changes nothing
    EXPECT_EQ(catalog.appOrder().front(), 179);
}

TEST_F(WindowCatalogTest, PreviousAppIsTheMostRecentRegularAppBehindTheFrontOne) {
    source.app(10, "A");
    source.app(11, "B");
    source.app(12, "C");
    catalog.start();
    source.activate(12);
    source.activate(11);
    source.activate(10);
    EXPECT_EQ(catalog.previousApp(), 11);
    source.apps.erase(source.apps.begin() + 1); // B quit
    EXPECT_EQ(catalog.previousApp(), 12);
    source.apps.resize(1);
    EXPECT_EQ(catalog.previousApp(), std::nullopt);
}

TEST_F(WindowCatalogTest, EntriesFollowTheOrderBands) {
    // A (rank 0): two windows on screen behind one of B, one off screen, one minimised.
    // B (rank 1): one window on screen, in front. C hidden (rank 2). D never activated, no windows.
    source.app(10, "A");
    source.app(11, "B");
    source.app(12, "C").hidden = true;
    source.app(13, "D");
    source.window(10, 101, "a1");
    source.window(10, 102, "a2");
    source.window(10, 0, "a-off");
    source.window(10, 104, "a-min", true);
    source.window(11, 201, "b1");
    source.window(12, 301, "c1");
    source.window(12, 302, "c2");
    source.onScreen(201, 11);
    source.onScreen(102, 10);
    source.onScreen(302, 12);
    source.onScreen(101, 10);
    catalog.start();
    source.activate(12);
    source.activate(11);
    source.activate(10);
    const auto entries = catalog.entries();
    EXPECT_EQ(ids(entries), std::vector<std::string>({"w201", "w102", "w101", "p10-2", "w301", "w302", "w104", "a13"}));
    std::map<std::string, int> order;
    for (const auto& e : entries)
        order[e.id] = e.order;
    EXPECT_EQ(order["w201"], 0);
    EXPECT_EQ(order["w101"], 3); // the stacking decides (a hidden app's window counts in it), not the activations
    EXPECT_EQ(order["p10-2"], 10002);
    EXPECT_EQ(order["w104"], 20003);
    EXPECT_EQ(order["w301"], 15100);
    EXPECT_EQ(order["w302"], 15101); // on screen, but its app is hidden
    EXPECT_EQ(order["a13"], 30060);
    EXPECT_EQ(entries.back().title, "");
    EXPECT_FALSE(entries.back().isWindow());
    EXPECT_EQ(entries.back().label(), "D");
    EXPECT_TRUE(entries.front().isWindow());
    EXPECT_TRUE(entries[4].hidden);
    // Without app-only entries, and for one app only.
    EXPECT_EQ(ids(catalog.entries(std::nullopt, false)).size(), 7u);
    EXPECT_EQ(ids(catalog.entries(11)), std::vector<std::string>({"w201"}));
    EXPECT_TRUE(catalog.entries(source.own).empty());
    EXPECT_TRUE(catalog.entries(999).empty());
}

TEST_F(WindowCatalogTest, UnknownAppsShareRankSixtyAndKeepTheirOrder) {
    source.app(20, "X");
    source.app(21, "Y");
    source.window(20, 0, "x");
    source.window(21, 0, "y1");
    source.window(21, 0, "y2");
    source.server.reset(); // the list cannot be read: every window falls back to its band
    const auto entries = catalog.entries();
    EXPECT_EQ(ids(entries), std::vector<std::string>({"p20-0", "p21-0", "p21-1"}));
    EXPECT_EQ(entries[0].order, 13000);
    EXPECT_EQ(entries[2].order, 13001);
    EXPECT_EQ(entries[1].label(), "y1");
}

TEST_F(WindowCatalogTest, WindowAtTakesTheFrontWindowUnderThePointAndNothingOverAPanel) {
    source.onScreen(900, 5, Rect(0, 0, 1000, 30), 1); // a panel along the top
    source.onScreen(101, 10, Rect(100, 100, 400, 300));
    source.onScreen(102, 11, Rect(0, 0, 800, 600));
    auto hit = catalog.windowAt(Point{150, 150});
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->id, 101u);
    EXPECT_EQ(hit->pid, 10);
    EXPECT_EQ(catalog.windowAt(Point{700, 500})->id, 102u);
    EXPECT_FALSE(catalog.windowAt(Point{50, 10})); // over the panel, though a window lies beneath
    EXPECT_FALSE(catalog.windowAt(Point{900, 900}));
    EXPECT_EQ(catalog.zOrder(), (std::map<std::uint32_t, int>{{101, 0}, {102, 1}}));
    source.server.reset();
    EXPECT_FALSE(catalog.windowAt(Point{150, 150}));
    EXPECT_TRUE(catalog.zOrder().empty());
}

TEST(WindowCatalogShot, PicturesFitTheBoxAtTheScaleAndNeverGrow) {
    struct Case {
        Size frame, box;
        double scale;
        std::optional<QSize> want;
    };
    const Case cases[] = {
        {{1000, 500}, {200, 200}, 2, QSize(400, 200)},
        {{100, 50}, {200, 200}, 2, QSize(200, 100)}, // never above the window's own size
        {{3000, 10}, {200, 200}, 1, QSize(200, 2)},  // at least two pixels
        {{2, 300}, {200, 200}, 2, std::nullopt},
        {{300, 2}, {200, 200}, 2, std::nullopt},
        {{1600, 900}, {212, 130}, 1, QSize(212, 119)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WindowCatalog::shotSize(c.frame, c.box, c.scale), c.want) << c.frame.width << "x" << c.frame.height;
}

TEST_F(WindowCatalogTest, ThumbnailsAreTakenOnceWhileFreshAndStoredAtPointSize) {
    capture.put(5, QImage(1000, 500, QImage::Format_RGB32));
    catalog.scale = 2;
    auto first = thumbnails({5, 6}, Size{200, 200});
    ASSERT_EQ(first.size(), 1u); // window 6 has no picture
    EXPECT_EQ(first[5].size(), QSize(400, 200));
    EXPECT_EQ(first[5].deviceIndependentSize(), QSizeF(200, 100));
    EXPECT_EQ(capture.captured, 1);
    thumbnails({5}, Size{200, 200});
    EXPECT_EQ(capture.captured, 1);
    loop.advance(1600ms);
    thumbnails({5}, Size{200, 200});
    EXPECT_EQ(capture.captured, 2);
    EXPECT_TRUE(catalog.cached(5));
    EXPECT_FALSE(catalog.cached(6));
}

TEST_F(WindowCatalogTest, WithoutThePermissionNothingIsTakenAndTheCacheStays) {
    capture.put(5, QImage(100, 100, QImage::Format_RGB32));
    catalog.scale = 1;
    thumbnails({5}, Size{50, 50});
    capture.allowed = false;
    EXPECT_FALSE(catalog.canCapture());
    loop.advance(5s);
    EXPECT_TRUE(thumbnails({5}, Size{50, 50}).empty());
    EXPECT_EQ(capture.captured, 1);
    EXPECT_EQ(catalog.cacheSize(), 1u);
}

TEST_F(WindowCatalogTest, TheCacheDropsStaleEntriesPastItsLimitAndTheOldestPastItsCap) {
    catalog.scale = 1;
    const auto fill = [&](std::uint32_t from, std::uint32_t count) {
        std::vector<std::uint32_t> ids;
        for (std::uint32_t id = from; id < from + count; ++id) {
            capture.put(id, QImage(40, 30, QImage::Format_RGB32));
            ids.push_back(id);
        }
        thumbnails(ids, Size{40, 30});
    };
    fill(1, 100);
    loop.advance(61s);
    fill(1000, 60);
    EXPECT_EQ(catalog.cacheSize(), 160u); // at the limit: nothing pruned
    fill(2000, 1);
    EXPECT_EQ(catalog.cacheSize(), 61u); // the 161st drops the 100 stale ones
    EXPECT_FALSE(catalog.cached(1));
    fill(3000, 100);
    EXPECT_EQ(catalog.cacheSize(), 161u); // all young: all kept
    loop.advance(1s);
    fill(4000, 200);
    EXPECT_EQ(catalog.cacheSize(), WindowCatalog::kCacheCap); // fresh ones still bounded
    EXPECT_FALSE(catalog.cached(1000));                       // the oldest went first
    EXPECT_TRUE(catalog.cached(4199));
}

} // namespace
} // namespace pelmora
