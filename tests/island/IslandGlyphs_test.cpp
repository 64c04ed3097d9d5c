// SPDX-License-Identifier: MIT
#include "island/AgentGlyph.h"
#include "island/Breathing.h"
#include "island/CallBadge.h"
#include "island/DownloadRing.h"
#include "island/Spinning.h"
#include "platform/kit/Environment.h"
#include "platform/kit/Palette.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace pelmora;

namespace {

QImage shot(QWidget& view) {
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

bool greenish(const QColor& c) { return c.green() > 120 && c.green() > c.red() + 50 && c.green() > c.blue() + 30; }

TEST(MotionAtoms, SpinTurnsEvenlyOncePerTurnTime) {
    const struct {
        double seconds, degrees;
    } rows[] = {{0, 0}, {0.275, 90}, {0.55, 180}, {1.1, 0}, {1.375, 90}, {-1, 0},
                {std::numeric_limits<double>::quiet_NaN(), 0}};
    for (const auto& row : rows)
        EXPECT_NEAR(Spinning::angleAfter(row.seconds), row.degrees, 1e-6) << row.seconds;
    // Never backwards within a turn.
    double last = -1;
    for (double t = 0; t < 1.09; t += 0.01) {
        EXPECT_GT(Spinning::angleAfter(t), last);
        last = Spinning::angleAfter(t);
    }
}

TEST(MotionAtoms, BreathStartsDimPeaksAfterHalfAndDimsAgain) {
    EXPECT_DOUBLE_EQ(Breathing::opacityAfter(0), 0.35);
    EXPECT_NEAR(Breathing::opacityAfter(0.9), 1, 1e-6);
    EXPECT_NEAR(Breathing::opacityAfter(1.8), 0.35, 1e-6);
    EXPECT_NEAR(Breathing::opacityAfter(0.45), 0.675, 0.01) << "half way up at a quarter breath";
    EXPECT_NEAR(Breathing::opacityAfter(0.1), Breathing::opacityAfter(1.7), 1e-6) << "the way back mirrors the way up";
    EXPECT_LT(Breathing::opacityAfter(0.1) - 0.35, 0.65 * 0.1 / 0.9) << "eases in";
    // Two breaths begun 0.45 s apart are out of phase.
    EXPECT_GT(std::abs(Breathing::opacityAfter(0.9) - Breathing::opacityAfter(0.45)), 0.2);
}

TEST(MotionAtoms, RunOnlyWhileShownAndStartAfreshEachTime) {
    QWidget view;
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.resize(20, 20);
    auto* spin = new Spinning(&view);
    auto* breath = new Breathing(&view);
    EXPECT_FALSE(spin->running());
    EXPECT_FALSE(breath->running());
    view.show();
    EXPECT_TRUE(spin->running());
    EXPECT_TRUE(breath->running());
    EXPECT_EQ(spin->angle(), 0);
    EXPECT_EQ(breath->opacity(), 0.35);
    view.hide();
    EXPECT_FALSE(spin->running());
    EXPECT_FALSE(breath->running());
    view.show();
    EXPECT_TRUE(spin->running());
    Environment::setMotionPaused(&view, true);
    EXPECT_FALSE(spin->running()) << "paused motion stands still";
    EXPECT_FALSE(breath->running());
    Environment::setMotionPaused(&view, false);
    EXPECT_TRUE(spin->running());
}

TEST(DownloadRing, FractionArcFromTwelveClockwise) {
    DownloadRing ring(0.5, 40);
    EXPECT_EQ(ring.size(), QSize(40, 40));
    EXPECT_FALSE(ring.spinning());
    EXPECT_DOUBLE_EQ(ring.span(), 0.5);
    const QImage image = shot(ring);
    EXPECT_TRUE(greenish(image.pixelColor(20, 1))) << "the arc starts at twelve";
    EXPECT_TRUE(greenish(image.pixelColor(38, 20))) << "and runs clockwise through three";
    const QColor track = image.pixelColor(1, 20);
    EXPECT_FALSE(greenish(track)) << "nine o'clock is only the track";
    EXPECT_GT(track.red(), 20);
    int arrow = 0;
    for (int x = 14; x < 26; ++x)
        for (int y = 14; y < 26; ++y)
            arrow += greenish(image.pixelColor(x, y)) ? 1 : 0;
    EXPECT_GT(arrow, 6) << "the arrow in the middle";
}

TEST(DownloadRing, WithoutAFractionATurningArc) {
    QWidget frame;
    frame.setAttribute(Qt::WA_DontShowOnScreen);
    auto* ring = new DownloadRing(std::nullopt, 20, &frame);
    EXPECT_DOUBLE_EQ(ring->span(), DownloadRing::unknownSpan);
    EXPECT_FALSE(ring->spinning()) << "not on screen";
    frame.show();
    EXPECT_TRUE(ring->spinning());
    ring->setProgress(0.3);
    EXPECT_FALSE(ring->spinning());
    EXPECT_DOUBLE_EQ(ring->span(), 0.3) << "from no fraction the arc starts at the value";
    ring->setProgress(std::nullopt);
    EXPECT_TRUE(ring->spinning());
}

TEST(DownloadRing, FractionsOutsideTheRangeAreHeld) {
    const struct {
        std::optional<double> given, held;
    } rows[] = {{1.7, 1.0}, {-0.2, 0.0}, {std::numeric_limits<double>::quiet_NaN(), std::nullopt},
                {std::numeric_limits<double>::infinity(), std::nullopt}, {0.25, 0.25}};
    for (const auto& row : rows) {
        DownloadRing ring(row.given, 20);
        EXPECT_EQ(ring.progress(), row.held);
    }
}

TEST(AgentGlyph, DiscSymbolAndArcOnlyWhileWorking) {
    QWidget frame;
    frame.setAttribute(Qt::WA_DontShowOnScreen);
    auto* idle = new AgentGlyph(AgentKind::claude, 40, false, &frame);
    auto* busy = new AgentGlyph(AgentKind::claude, 40, true, &frame);
    frame.show();
    EXPECT_FALSE(idle->working());
    EXPECT_FALSE(idle->spinning());
    EXPECT_TRUE(busy->spinning());
    const QColor tint = AgentGlyph::tint(AgentKind::claude);
    const QImage image = shot(*idle);
    // Inside the disc, away from the symbol: the tint at 0.16 over black.
    const QColor disc = image.pixelColor(20, 4);
    EXPECT_NEAR(disc.red(), tint.red() * 0.16, 6);
    EXPECT_NEAR(disc.green(), tint.green() * 0.16, 6);
    // The arc brightens towards its leading end, just before it ends near 108° clockwise of three.
    const QImage spinning = shot(*busy);
    const double a = (108 - 10) * M_PI / 180;
    const QColor lead = spinning.pixelColor(int(20 + 19.2 * std::cos(a)), int(20 + 19.2 * std::sin(a)));
    const QColor plain = image.pixelColor(int(20 + 19.2 * std::cos(a)), int(20 + 19.2 * std::sin(a)));
    EXPECT_GT(lead.red(), plain.red() + 8);
}

TEST(CallBadge, PhoneWithoutAnIconPathAndTheAppsIconWithOne) {
    EXPECT_FALSE(CallBadge(std::nullopt, 20).showsAppIcon());
    CallMonitor::Call call;
    call.name = "Meet";
    EXPECT_FALSE(CallBadge(call, 20).showsAppIcon());

    QTemporaryDir dir;
    QImage red(32, 32, QImage::Format_ARGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(dir.path() + "/meet.png"));
    QFile entry(dir.path() + "/org.example.Meet.desktop");
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.write(("[Desktop Entry]\nType=Application\nName=Meet\nExec=meet\nIcon=" + dir.path() + "/meet.png\n").toUtf8());
    entry.close();
    call.appPath = entry.fileName().toStdString();
    CallBadge badge(call, 40);
    ASSERT_TRUE(badge.showsAppIcon());
    const QImage image = shot(badge);
    const QColor centre = image.pixelColor(20, 20);
    EXPECT_GT(centre.red(), 200);
    EXPECT_LT(centre.green(), 60) << "the application's icon fills the middle";
    EXPECT_TRUE(greenish(image.pixelColor(20, 2)) || image.pixelColor(20, 2).green() > 20) << "the ring";
}

} // namespace
