// SPDX-License-Identifier: MIT
#include "actions/PinWindow.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QWheelEvent>

#include <gtest/gtest.h>

using namespace pelmora;

TEST(PinWindow, SizeAndPlaceFollowThePicture) {
    EXPECT_EQ(PinWindow::pinSize(2000, 1000), QSizeF(320, 160));
    EXPECT_EQ(PinWindow::pinSize(100, 400), QSizeF(80, 320));
    EXPECT_EQ(PinWindow::pinSize(64, 64), QSizeF(64, 64));
    EXPECT_EQ(PinWindow::pinSize(50, 0), QSizeF(50, 50));
    // Centred on the pointer, 12 inside the visible frame.
    const QRectF visible(0, 25, 1280, 775);
    EXPECT_EQ(PinWindow::origin({320, 160}, {0, 800}, visible), QPointF(12, 800 - 160 - 12));
    EXPECT_EQ(PinWindow::origin({320, 160}, {640, 400}, visible), QPointF(480, 320));
    EXPECT_DOUBLE_EQ(PinWindow::zoomedWidth(320, 10, true), 332.8);
    EXPECT_DOUBLE_EQ(PinWindow::zoomedWidth(320, 10, false), 448);
    EXPECT_DOUBLE_EQ(PinWindow::zoomedWidth(90, -100, false), 80);
    EXPECT_DOUBLE_EQ(PinWindow::zoomedWidth(2000, 100, false), 2400);
}

TEST(PinWindow, KeysCopyAndClose) {
    QImage picture(200, 100, QImage::Format_RGB32);
    picture.fill(Qt::green);
    int copies = 0;
    PinWindow::onCopied() = [&] { ++copies; };
    PinWindow* first = PinWindow::pin(picture, std::string("shot.png"));
    PinWindow* second = PinWindow::pin(picture, std::nullopt);
    ASSERT_EQ(PinWindow::open().size(), 2u);
    EXPECT_EQ(first->size(), QSize(200, 100));
    EXPECT_EQ(first->windowTitle(), "shot.png");

    QKeyEvent copy(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier, "c");
    QCoreApplication::sendEvent(first, &copy);
    EXPECT_EQ(copies, 1);
    EXPECT_EQ(QGuiApplication::clipboard()->image().size(), QSize(200, 100));

    const QRect before = first->geometry();
    QWheelEvent wheel(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, 1200), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                      false);
    QCoreApplication::sendEvent(first, &wheel);
    EXPECT_EQ(first->width(), 280); // ten line steps: 1 + 10 × 0.04
    EXPECT_EQ(first->height(), 140);
    EXPECT_EQ(first->geometry().center().x(), before.center().x());

    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(first, &escape);
    ASSERT_EQ(PinWindow::open().size(), 1u);
    EXPECT_EQ(PinWindow::open()[0], second);
    QKeyEvent shiftW(QEvent::KeyPress, Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier, "W");
    QCoreApplication::sendEvent(second, &shiftW);
    EXPECT_EQ(PinWindow::open().size(), 1u);
    QKeyEvent closeW(QEvent::KeyPress, Qt::Key_W, Qt::ControlModifier, "w");
    QCoreApplication::sendEvent(second, &closeW);
    EXPECT_TRUE(PinWindow::open().empty());
    PinWindow::onCopied() = nullptr;
    QCoreApplication::processEvents();
}
