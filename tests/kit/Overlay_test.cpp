// SPDX-License-Identifier: MIT
#include "host/ManualRunLoop.h"
#include "platform/kit/KeyCaps.h"
#include "platform/kit/Overlay.h"
#include "platform/kit/Palette.h"

#include "KitPicture.h"

#include <QLabel>
#include <QPainter>

#include <cmath>

#include <gtest/gtest.h>

namespace pelmora {
namespace {

using namespace std::chrono_literals;

TEST(OverlayPanel, FramelessFloatingAndNonActivatingUnlessKey) {
    OverlayPanel panel(QSize(300, 200), false);
    const Qt::WindowFlags f = panel.windowFlags();
    EXPECT_TRUE(f.testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(f.testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(f.testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(f.testFlag(Qt::Tool));
    EXPECT_TRUE(panel.testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_TRUE(panel.testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_EQ(panel.size(), QSize(300, 200));
    EXPECT_EQ(panel.level(), 3);
    int resigned = 0;
    panel.onResignKey = [&] { ++resigned; };
    QEvent deactivate(QEvent::WindowDeactivate);
    QCoreApplication::sendEvent(&panel, &deactivate);
    EXPECT_EQ(resigned, 0); // never key, never resigns

    panel.setAcceptsKey(true);
    EXPECT_FALSE(panel.windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    QCoreApplication::sendEvent(&panel, &deactivate);
    EXPECT_EQ(resigned, 1);
    panel.close();
    EXPECT_FALSE(panel.testAttribute(Qt::WA_DeleteOnClose)); // kept for the next showing
}

// Placing itself, the panel is kept from the window manager, also when it takes the keyboard or
// is listed; shown, it stays shown.
TEST(OverlayPanel, APanelThatPlacesItselfBypassesTheWindowManager) {
    OverlayPanel panel(QSize(300, 200), false, 27);
    EXPECT_FALSE(panel.placesItself());
    EXPECT_FALSE(panel.windowFlags().testFlag(Qt::X11BypassWindowManagerHint));
    panel.show();
    panel.setPlacesItself(true);
    EXPECT_TRUE(panel.windowFlags().testFlag(Qt::X11BypassWindowManagerHint));
    EXPECT_TRUE(panel.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(panel.isVisible());
    panel.setAcceptsKey(true);
    panel.setListed(true);
    EXPECT_TRUE(panel.windowFlags().testFlag(Qt::X11BypassWindowManagerHint));
    panel.setPlacesItself(false);
    EXPECT_FALSE(panel.windowFlags().testFlag(Qt::X11BypassWindowManagerHint));
    EXPECT_TRUE(panel.isVisible());
    panel.close();
}

TEST(Glass, FadeInLiftsAndBrightensOnTheLoopClock) {
    ManualRunLoop loop;
    OverlayPanel panel(QSize(200, 100), false);
    const QRect frame(100, 100, 200, 100);
    Glass::fadeIn(loop, panel, frame);
    EXPECT_TRUE(panel.isVisible());
    EXPECT_EQ(panel.windowOpacity(), 0);
    EXPECT_EQ(panel.geometry().top(), 110); // starts 10 points lower
    loop.advance(50ms);
    const double early = panel.windowOpacity();
    EXPECT_GT(early, 0.3); // the curve rises fast
    EXPECT_LT(early, 1);
    EXPECT_LT(panel.geometry().top(), 110);
    loop.advance(200ms);
    EXPECT_EQ(panel.windowOpacity(), 1);
    EXPECT_EQ(panel.geometry(), frame);
    EXPECT_EQ(loop.timerCount(), 0u);
}

TEST(Glass, FadeOutHidesAndRestoresOpacityCallingTheCompletion) {
    ManualRunLoop loop;
    OverlayPanel panel(QSize(200, 100), false);
    int done = 0;
    Glass::fadeOut(loop, panel, 0.14, [&] { ++done; }); // not visible: at once
    EXPECT_EQ(done, 1);
    EXPECT_EQ(loop.timerCount(), 0u);

    Glass::fadeIn(loop, panel, QRect(0, 0, 200, 100));
    loop.advance(300ms);
    Glass::fadeOut(loop, panel, 0.14, [&] { ++done; });
    loop.advance(70ms);
    EXPECT_GT(panel.windowOpacity(), 0.5); // ease-in: slow at first
    EXPECT_LT(panel.windowOpacity(), 1);
    loop.advance(100ms);
    EXPECT_FALSE(panel.isVisible());
    EXPECT_EQ(panel.windowOpacity(), 1); // shown again without a fade, it is opaque
    EXPECT_EQ(done, 2);
}

TEST(Glass, FadeInDuringAFadeOutStaysOnScreenAndTheCompletionStillRuns) {
    ManualRunLoop loop;
    OverlayPanel panel(QSize(200, 100), false);
    Glass::fadeIn(loop, panel, QRect(0, 0, 200, 100));
    loop.advance(300ms);
    int done = 0;
    Glass::fadeOut(loop, panel, 0.14, [&] { ++done; });
    loop.advance(60ms);
    Glass::fadeIn(loop, panel, QRect(0, 0, 200, 100));
    loop.advance(100ms); // the fade-out's end passes while the fade-in runs
    EXPECT_EQ(done, 1);
    EXPECT_TRUE(panel.isVisible());
    loop.advance(200ms);
    EXPECT_EQ(panel.windowOpacity(), 1);
    EXPECT_TRUE(panel.isVisible());
}

TEST(Glass, AFadeInJustBeforeTheFadeOutEndsKeepsThePanelShownAndFading) {
    ManualRunLoop loop;
    OverlayPanel panel(QSize(200, 100), false);
    Glass::fadeIn(loop, panel, QRect(0, 0, 200, 100));
    loop.advance(300ms);
    int done = 0;
    Glass::fadeOut(loop, panel, 0.14, [&] { ++done; });
    loop.advance(135ms);
    // Shown again a moment before the fade-out's last step, which then comes before the
    // fade-in's first.
    Glass::fadeIn(loop, panel, QRect(0, 0, 200, 100));
    loop.advance(16ms);
    EXPECT_EQ(done, 1);
    EXPECT_TRUE(panel.isVisible());
    EXPECT_LT(panel.windowOpacity(), 0.5) << "the fade-in goes on from where it started";
    loop.advance(300ms);
    EXPECT_TRUE(panel.isVisible());
    EXPECT_EQ(panel.windowOpacity(), 1);
}

TEST(Glass, SpotlightFrameCentresAndKeepsTheTopMargin) {
    // 300 high visible frame, panel 200 high: the 40-point margin decides.
    EXPECT_EQ(Glass::spotlightFrame(QSize(400, 200), QRect(0, 0, 1000, 300)),
              QRect(300, 40, 400, 200));
    // A tall screen: the centre sits at 62 % from the bottom, i.e. 38 % from the top.
    const QRect tall = Glass::spotlightFrame(QSize(600, 100), QRect(0, 25, 1440, 875));
    EXPECT_EQ(tall.left(), 420);
    EXPECT_EQ(tall.top(), 25 + int(std::lround(875 * 0.38 - 50)));
    EXPECT_FALSE(Glass::spotlightFrame(QSize(100, 100)).isEmpty()); // the screen under the pointer
}

TEST(Glass, TimingCurves) {
    EXPECT_DOUBLE_EQ(Glass::fadeInCurve(0), 0);
    EXPECT_NEAR(Glass::fadeInCurve(1), 1, 1e-12);
    EXPECT_GT(Glass::fadeInCurve(0.25), 0.6);
    EXPECT_LT(Glass::easeIn(0.25), 0.15);
    EXPECT_NEAR(Glass::easeIn(1), 1, 1e-12);
}

TEST(Glass, HostClipsToRoundedCornersAndClearHasNoPlate) {
    auto* label = new QLabel("hello");
    std::unique_ptr<QWidget> host(Glass::host(label, QSize(200, 120), 16));
    EXPECT_EQ(host->size(), QSize(200, 120));
    EXPECT_EQ(label->parentWidget(), host.get());
    const QImage img = test::picture(*host);
    EXPECT_EQ(img.pixelColor(0, 0).alpha(), 0);
    EXPECT_GT(img.pixelColor(100, 110).alpha(), 100);
    EXPECT_FALSE(host->mask().contains(QPoint(0, 0)));
    EXPECT_TRUE(host->mask().contains(QPoint(100, 60)));
    std::unique_ptr<QWidget> clear(Glass::clear(new QWidget, QSize(80, 40)));
    EXPECT_EQ(clear->size(), QSize(80, 40));
    EXPECT_EQ(test::picture(*clear).pixelColor(40, 20).alpha(), 0);
}

// A compositor that blends without blur lays the ground, at the plate's opacity, over whatever
// window lies behind: the ground over black and over white, point by point, differ by no more than
// the trace the plate is made for, at the ground's lightest as at its darkest, on the sizes of the
// glass panels (the clipboard panel, the command bar, the switcher).
TEST(Glass, ABlendedGroundLeavesNoMoreThanTheTraceAnywhere) {
    const double a = Glass::plateOpacity(Glass::Backdrop::blended);
    const auto linear = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    const auto luminance = [&](QRgb c) {
        return 0.2126 * linear(qRed(c) / 255.0) + 0.7152 * linear(qGreen(c) / 255.0) + 0.0722 * linear(qBlue(c) / 255.0);
    };
    for (const QSize size : {QSize(780, 470), QSize(700, 470), QSize(300, 120)}) {
        QImage ground(size, QImage::Format_ARGB32_Premultiplied);
        ground.fill(Qt::transparent);
        {
            QPainter painter(&ground);
            Glass::paintGround(painter, QRectF(QPointF(0, 0), QSizeF(size)), 0, false);
        }
        const auto over = [&](const QColor& behind) {
            QImage seen(size, QImage::Format_RGB32);
            seen.fill(behind);
            QPainter painter(&seen);
            painter.setOpacity(a);
            painter.drawImage(QPointF(0, 0), ground);
            return seen;
        };
        const QImage black = over(Qt::black), white = over(Qt::white);
        double worst = 1;
        QPoint where;
        for (int y = 0; y < size.height(); y += 3)
            for (int x = 0; x < size.width(); x += 3) {
                const double trace = (luminance(white.pixel(x, y)) + 0.05) / (luminance(black.pixel(x, y)) + 0.05);
                if (trace > worst) {
                    worst = trace;
                    where = QPoint(x, y);
                }
            }
        // A grey level of rounding in the painting.
        EXPECT_LE(worst, Glass::kTraceContrast + 0.003)
            << size.width() << " × " << size.height() << ": " << worst << " at " << where.x() << ", " << where.y() << " ("
            << QColor(black.pixel(where)).name().toStdString() << " over black, "
            << QColor(white.pixel(where)).name().toStdString() << " over white)";
    }
}

TEST(KeyCaps, SquareCapsForSingleCharactersWiderWithMargins) {
    KeyCaps caps({"⌘", "K"});
    const auto rects = caps.capRects();
    ASSERT_EQ(rects.size(), 2u);
    EXPECT_EQ(rects[0], QRectF(0, 0, 22, 22));
    EXPECT_EQ(rects[1], QRectF(25, 0, 22, 22));
    EXPECT_EQ(caps.size(), QSize(47, 22));
    KeyCaps words({"Space", "⌥"});
    const auto wide = words.capRects();
    EXPECT_GT(wide[0].width(), 22);
    EXPECT_EQ(wide[1].width(), 22);
    const QImage img = test::pictureOver(caps, QColor(0, 0, 0));
    EXPECT_COLOR_NEAR(img.pixelColor(4, 11), test::over(QColor(0, 0, 0), Qt::white, 0.08), 2);
    EXPECT_GT(test::countNear(img, QRect(25, 0, 22, 22), Palette::ink(), 40), 3);
    KeyCaps flag({"🇫🇷"}); // one user-perceived character: no margins
    EXPECT_EQ(flag.capRects()[0].width(), 22);
}

} // namespace
} // namespace pelmora
