// SPDX-License-Identifier: MIT
#include "HubFixture.h"

#include "island/IslandRoot.h"
#include "island/LiveRow.h"
#include "island/WingsRow.h"

using namespace std::chrono_literals;
using pelmora::IslandActivity;
using pelmora::IslandModel;
using pelmora::LiveRing;
using pelmora::LiveRow;

namespace {

class Live : public pelmora::test::HubFixture {
protected:
    Live() { makeModel(); }
    pelmora::Suite& hub() { return model->hub(); }
};

TEST_F(Live, RingValueAndBar) {
    auto item = hub().live().start("arrow.down.circle", QColor(120, 180, 255), "Copying", "photos");
    LiveRow row(item, hub().loop());
    row.resize(400, 54);
    struct Step {
        std::optional<double> progress;
        double span;
        std::string value;
        double fill; // of a track of row.barRect().width()
    };
    const double track = row.barRect().width();
    ASSERT_GT(track, 100);
    const Step steps[] = {
        {0.0, 0.03, "0%", 5},
        {0.5, 0.5, "50%", track / 2},
        {1.0, 1.0, "100%", track},
    };
    for (const Step& step : steps) {
        item->update(step.progress);
        EXPECT_DOUBLE_EQ(LiveRing::arcSpan(item->progress()), step.span);
        EXPECT_EQ(pelmora::LiveValue::text(*item, loop.now()), step.value);
        EXPECT_DOUBLE_EQ(row.fillWidth(), step.fill);
    }
    // Unmeasured: the turning arc, the gliding capsule and the clock since the start.
    loop.advance(65s);
    item->update(std::nullopt);
    EXPECT_DOUBLE_EQ(LiveRing::arcSpan(item->progress()), 0.28);
    EXPECT_EQ(pelmora::LiveValue::text(*item, loop.now()), "1:05");
    EXPECT_DOUBLE_EQ(row.fillWidth(), 0.3 * track);
    EXPECT_EQ(row.height(), 54);
}

TEST_F(Live, PeekShowsTheRowWhileTheActivityRuns) {
    IslandModel& island = hub().island();
    island.setNotch({200, 32});
    pelmora::IslandRoot root(hub(), island);
    root.resize(720, 300);
    auto item = hub().live().start("arrow.down.circle", Qt::blue, "Copying");
    island.peek(item->id());
    auto* row = dynamic_cast<LiveRow*>(root.peekRow());
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->activity(), item);
    ASSERT_EQ(root.wings()->activity(), IslandActivity::with(IslandActivity::Kind::live, item->id()));
    item->update(0.42);
    EXPECT_EQ(root.wings()->valueText(), "42%");
    // An activity gone from the list leaves only the wings.
    item->finish();
    island.peek(item->id());
    EXPECT_EQ(dynamic_cast<LiveRow*>(root.peekRow()), nullptr);
}

} // namespace
