// SPDX-License-Identifier: MIT
#include "NoticeHelpers.h"

#include "host/ManualRunLoop.h"
#include "island/LiveActivityCenter.h"
#include "platform/kit/Palette.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace std::chrono_literals;
using pelmora::IslandAnimation;
using pelmora::IslandModel;
using pelmora::IslandNotice;
using pelmora::LiveActivity;
using pelmora::LiveActivityCenter;
using pelmora::ManualRunLoop;
using State = LiveActivity::State;

namespace {

struct Live : testing::Test {
    ManualRunLoop loop;
    IslandModel island{loop};
    LiveActivityCenter center{loop};
    std::vector<IslandNotice> notices;
    bool noticesOn = true;

    Live() {
        island.noticesOn = [this] { return noticesOn; };
        center.island = [this] { return &island; };
        center.notify = [this](IslandNotice n) { notices.push_back(std::move(n)); };
    }
    std::shared_ptr<LiveActivity> start(std::string title = "Converting",
                                        std::optional<std::string> detail = std::nullopt) {
        return center.start("arrow.triangle.2.circlepath", QColor(255, 140, 0), std::move(title),
                            std::move(detail));
    }
};

TEST_F(Live, StartAddsARunningActivityAndPeeksIt) {
    std::vector<IslandAnimation> changes;
    center.observe([&](IslandAnimation a) { changes.push_back(a); });
    loop.advance(3s);
    auto a = start("Converting", "photo.heic");
    ASSERT_EQ(center.items().size(), 1u);
    EXPECT_EQ(center.items()[0], a);
    EXPECT_EQ(a->state(), State::running);
    EXPECT_EQ(a->progress(), std::nullopt);
    EXPECT_EQ(a->detail(), "photo.heic");
    EXPECT_EQ(a->started(), loop.now());
    EXPECT_EQ(changes, std::vector<IslandAnimation>{IslandAnimation::spring});
    EXPECT_EQ(island.livePeek(), a->id());
    EXPECT_EQ(island.mode(), IslandModel::Mode::peek);
    loop.advance(3200ms);
    EXPECT_FALSE(island.livePeek());
    EXPECT_EQ(center.items().size(), 1u); // the peek ends; the activity runs on
}

TEST_F(Live, StartWithNoticesOffAddsWithoutAPeek) {
    noticesOn = false;
    auto a = start();
    EXPECT_EQ(center.items().size(), 1u);
    EXPECT_FALSE(island.livePeek());
    EXPECT_EQ(island.mode(), IslandModel::Mode::collapsed);
}

TEST_F(Live, ProgressIsHeldToItsRangeAndNonFiniteIsUnmeasured) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<std::pair<std::optional<double>, std::optional<double>>> rows = {
        {-0.5, 0.0}, {0.0, 0.0}, {0.42, 0.42}, {1.0, 1.0}, {7.0, 1.0},
        {nan, std::nullopt}, {inf, std::nullopt}, {-inf, std::nullopt}, {std::nullopt, std::nullopt}};
    auto a = start();
    for (auto [given, stored] : rows) {
        a->update(0.6);
        a->update(given);
        EXPECT_EQ(a->progress(), stored) << (given ? std::to_string(*given) : "none");
    }
}

TEST_F(Live, DetailIsReplacedOnlyWhenGivenAndEachWriteIsTold) {
    auto a = start("Sorting", "first");
    int told = 0;
    a->observe([&] { ++told; });
    a->update(0.42);
    EXPECT_EQ(a->detail(), "first");
    EXPECT_EQ(told, 1);
    a->update(0.42, "second");
    EXPECT_EQ(a->detail(), "second");
    EXPECT_EQ(told, 3); // progress, then detail
    a->update(std::nullopt, "");
    EXPECT_EQ(a->detail(), "");
    EXPECT_EQ(a->progress(), std::nullopt);
}

