// SPDX-License-Identifier: MIT
#include "phonelink/BeamDock.h"
#include "phonelink/BeamWindow.h"

#include "host/ManualRunLoop.h"

#include <QCoreApplication>
#include <QEnterEvent>
#include <QMimeData>
#include <QMouseEvent>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using pelmora::BeamDock;
using pelmora::ManualRunLoop;
using pelmora::Rect;
using pelmora::Size;

namespace {

void send(QWidget* w, QEvent::Type type, QPointF at) {
    QMouseEvent event(type, at, w->mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &event);
}
void enter(QWidget* w) {
    QEnterEvent event(QPointF(5, 5), QPointF(5, 5), w->mapToGlobal(QPointF(5, 5)));
    QCoreApplication::sendEvent(w, &event);
}
void leave(QWidget* w) {
    QEvent event(QEvent::Leave);
    QCoreApplication::sendEvent(w, &event);
}

struct Dock : testing::Test {
    ManualRunLoop loop;
    std::vector<std::filesystem::path> opened;
    std::vector<QList<QUrl>> dragged;
    Qt::DropAction answer = Qt::CopyAction;
    bool still = true;
    BeamDock dock{loop,
                  {[this](const std::filesystem::path& f) { opened.push_back(f); }, [this] { return still; },
                   [this](QMimeData* data, const QImage&, QWidget*) {
                       dragged.push_back(data->urls());
                       delete data;
                       return answer;
                   }}};
    QImage picture{440, 330, QImage::Format_ARGB32};
    const Rect frame = BeamDock::frame({440, 330}, Rect(0, 0, 1600, 1000));

    Dock() { picture.fill(Qt::darkCyan); }
    void show() { dock.show("/tmp/Beam 2026-12-17.png", picture, frame, 13); }
    QPointF onPicture() const { return {BeamDock::margin + 100, BeamDock::margin + 80}; }
};

TEST(BeamDockFrame, FitsIntoTheCornerOfTheAvailableArea) {
    const Rect a = BeamDock::frame({440, 330}, Rect(0, 30, 1600, 940));
    EXPECT_EQ(a.size, (Size{220, 165}));
    EXPECT_EQ(a.origin, (pelmora::Point{1600 - 26 - 220, 970 - 26 - 165}));
    EXPECT_EQ(BeamDock::frame({260, 480}, Rect(0, 0, 100, 100)).size, (Size{108, 200}));
    EXPECT_EQ(BeamDock::frame({260, 480}, Rect()).origin, (pelmora::Point{0, 0}));
    EXPECT_EQ(BeamDock::frame({0, 0}, Rect(0, 0, 500, 500)).size, (Size{220, 200}));
}

TEST_F(Dock, ShowsAroundThePictureAndLeavesAfter16Seconds) {
    show();
    ASSERT_TRUE(dock.panel());
    EXPECT_EQ(dock.panel()->geometry(), QRect(1600 - 26 - 220 - 22, 1000 - 26 - 165 - 22, 220 + 44, 165 + 44));
    EXPECT_TRUE(dock.panel()->isVisible());
    EXPECT_TRUE(dock.model()->hint);
    loop.advance(3900ms);
    EXPECT_TRUE(dock.model()->hint);
    loop.advance(100ms);
    EXPECT_FALSE(dock.model()->hint);
    loop.advance(11900ms);
    EXPECT_TRUE(dock.panel());
    loop.advance(100ms);
    EXPECT_FALSE(dock.panel());
}

TEST_F(Dock, SixSecondsAfterThePointerLeaves) {
    show();
    enter(dock.panel());
    EXPECT_TRUE(dock.model()->hover);
    EXPECT_FALSE(dock.countingDown());
    loop.advance(30s);
    ASSERT_TRUE(dock.panel());
    leave(dock.panel());
    loop.advance(5900ms);
    EXPECT_TRUE(dock.panel());
    loop.advance(100ms);
    EXPECT_FALSE(dock.panel());
}

TEST_F(Dock, AClickOnThePictureOpensItAndInTheMarginDoesNothing) {
    show();
    QWidget* panel = dock.panel();
    send(panel, QEvent::MouseButtonPress, {3, 3});
    send(panel, QEvent::MouseButtonRelease, {3, 3});
    EXPECT_TRUE(opened.empty());
    ASSERT_TRUE(dock.panel());
    // Three points of movement is still a click.
    send(panel, QEvent::MouseButtonPress, onPicture());
    send(panel, QEvent::MouseMove, onPicture() + QPointF(3, 0));
    send(panel, QEvent::MouseButtonRelease, onPicture() + QPointF(3, 0));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], "/tmp/Beam 2026-12-17.png");
    EXPECT_TRUE(dragged.empty());
    EXPECT_FALSE(dock.panel());
}

