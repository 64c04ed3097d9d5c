// SPDX-License-Identifier: MIT
// The music's bars on a real X server (Xvfb): frames drawn in the bars' own small window show
// the pixels the island's window shows when Qt paints them, in a translucent window as the
// island's and an opaque one, and the bars go back to the island's window when covered or paused.
#include "island/EqualizerBars.h"

#include "host/ManualRunLoop.h"

#include "X11Session.h"

#include <QApplication>
#include <QPainter>
#include <QtGui/qguiapplication_platform.h>

#include <gtest/gtest.h>

#include <chrono>

// Last: Xlib's macros (None, Bool, Status) clash with names in the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace std::chrono_literals;
using pelmora::EqualizerBars;
using pelmora::ManualRunLoop;
using pelmora::test::X11Session;

namespace {

X11Session* g_session = nullptr;
constexpr auto kFrame = std::chrono::nanoseconds(1'000'000'000 / 30);

Display* qtDisplay() {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->display() : nullptr;
}

// Qt's events handled and every request Qt sent carried out.
void settle() {
    for (int i = 0; i < 4; ++i) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        XSync(qtDisplay(), False);
    }
}

// The window's pixels in that rectangle, read on Qt's own connection (after all it sent).
QImage pixels(QWidget& top, QRect area) {
    Display* d = qtDisplay();
    XSync(d, False);
    XImage* image = XGetImage(d, top.winId(), area.x(), area.y(), unsigned(area.width()), unsigned(area.height()),
                              AllPlanes, ZPixmap);
    if (!image)
        return {};
    QImage picture(area.size(), QImage::Format_ARGB32);
    for (int y = 0; y < area.height(); ++y)
        for (int x = 0; x < area.width(); ++x)
            picture.setPixel(x, y, QRgb(XGetPixel(image, x, y)) | (image->depth == 24 ? 0xff000000u : 0u));
    XDestroyImage(image);
    return picture;
}

// The island's black with the wings row's place inside it, the bars on their own ground there.
class Island : public QWidget {
public:
    explicit Island(bool translucent) {
        setWindowFlags(Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
        setAttribute(Qt::WA_TranslucentBackground, translucent);
        setGeometry(200, 100, 160, 40);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawRoundedRect(QRectF(rect()), 18, 18);
    }
};

class EqualizerBarsX11 : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        if (!g_session)
            GTEST_SKIP() << "no X server (Xvfb) here";
    }
};

TEST_P(EqualizerBarsX11, FramesOfTheirOwnShowThePixelsQtPaints) {
    ManualRunLoop loop;
    Island island(GetParam());
    auto* row = new QWidget(&island);
    row->setGeometry(10, 5, 140, 30);
    auto* bars = new EqualizerBars(true, QColor(255, 120, 40), {}, 4, 13, loop, row);
    bars->move(103, 8);
    bars->setGround(QColor(Qt::black));
    // Over the bars when shown: it draws nothing, yet the bars then draw in the island's window.
    auto* cover = new QWidget(row);
    cover->setGeometry(95, 0, 40, 30);
    cover->hide();
    island.show();
    settle();
    ASSERT_TRUE(bars->ticking());
    const QRect place(bars->mapTo(&island, QPoint()), bars->size());
    QImage before;
    for (int frame = 0; frame < 12; ++frame) {
        loop.advance(kFrame);
        settle();
        ASSERT_NE(bars->tileWindow(), 0u) << "frame " << frame << ": drawn in a window of their own";
        const QImage own = pixels(island, place);
        cover->show();
        bars->restack();
        settle();
        ASSERT_EQ(bars->tileWindow(), 0u) << "covered: drawn by Qt in the island's window";
        const QImage qt = pixels(island, place);
        ASSERT_FALSE(own.isNull());
        EXPECT_EQ(own, qt) << "frame " << frame << ": the same pixels both ways";
        int lit = 0;
        for (int y = 0; y < own.height(); ++y)
            for (int x = 0; x < own.width(); ++x)
                lit += qRed(own.pixel(x, y)) > 60;
        EXPECT_GT(lit, 8) << "the bars show";
        if (frame > 0) {
            EXPECT_NE(own, before) << "the bars move from frame to frame";
        }
        before = own;
        cover->hide();
        bars->restack();
        settle();
    }
    // Paused: back in the island's window, still.
    bars->setPlaying(false);
    settle();
    EXPECT_EQ(bars->tileWindow(), 0u);
    EXPECT_FALSE(bars->ticking());
    bars->setPlaying(true);
    settle();
    loop.advance(kFrame);
    settle();
    EXPECT_NE(bars->tileWindow(), 0u) << "playing again: a window of their own again";
    // Hidden with the row: the window of their own is hidden too; shown again, frames go on there.
    row->hide();
    settle();
    EXPECT_EQ(bars->tileWindow(), 0u);
    row->show();
    settle();
    loop.advance(kFrame);
    settle();
    EXPECT_NE(bars->tileWindow(), 0u);
    // Without a ground of their own (drawn over whatever lies beneath): always Qt's.
    bars->setGround(std::nullopt);
    settle();
    EXPECT_EQ(bars->tileWindow(), 0u);
    loop.advance(kFrame);
    settle();
    EXPECT_EQ(bars->tileWindow(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Windows, EqualizerBarsX11, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "translucent" : "opaque"; });

} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    auto session = X11Session::start();
    g_session = session.get();
    std::unique_ptr<QApplication> app;
    if (session) {
        qputenv("DISPLAY", QByteArray::fromStdString(session->display()));
        qputenv("QT_QPA_PLATFORM", "xcb");
    } else {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    app = std::make_unique<QApplication>(argc, argv);
    return RUN_ALL_TESTS();
}
