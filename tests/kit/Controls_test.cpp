// SPDX-License-Identifier: MIT
#include "host/ManualRunLoop.h"
#include "platform/kit/FineSlider.h"
#include "platform/kit/GlassSegmented.h"
#include "platform/kit/GlassSwitch.h"
#include "platform/kit/Spinner.h"

#include "KitInput.h"
#include "KitPicture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace pelmora {
namespace {

const QColor kControlsBackdrop(0, 0, 0);

TEST(GlassSwitch, DrawsTheGivenValueAndOnlyReportsClicks) {
    ManualRunLoop loop;
    int clicks = 0;
    GlassSwitch sw(loop, false, [&] { ++clicks; });
    EXPECT_EQ(sw.size(), QSize(46, 28));
    EXPECT_EQ(sw.accessibilityValue(), "0");
    EXPECT_EQ(sw.knobRect(), QRectF(2.5, 2.5, 23, 23));
    const QImage off = test::pictureOver(sw, kControlsBackdrop);
    EXPECT_COLOR_NEAR(off.pixelColor(38, 14), test::over(kControlsBackdrop, Qt::white, 0.14), 2);
    EXPECT_COLOR_NEAR(off.pixelColor(14, 14), QColor(Qt::white), 1); // the knob at the leading end

    test::click(sw, QPointF(23, 14));
    EXPECT_EQ(clicks, 1);
    EXPECT_FALSE(sw.isOn()); // the owner decides
    EXPECT_FALSE(sw.isChecked());

    sw.setOn(true);
    EXPECT_EQ(sw.accessibilityValue(), "1");
    EXPECT_TRUE(sw.isChecked());
    EXPECT_EQ(sw.knobRect(), QRectF(20.5, 2.5, 23, 23));
    const QImage on = test::pictureOver(sw, kControlsBackdrop);
    // The track's gradient runs from accent at the top to accentDeep at the bottom.
    const QColor top = on.pixelColor(8, 4), bottom = on.pixelColor(8, 24);
    EXPECT_GT(top.red(), bottom.red());
    EXPECT_NEAR(top.red(), Palette::accent().red(), 20);
    EXPECT_NEAR(bottom.red(), Palette::accentDeep().red(), 20);
}

TEST(GlassSwitch, BusyShowsTheSpinnerOnTheKnobAndIgnoresClicks) {
    ManualRunLoop loop;
    int clicks = 0;
    GlassSwitch sw(
        loop, true, [&] { ++clicks; }, true);
    EXPECT_FALSE(sw.spinner()->isHidden());
    EXPECT_EQ(sw.spinner()->size(), 11);
    EXPECT_EQ(QRectF(sw.spinner()->geometry()).center().x(),
              std::floor(sw.knobRect().center().x()) + 0.5);
    test::click(sw, QPointF(23, 14));
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(sw.knobRect().left(), 20.5); // still at the "on" end
    const QImage busy = test::pictureOver(sw, kControlsBackdrop);
    EXPECT_GT(test::countNear(busy, sw.spinner()->geometry(), Palette::onLight(), 30), 3);
    sw.setBusy(false);
    EXPECT_TRUE(sw.spinner()->isHidden());
    test::click(sw, QPointF(23, 14));
    EXPECT_EQ(clicks, 1);
}

struct SliderRig {
    std::vector<double> reported;
    int ends = 0;
    int haptics = 0;
    bool apply = true;
    FineSlider slider;