TEST_F(Live, FinishWithAMessageBecomesASuccessNotice) {
    auto a = start("Resizing images");
    a->update(0.3);
    a->finish("12 images");
    EXPECT_EQ(a->state(), State::done);
    EXPECT_EQ(a->progress(), 1.0);
    EXPECT_TRUE(center.items().empty());
    EXPECT_FALSE(island.livePeek());
    ASSERT_EQ(notices.size(), 1u);
    const IslandNotice& n = notices[0];
    EXPECT_EQ(n.symbol, "checkmark.circle.fill");
    EXPECT_EQ(n.tint, pelmora::Palette::positive());
    EXPECT_EQ(n.style, IslandNotice::Style::success);
    EXPECT_EQ(n.duration, 2.6);
    EXPECT_EQ(n.title, "Resizing images");
    EXPECT_EQ(n.detail, "12 images");
    EXPECT_FALSE(n.level || n.action || n.second || n.mascot || n.urgent || n.dismissed || n.key);
    EXPECT_TRUE(n.image.isNull());
}

TEST_F(Live, FailWithAMessageBecomesAWarningNoticeAndKeepsProgress) {
    auto a = start("Uploading");
    a->update(0.4);
    a->fail("The disk is full");
    EXPECT_EQ(a->state(), State::failed);
    EXPECT_EQ(a->progress(), 0.4);
    EXPECT_TRUE(center.items().empty());
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].symbol, "exclamationmark.triangle.fill");
    EXPECT_EQ(notices[0].tint, pelmora::Palette::warning());
    EXPECT_EQ(notices[0].style, IslandNotice::Style::warning);
    EXPECT_EQ(notices[0].duration, 4.5);
    EXPECT_EQ(notices[0].detail, "The disk is full");
}

TEST_F(Live, NoOrEmptyMessageEndsSilently) {
    start()->finish();
    start()->finish("");
    start()->fail("");
    EXPECT_TRUE(center.items().empty());
    EXPECT_TRUE(notices.empty());
}

TEST_F(Live, CallsOnAnEndedActivityChangeNothing) {
    auto a = start("Task", "d");
    a->update(0.5);
    a->fail("broke");
    int told = 0;
    a->observe([&] { ++told; });
    a->finish("done after all");
    a->fail("again");
    a->update(0.9, "new");
    EXPECT_EQ(a->state(), State::failed);
    EXPECT_EQ(a->progress(), 0.5);
    EXPECT_EQ(a->detail(), "d");
    EXPECT_EQ(told, 0);
    EXPECT_EQ(notices.size(), 1u);
}

TEST_F(Live, CurrentIsTheNewestRunning) {
    EXPECT_EQ(center.current(), nullptr);
    auto first = start("first");
    auto second = start("second");
    EXPECT_EQ(center.current(), second);
    second->finish();
    EXPECT_EQ(center.current(), first);
    first->fail("no");
    EXPECT_EQ(center.current(), nullptr);
}

TEST_F(Live, EndOfAnOlderActivityKeepsTheNewerPeek) {
    auto first = start("first");
    auto second = start("second");
    first->finish();
    EXPECT_EQ(island.livePeek(), second->id());
    second->finish();
    EXPECT_FALSE(island.livePeek());
    EXPECT_EQ(island.mode(), IslandModel::Mode::collapsed);
}

TEST_F(Live, FinishAfterTheCentreIsGoneOnlySetsTheState) {
    std::shared_ptr<LiveActivity> a;
    {
        LiveActivityCenter gone(loop);
        gone.notify = [this](IslandNotice n) { notices.push_back(std::move(n)); };
        a = gone.start("s", QColor(), "t");
    }
    a->finish("message");
    EXPECT_EQ(a->state(), State::done);
    EXPECT_EQ(a->progress(), 1.0);
    EXPECT_TRUE(notices.empty());
}

TEST_F(Live, WithoutAnIslandActivitiesStillRunAndEnd) {
    center.island = [] { return nullptr; };
    auto a = start();
    a->finish("ok");
    EXPECT_TRUE(center.items().empty());
    EXPECT_EQ(notices.size(), 1u);
}

// Through the island: the message notice is shown for its own time.
TEST_F(Live, MessageNoticeShowsInTheIsland) {
    center.notify = [this](IslandNotice n) { island.post(std::move(n)); };
    auto a = start("Export");
    a->finish("Saved");
    ASSERT_TRUE(island.notice());
    EXPECT_EQ(island.notice()->detail, "Saved");
    EXPECT_EQ(island.mode(), IslandModel::Mode::peek);
    loop.advance(2599ms);
    EXPECT_TRUE(island.notice());
    loop.advance(1ms);
    EXPECT_FALSE(island.notice());
    EXPECT_EQ(island.mode(), IslandModel::Mode::collapsed);
}

} // namespace