TEST_F(Dock, TheCloseTargetClosesWithoutOpeningWhileHovered) {
    show();
    QWidget* panel = dock.panel();
    const QPointF corner(BeamDock::margin + 2, BeamDock::margin + 2); // on the picture and the button
    enter(panel);
    send(panel, QEvent::MouseButtonPress, corner);
    send(panel, QEvent::MouseButtonRelease, corner);
    EXPECT_TRUE(opened.empty());
    EXPECT_FALSE(dock.panel());
}

TEST_F(Dock, ADragBeyondThreePointsCarriesTheFile) {
    show();
    QWidget* panel = dock.panel();
    answer = Qt::IgnoreAction; // refused: the face comes back and the dock stays
    send(panel, QEvent::MouseButtonPress, onPicture());
    send(panel, QEvent::MouseMove, onPicture() + QPointF(4, 0));
    ASSERT_EQ(dragged.size(), 1u);
    ASSERT_EQ(dragged[0].size(), 1);
    EXPECT_EQ(dragged[0][0].toString().toStdString(), "file:///tmp/Beam 2026-12-17.png");
    ASSERT_TRUE(dock.panel());
    EXPECT_FALSE(dock.model()->dragging);
    answer = Qt::CopyAction; // taken: the dock goes at once
    send(panel, QEvent::MouseButtonPress, onPicture());
    send(panel, QEvent::MouseMove, onPicture() + QPointF(0, 10));
    EXPECT_EQ(dragged.size(), 2u);
    EXPECT_FALSE(dock.panel());
    EXPECT_TRUE(opened.empty());
}

TEST_F(Dock, ANewerPictureReplacesTheOldAndItsCountdown) {
    show();
    loop.advance(10s);
    show();
    EXPECT_TRUE(dock.model()->hint); // a fresh dock
    loop.advance(6100ms); // the first dock's 16 s are over; the new one stays
    EXPECT_TRUE(dock.panel());
    loop.advance(10s);
    EXPECT_FALSE(dock.panel());
}

TEST_F(Dock, WithMotionTheDockSlidesOut) {
    still = false;
    show();
    QWidget* panel = dock.panel();
    const QPoint from = panel->pos();
    loop.advance(16s);
    EXPECT_FALSE(dock.panel()); // no longer the dock's panel, but still sliding on screen
    loop.advance(170ms);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_GT(panel->x(), from.x());
    EXPECT_LT(panel->windowOpacity(), 1);
    loop.advance(1s);
    EXPECT_FALSE(dock.panel());
}

TEST(BeamWindowShape, TheDrawnRegionKeepsOnlyWhatIsDrawn) {
    QImage picture(40, 20, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    for (int y = 4; y < 12; ++y)
        for (int x = 8; x < 24; ++x)
            picture.setPixel(x, y, qRgba(0, 0, 0, 200));
    picture.setPixel(36, 16, qRgba(0, 0, 0, 100)); // a faint shadow is not drawn
    EXPECT_EQ(pelmora::BeamWindow::drawnRegion(picture, 1), QRegion(8, 4, 16, 8));
    // On a grid of 4 the same square, cell for cell.
    EXPECT_EQ(pelmora::BeamWindow::drawnRegion(picture, 4), QRegion(8, 4, 16, 8));
    picture.fill(Qt::transparent);
    EXPECT_TRUE(pelmora::BeamWindow::drawnRegion(picture).isEmpty());
    EXPECT_TRUE(pelmora::BeamWindow::drawnRegion(QImage()).isEmpty());
    // Offscreen there is no X server: translucency is left to whatever draws the windows.
    EXPECT_TRUE(pelmora::BeamWindow::compositing());
}

} // namespace