    explicit SliderRig(double value, double lo = 0, double hi = 1,
                       std::optional<double> detent = std::nullopt)
        : slider(
              value,
              [this](double v) {
                  reported.push_back(v);
                  if (apply)
                      slider.setValue(v);
              },
              lo, hi, detent, Palette::accent(), [this] { ++ends; }) {
        slider.resize(220, 24); // track 200
        slider.setHaptic([this] { ++haptics; });
    }
};

TEST(FineSlider, ClickPutsTheKnobCentreUnderThePointerThenEnds) {
    SliderRig rig(0.1);
    test::press(rig.slider, QPointF(110, 12));
    EXPECT_TRUE(rig.slider.isDragging());
    ASSERT_EQ(rig.reported.size(), 1u);
    EXPECT_DOUBLE_EQ(rig.reported[0], 0.5);
    test::release(rig.slider, QPointF(110, 12));
    EXPECT_FALSE(rig.slider.isDragging());
    EXPECT_EQ(rig.ends, 1);
}

TEST(FineSlider, DragFollowsThePointerAndClampsToTheRange) {
    SliderRig rig(0, 10, 20);
    test::press(rig.slider, QPointF(10, 12));
    test::move(rig.slider, QPointF(60, 12));
    test::move(rig.slider, QPointF(500, 12));
    test::move(rig.slider, QPointF(-300, 12));
    test::release(rig.slider, QPointF(-300, 12));
    ASSERT_EQ(rig.reported.size(), 4u);
    EXPECT_DOUBLE_EQ(rig.reported[0], 10);
    EXPECT_DOUBLE_EQ(rig.reported[1], 12.5);
    EXPECT_DOUBLE_EQ(rig.reported[2], 20);
    EXPECT_DOUBLE_EQ(rig.reported[3], 10);
}

TEST(FineSlider, FineModeMovesATenthAndSwitchingReanchorsWithoutAJump) {
    SliderRig rig(0.3);
    test::press(rig.slider, QPointF(150, 12), Qt::AltModifier); // far from the knob: no jump
    test::move(rig.slider, QPointF(250, 12), Qt::AltModifier);
    ASSERT_EQ(rig.reported.size(), 2u);
    EXPECT_DOUBLE_EQ(rig.reported[0], 0.3);
    EXPECT_NEAR(rig.reported[1], 0.35, 1e-12);
    // Alt released mid-drag: full speed from here and this value.
    test::move(rig.slider, QPointF(250, 12));
    EXPECT_NEAR(rig.reported[2], 0.35, 1e-12);
    test::move(rig.slider, QPointF(270, 12));
    EXPECT_NEAR(rig.reported[3], 0.45, 1e-12);
    // And pressed again.
    test::move(rig.slider, QPointF(270, 12), Qt::AltModifier);
    test::move(rig.slider, QPointF(290, 12), Qt::AltModifier);
    EXPECT_NEAR(rig.reported.back(), 0.46, 1e-12);
}

TEST(FineSlider, DetentCatchesNearbyValuesAndTicksOnceOnEntry) {
    SliderRig rig(0, 0, 1, 0.5);
    test::press(rig.slider, QPointF(10 + 0.483 * 200, 12));
    EXPECT_EQ(rig.reported.back(), 0.5);
    EXPECT_EQ(rig.haptics, 1);
    test::move(rig.slider, QPointF(10 + 0.51 * 200, 12));
    EXPECT_EQ(rig.reported.back(), 0.5);
    EXPECT_EQ(rig.haptics, 1); // already there: no second tick
    test::move(rig.slider, QPointF(10 + 0.52 * 200, 12));
    EXPECT_NEAR(rig.reported.back(), 0.52, 1e-12);
    test::move(rig.slider, QPointF(10 + 0.481 * 200, 12));
    EXPECT_NEAR(rig.reported.back(), 0.481, 1e-12);
    EXPECT_EQ(rig.haptics, 1);
    test::move(rig.slider, QPointF(10 + 0.49 * 200, 12));
    EXPECT_EQ(rig.reported.back(), 0.5);
    EXPECT_EQ(rig.haptics, 2);
    ASSERT_TRUE(rig.slider.detentMarkX());
    EXPECT_DOUBLE_EQ(*rig.slider.detentMarkX(), 10 + 0.5 * 200 - 1);
}

TEST(FineSlider, BadRangesAndValuesStayInside) {
    SliderRig zero(2, 2, 2);
    EXPECT_EQ(zero.slider.knobRect().left(), 0);
    test::press(zero.slider, QPointF(150, 12));
    test::move(zero.slider, QPointF(30, 12));
    EXPECT_EQ(zero.reported, (std::vector<double>{2, 2}));

    SliderRig outside(5);
    EXPECT_EQ(outside.slider.knobRect().left(), 200); // at the trailing end
    EXPECT_EQ(outside.slider.fillWidth(), 213);
    outside.slider.setValue(-4);
    EXPECT_EQ(outside.slider.knobRect().left(), 0);
    outside.slider.setValue(NAN);
    EXPECT_EQ(outside.slider.value(), 0);
    test::press(outside.slider, QPointF(60, 12), Qt::AltModifier);
    EXPECT_FALSE(std::isnan(outside.reported.back()));

    SliderRig reversed(0.5, 1, 0);
    EXPECT_EQ(reversed.slider.lo(), 0);
    EXPECT_EQ(reversed.slider.hi(), 1);
    reversed.slider.setRange(NAN, 3);
    EXPECT_EQ(reversed.slider.hi(), 1);

    EXPECT_EQ(FineSlider::trackWidth(21), 1);
    EXPECT_EQ(FineSlider::trackWidth(15), 1);
    EXPECT_EQ(FineSlider::trackWidth(120), 100);
}

TEST(FineSlider, PictureOfTrackFillAndKnob) {
    SliderRig rig(0.5);
    const QImage img = test::pictureOver(rig.slider, kControlsBackdrop);
    EXPECT_COLOR_NEAR(img.pixelColor(110, 12), QColor(Qt::white), 2); // the knob's centre
    const QColor fillStart = img.pixelColor(4, 12), fillEnd = img.pixelColor(95, 12);
    EXPECT_GT(fillEnd.red(), fillStart.red()); // tint at 0.7 opacity grows to full tint
    EXPECT_NEAR(fillEnd.red(), Palette::accent().red(), 15);
    EXPECT_EQ(img.pixelColor(180, 4), kControlsBackdrop); // outside the 6-high track and the knob
    EXPECT_COLOR_NEAR(img.pixelColor(180, 12), test::over(kControlsBackdrop, Qt::white, 0.0),
                      3); // black 0.3 on black
}

TEST(GlassSegmented, ReportsClicksAndSlidesOneHighlight) {
    std::vector<std::string> picked;
    GlassSegmented seg({{"en", "English"}, {"fr", "Français"}, {"ru", "Русский"}}, "en",
                       [&](const std::string& v) { picked.push_back(v); });
    seg.resize(300, 32);
    EXPECT_EQ(seg.height(), 32);
    const double w = (300 - 6 - 4) / 3.0;
    EXPECT_EQ(seg.segmentRect(1), QRectF(3 + w + 2, 3, w, 26));
    EXPECT_EQ(seg.highlightRect(), seg.segmentRect(0));
    test::click(seg, seg.segmentRect(1).center());
    test::click(seg, seg.segmentRect(0).center());
    EXPECT_EQ(picked, (std::vector<std::string>{"fr", "en"})); // also the selected one
    EXPECT_EQ(seg.selection(), "en");
    seg.setSelection("ru"); // from outside
    EXPECT_EQ(seg.highlightRect(), seg.segmentRect(2));

    const QImage img = test::pictureOver(seg, kControlsBackdrop);
    const QRect third = seg.segmentRect(2).toRect();
    EXPECT_COLOR_NEAR(img.pixelColor(third.left() + 6, 16), Palette::ink(), 2);
    EXPECT_GT(test::countNear(img, third, Palette::onLight(), 20), 10);
    const QColor secondary = test::over(kControlsBackdrop, Qt::white, 0.64);
    EXPECT_GT(test::countNear(img, seg.segmentRect(0).toRect(), secondary, 40), 10);
}

TEST(GlassSegmented, HighlightSpringsWhenVisibleAndLongTitlesShrinkThenCut) {
    GlassSegmented seg({{"a", "One"}, {"b", "Two"}}, "a", [](const std::string&) {});
    seg.resize(200, 32);
    seg.show();
    seg.setSelection("b");
    // The move has begun, not ended: the highlight is still at the first segment.
    EXPECT_EQ(seg.highlightRect(), seg.segmentRect(0));
    GlassSegmented narrow({{"a", "An extraordinarily long choice"}, {"b", "B"}}, "b",
                          [](const std::string&) {});
    narrow.resize(120, 32);
    double scale = 0;
    const QString shown = narrow.shownTitle(0, &scale);
    EXPECT_DOUBLE_EQ(scale, 0.8);
    EXPECT_TRUE(shown.endsWith(QChar(0x2026)));
    EXPECT_EQ(narrow.shownTitle(1), "B");
}

} // namespace
} // namespace pelmora
