// SPDX-License-Identifier: MIT
#include "HubFixture.h"

#include "IslandDoubles.h"

#include "island/AgentGlyph.h"
#include "island/IslandRoot.h"
#include "island/WingsRow.h"
#include "platform/kit/Palette.h"

#include <QCoreApplication>
#include <QDropEvent>
#include <QImage>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>

using pelmora::IslandActivity;
using pelmora::IslandModel;
using pelmora::IslandNotice;
using pelmora::IslandRoot;
using pelmora::IslandTab;
using Mode = IslandModel::Mode;

namespace {

class Root : public pelmora::test::HubFixture {
protected:
    Root() {
        makeModel();
        root = std::make_unique<IslandRoot>(model->hub(), island());
    }
    IslandModel& island() { return model->hub().island(); }
    QImage picture() {
        root->settle();
        QImage image(720, 300, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        root->render(&image);
        return image;
    }
    void click(QPointF at) {
        QMouseEvent press(QEvent::MouseButtonPress, at, root->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, at, root->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QCoreApplication::sendEvent(root.get(), &press);
        QCoreApplication::sendEvent(root.get(), &release);
    }
    bool drop(QPointF at) {
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile("/tmp/report.pdf")});
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(root.get(), &enter);
        const bool targeted = island().dropTargeted();
        QDropEvent dropped(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(root.get(), &dropped);
        return targeted;
    }

    std::unique_ptr<IslandRoot> root;
};

TEST_F(Root, CollapsedWithNothingHugsTheNotch) {
    island().setNotch({200, 32});
    island().setHasNotch(true);
    const QImage image = picture();
    EXPECT_EQ(root->islandRect(), QRectF(260, 0, 200, 32));
    EXPECT_EQ(image.pixelColor(360, 16), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(261, 1).alpha(), 255) << "straight top corners: no ear";
    EXPECT_EQ(image.pixelColor(360, 40).alpha(), 0) << "no shadow while collapsed";
    EXPECT_EQ(image.pixelColor(250, 10).alpha(), 0);
}

TEST_F(Root, CollapsedWithNothingAndNoNotchDrawsNothing) {
    island().setNotch({190, 24});
    island().setHasNotch(false);
    const QImage image = picture();
    EXPECT_TRUE(root->islandRect().isEmpty());
    EXPECT_TRUE(root->paintedRegion().isEmpty());
    for (int x = 0; x < 720; x += 10)
        ASSERT_EQ(image.pixelColor(x, 5).alpha(), 0) << x;
}

TEST_F(Root, ActivityWidensTheCollapsedIsland) {
    island().setNotch({190, 24});
    island().setHasNotch(false);
    model->hub().timers().add(5);
    const QImage image = picture();
    EXPECT_EQ(root->islandRect(), QRectF(213, 0, 294, 24));
    EXPECT_EQ(image.pixelColor(360, 12), QColor(Qt::black));
}

TEST_F(Root, TurningTimersOffTakesTheRunningCountdownOutAtOnce) {
    island().setNotch({190, 24});
    island().setHasNotch(false);
    model->hub().timers().add(5);
    picture();
    ASSERT_EQ(root->look().activity.kind, IslandActivity::Kind::timer);
    ASSERT_FALSE(root->wings()->isHidden());

    model->hub().settings.islandTimers = false;
    picture();
    EXPECT_TRUE(root->islandRect().isEmpty()) << "nothing else to show and no notch";
    EXPECT_TRUE(root->wings()->isHidden());
    EXPECT_EQ(root->wings()->activity().kind, IslandActivity::Kind::none);

    model->hub().settings.islandTimers = true;
    picture();
    EXPECT_EQ(root->islandRect(), QRectF(213, 0, 294, 24)) << "the running timer comes back with its switch";
}

TEST_F(Root, ExpandedHasAShadowAndTheDropOutline) {
    island().setNotch({200, 32});
    island().expand(IslandTab::files);
    QImage image = picture();
    EXPECT_EQ(root->islandRect(), QRectF(26, 0, 668, 222));
    EXPECT_EQ(image.pixelColor(360, 100), QColor(Qt::black));
    EXPECT_GT(image.pixelColor(360, 228).alpha(), 0) << "the shadow falls below";
    island().setDropTargeted(true);
    image = picture();
    const QColor edge = image.pixelColor(360, 221);
    EXPECT_GT(edge.red(), 100) << "the accent outline";
    EXPECT_GT(edge.red(), edge.blue()) << "warm like the accent";
    island().setDropTargeted(false);
    EXPECT_LT(picture().pixelColor(360, 221).red(), 40);
}

TEST_F(Root, ClickExpandsUnlessANoticeWithButtonsPeeks) {
    island().setNotch({200, 32});
    island().setHasNotch(true);
    picture();
    click({600, 10});
    EXPECT_EQ(island().mode(), Mode::collapsed) << "a click beside the island is not its own";
    click({360, 10});
    EXPECT_EQ(island().mode(), Mode::expanded);
    EXPECT_EQ(island().tab(), IslandTab::home);

    island().setPinned(false);
    island().collapse();
    IslandNotice notice("hand.raised.fill", Qt::red, "Allow?");
    notice.action = [] {};
    island().post(std::move(notice));
    ASSERT_TRUE(island().noticeHasButtons());
    picture();
    click({360, 40});
    EXPECT_EQ(island().mode(), Mode::peek);
}

TEST_F(Root, DropsGoToTheFilesTabOnlyWithTheShelfOn) {
    island().setNotch({200, 32});
    island().setHasNotch(true);
    picture();
    model->hub().settings.islandShelf = false;
    EXPECT_TRUE(drop({360, 10}));
    EXPECT_EQ(island().tab(), IslandTab::home) << "refused";
    EXPECT_FALSE(island().dropTargeted());
    model->hub().settings.islandShelf = true;
    drop({360, 10});
    EXPECT_EQ(island().tab(), IslandTab::files) << "even while collapsed";
    EXPECT_FALSE(island().dropTargeted());
    EXPECT_FALSE(drop({600, 200})) << "beside the island nothing is targeted";
}

} // namespace

namespace {

TEST_F(Root, TheShelfTakesWhatIsDropped) {
    pelmora::test::MemoryShelf shelf;
    model->hub().setShelf(&shelf);
    island().setNotch({200, 32});
    island().setHasNotch(true);
    picture();
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile("/tmp/report.pdf")});
    QDragEnterEvent enter(QPoint(360, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(root.get(), &enter);
    QDropEvent dropped(QPointF(360, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(root.get(), &dropped);
    EXPECT_TRUE(dropped.isAccepted());
    ASSERT_EQ(shelf.items().size(), 1u);
    EXPECT_EQ(shelf.items()[0].title(), "report.pdf");
    EXPECT_EQ(island().tab(), IslandTab::files);

    model->hub().settings.islandShelf = false;
    QDropEvent refused(QPointF(360, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(root.get(), &refused);
    EXPECT_FALSE(refused.isAccepted());
    EXPECT_EQ(shelf.items().size(), 1u) << "the shelf switch off: nothing taken";
    model->hub().setShelf(nullptr);
}

// An editor offers its dragged text to be moved: taken so, it cuts the text out of the person's
// document. The shelf keeps a copy, and says so at every step of the drag.
TEST_F(Root, TextOfferedToBeMovedIsTakenAsACopy) {
    pelmora::test::MemoryShelf shelf;
    model->hub().setShelf(&shelf);
    island().setNotch({200, 32});
    island().setHasNotch(true);
    picture();
    QMimeData mime;
    mime.setText("larkspur shelf note");
    // Shift makes the move the proposed action, as an editor's own drag does.
    const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction;
    QDragEnterEvent enter(QPoint(360, 10), offered, &mime, Qt::LeftButton, Qt::ShiftModifier);
    ASSERT_EQ(enter.proposedAction(), Qt::MoveAction);
    QCoreApplication::sendEvent(root.get(), &enter);
    QDragMoveEvent move(QPoint(361, 10), offered, &mime, Qt::LeftButton, Qt::ShiftModifier);
    QCoreApplication::sendEvent(root.get(), &move);
    QDropEvent dropped(QPointF(361, 10), offered, &mime, Qt::LeftButton, Qt::ShiftModifier);
    QCoreApplication::sendEvent(root.get(), &dropped);
    for (const QDropEvent* event : {static_cast<QDropEvent*>(&enter), static_cast<QDropEvent*>(&move), &dropped}) {
        EXPECT_TRUE(event->isAccepted()) << int(event->type());
        EXPECT_EQ(event->dropAction(), Qt::CopyAction) << int(event->type());
    }
    EXPECT_EQ(shelf.items().size(), 1u);
    // The files tab it opened watches the shelf: gone before the shelf is.
    root.reset();
    model->hub().setShelf(nullptr);
}

TEST_F(Root, TheCompanionBubbleCarriesTheAgentsGlyph) {
    island().setNotch({200, 32});
    island().setHasNotch(true);
    pelmora::AgentStatus claude(pelmora::AgentKind::claude);
    claude.installed = claude.working = true;
    model->hub().live().start("arrow.down", Qt::blue, "Copying");
    loop.advance(std::chrono::seconds(30)); // past the live activity's peek
    ASSERT_EQ(island().mode(), Mode::collapsed);
    model->hub().agents().preview({claude});
    const QImage drawn = picture();
    ASSERT_NE(root->companionGlyph(), nullptr) << "an agent works beside a live activity";
    // The glyph shows in the drawn island, not an empty black bubble: its disc and symbol are
    // lit where the bubble around them is black.
    int lit = 0;
    const QRect glyph = root->companionGlyph()->geometry();
    for (int y = glyph.top(); y <= glyph.bottom(); ++y)
        for (int x = glyph.left(); x <= glyph.right(); ++x) {
            const QRgb c = drawn.pixel(x, y);
            lit += qRed(c) + qGreen(c) + qBlue(c) > 120 ? 1 : 0;
        }
    EXPECT_GT(lit, 20) << "the agent's symbol is drawn in the bubble";
    EXPECT_EQ(root->companionGlyph()->kind(), pelmora::AgentKind::claude);
    EXPECT_EQ(root->companionGlyph()->size(), QSize(20, 20)) << "0.62 of the notch height";
    EXPECT_TRUE(root->companionGlyph()->working());
    const QRectF bubble = root->bubbleRect();
    EXPECT_EQ(bubble, QRectF(root->islandRect().right() + 7, 0, 44, 32));
    EXPECT_TRUE(bubble.contains(QRectF(root->companionGlyph()->geometry()).center()));
    island().expand(std::nullopt);
    root->settle();
    EXPECT_EQ(root->companionGlyph(), nullptr) << "gone when the island expands";
}

} // namespace
