// SPDX-License-Identifier: MIT
#include "HubFixture.h"

#include "island/IslandRoot.h"
#include "island/WingsRow.h"

#include <QImage>

using namespace std::chrono_literals;
using pelmora::IslandActivity;
using pelmora::IslandModel;
using pelmora::IslandRoot;
using pelmora::WingsRow;
using Kind = IslandActivity::Kind;

namespace {

class Wings : public pelmora::test::HubFixture {
protected:
    Wings() { makeModel(); }
    pelmora::Suite& hub() { return model->hub(); }
};

TEST_F(Wings, CountdownText) {
    WingsRow row(hub());
    row.resize(298, 32);
    const QUuid running = hub().timers().add(1);
    row.setActivity(IslandActivity::with(Kind::timer, running), {190, 32});
    EXPECT_EQ(row.valueText(), "1:00");
    loop.advance(800ms); // 59.2 s left
    EXPECT_EQ(row.valueText(), "1:00") << "rounded up";
    loop.advance(std::chrono::milliseconds(58800)); // 0.4 s left
    EXPECT_EQ(row.valueText(), "0:01");

    const QUuid paused = hub().timers().add(5);
    hub().timers().pause(paused);
    row.setActivity(IslandActivity::with(Kind::timer, paused), {190, 32});
    EXPECT_EQ(row.valueText(), "5:00");

    row.setActivity(IslandActivity::with(Kind::timer, QUuid::createUuid()), {190, 32});
    EXPECT_EQ(row.valueText(), "") << "no timer has the id: the right side is empty";
    row.setActivity(IslandActivity::of(Kind::micMuted), {190, 32});
    EXPECT_EQ(row.valueText(), "");
}

TEST_F(Wings, RingingShowsZeroInTheDangerColour) {
    const QUuid id = hub().timers().add(1);
    hub().timers().tick(loop.now() + 61s, false);
    WingsRow row(hub());
    row.resize(298, 32);
    row.setActivity(IslandActivity::with(Kind::ringing, id), {190, 32});
    EXPECT_EQ(row.valueText(), "0:00");
    QImage image(row.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    row.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    bool reddish = false;
    for (int x = int(row.rightCell().left()); x < int(row.rightCell().right()); ++x)
        for (int y = 8; y < 24; ++y) {
            const QColor c = image.pixelColor(x, y);
            reddish = reddish || (c.red() > 150 && c.red() > c.green() + 60);
        }
    EXPECT_TRUE(reddish);
    EXPECT_EQ(row.leftCell(), QRectF(2, 0, 46, 32));
    EXPECT_EQ(row.rightCell(), QRectF(250, 0, 46, 32));
}

TEST_F(Wings, RootShowsTheWingsBesideTheNotch) {
    IslandModel& island = hub().island();
    island.setNotch({190, 24});
    island.setHasNotch(false);
    IslandRoot root(hub(), island);
    root.resize(720, 300);
    root.settle();
    EXPECT_FALSE(root.wings()->isVisibleTo(&root)) << "nothing to show";
    hub().timers().add(5);
    root.settle();
    ASSERT_TRUE(root.wings()->isVisibleTo(&root));
    EXPECT_EQ(root.wings()->activity().kind, Kind::timer);
    // 294 wide from x 213, ear 6: the row spans 213 + 6 - 2 ... 507 - 6 + 2.
    EXPECT_EQ(root.wings()->geometry(), QRect(217, 0, 286, 24));
}

} // namespace
