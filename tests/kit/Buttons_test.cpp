// SPDX-License-Identifier: MIT
#include "host/ManualRunLoop.h"
#include "platform/kit/Environment.h"
#include "platform/kit/GlassIconButton.h"
#include "platform/kit/PillButton.h"
#include "platform/kit/Spinner.h"

#include "KitInput.h"
#include "KitPicture.h"

#include <gtest/gtest.h>

namespace pelmora {
namespace {

using namespace std::chrono_literals;

const QColor kButtonsBackdrop(30, 30, 30);

TEST(GlassIconButton, DefaultSizeHelpAndCircularHitArea) {
    int clicks = 0;
    GlassIconButton button("xmark", "Close", [&] { ++clicks; });
    EXPECT_EQ(button.size(), QSize(34, 34));
    EXPECT_DOUBLE_EQ(button.symbolSize(), 13.6);
    EXPECT_EQ(button.toolTip(), "Close");
    EXPECT_EQ(button.accessibleName(), "Close");
    test::click(button, QPointF(1, 1)); // the frame's corner lies outside the circle
    EXPECT_EQ(clicks, 0);
    test::click(button, QPointF(17, 17));
    EXPECT_EQ(clicks, 1);
    test::press(button, QPointF(17, 17));
    test::release(button, QPointF(100, 100)); // released outside: no click
    EXPECT_EQ(clicks, 1);
}

TEST(GlassIconButton, SelectedIsAnInkDiscWithOnLightSymbolWhateverTheTint) {
    GlassIconButton button(
        "gearshape", "Settings", [] {}, 34, true, QColor(255, 0, 0));
    const QImage selected = test::pictureOver(button, kButtonsBackdrop);
    EXPECT_COLOR_NEAR(selected.pixelColor(5, 17), Palette::ink(), 2);
    EXPECT_GT(test::countNear(selected, QRect(10, 10, 14, 14), Palette::onLight(), 6), 5);
    EXPECT_EQ(test::countNear(selected, selected.rect(), QColor(255, 0, 0), 40), 0);
    test::hover(button, true);
    EXPECT_EQ(test::pictureOver(button, kButtonsBackdrop), selected); // hover changes nothing visible
}

TEST(GlassIconButton, RestingShowsGlassAndTintedSymbolHoverAddsWhite) {
    GlassIconButton button(
        "gearshape", "Settings", [] {}, 34, false, QColor(255, 0, 0));
    const QImage rest = test::pictureOver(button, kButtonsBackdrop);
    const QColor glass = rest.pixelColor(5, 20);
    EXPECT_LT(glass.red(), 80); // no ink disc
    EXPECT_GT(test::countNear(rest, QRect(10, 10, 14, 14), QColor(255, 0, 0), 10), 5);
    test::hover(button, true);
    EXPECT_TRUE(button.isHovered());
    const QColor hovered = test::pictureOver(button, kButtonsBackdrop).pixelColor(5, 20);
    EXPECT_COLOR_NEAR(hovered, test::over(glass, Qt::white, 0.09), 2);
    test::hover(button, false);
    EXPECT_EQ(test::pictureOver(button, kButtonsBackdrop).pixelColor(5, 20), glass);
}

TEST(PillButton, ProminentQuietAndTheSymbolGap) {
    int clicks = 0;
    PillButton prominent(
        "Allow", [&] { ++clicks; }, std::nullopt, true);
    prominent.resize(prominent.sizeHint());
    EXPECT_EQ(prominent.height(), 28);
    const QImage p = test::pictureOver(prominent, kButtonsBackdrop);
    EXPECT_COLOR_NEAR(p.pixelColor(8, 14), Palette::ink(), 2);
    EXPECT_GT(test::countNear(p, p.rect(), Palette::onLight(), 8), 10);
    test::click(prominent, QPointF(prominent.width() / 2.0, 14));
    EXPECT_EQ(clicks, 1);
    test::click(prominent, QPointF(1, 1)); // outside the capsule's rounded end
    EXPECT_EQ(clicks, 1);

    PillButton quiet(
        "Allow", [] {}, std::nullopt, false, QColor(255, 0, 0));
    quiet.resize(quiet.sizeHint());
    EXPECT_EQ(quiet.sizeHint().width(), prominent.sizeHint().width());
    const QImage q = test::pictureOver(quiet, kButtonsBackdrop);
    EXPECT_LT(q.pixelColor(8, 14).red(), 80);
    EXPECT_GT(test::countNear(q, q.rect(), QColor(255, 0, 0), 30), 10);
    test::hover(quiet, true);
    EXPECT_COLOR_NEAR(test::pictureOver(quiet, kButtonsBackdrop).pixelColor(8, 14),
                      test::over(q.pixelColor(8, 14), Qt::white, 0.08), 2);

    PillButton withSymbol(
        "Allow", [] {}, std::string("lock.fill"));
    EXPECT_EQ(withSymbol.sizeHint().width() - quiet.sizeHint().width(), 16); // 11 + 5
    EXPECT_EQ(withSymbol.accessibleName(), "Allow");
    EXPECT_TRUE(withSymbol.toolTip().isEmpty());
}

TEST(PillButton, LongTitleStaysOnOneLineCut) {
    PillButton button("A very long title that cannot possibly fit in the little room it is given",
                      [] {});
    button.resize(120, 28);
    EXPECT_EQ(button.height(), 28);
    EXPECT_TRUE(button.shownTitle().endsWith(QChar(0x2026)));
    button.resize(button.sizeHint());
    EXPECT_FALSE(button.shownTitle().endsWith(QChar(0x2026)));
}

TEST(Spinner, TurnsOncePerPointNineSecondsInStepWithTheClock) {
    const base::WallTime ref{std::chrono::seconds(978307200)};
    EXPECT_DOUBLE_EQ(Spinner::angleAt(ref), 0);
    EXPECT_NEAR(Spinner::angleAt(ref + 450ms), 180, 1e-6);
    EXPECT_NEAR(Spinner::angleAt(ref + 900ms + 225ms), 90, 1e-6);
    EXPECT_NEAR(Spinner::angleAt(ref - 225ms), 270, 1e-6);
}

TEST(Spinner, RedrawsWhileShownAndStandsStillWhileMotionIsPaused) {
    ManualRunLoop loop;
    QWidget holder;
    auto* spinner = new Spinner(loop, 14, Palette::ink(), &holder);
    EXPECT_EQ(spinner->size(), 14);
    EXPECT_FALSE(spinner->isTurning());
    holder.show();
    EXPECT_TRUE(spinner->isTurning());
    EXPECT_EQ(loop.timerCount(), 1u);
    const QImage a = test::picture(*spinner);
    EXPECT_GT(test::opaqueCount(a, a.rect()), 10);
    loop.advance(300ms);
    const QImage b = test::picture(*spinner);
    EXPECT_NE(a, b); // a third of a turn later the arc sits elsewhere

    Environment::setMotionPaused(&holder, true);
    EXPECT_FALSE(spinner->isTurning());
    EXPECT_EQ(loop.timerCount(), 0u);
    loop.advance(450ms);
    Environment::setMotionPaused(&holder, false);
    EXPECT_TRUE(spinner->isTurning());
    // Resumes where the clock says, not where it stopped.
    EXPECT_NEAR(spinner->angle(), Spinner::angleAt(loop.now()), 1e-9);
    holder.hide();
    EXPECT_FALSE(spinner->isTurning());
}

} // namespace
} // namespace pelmora
