// SPDX-License-Identifier: MIT
#include "phonelink/BeamReadyView.h"

#include "host/ManualRunLoop.h"

#include <QPainter>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using pelmora::BeamReadyModel;
using pelmora::BeamReadyView;
using pelmora::ManualRunLoop;
using pelmora::Point;
using pelmora::Size;
using Side = pelmora::BeamItem::Side;

namespace {

const Size kReadyScreen{1512, 982};

TEST(BeamReadyView, FarOnTheBottomEdge) {
    ManualRunLoop loop;
    BeamReadyModel model(kReadyScreen, Side::bottom);
    BeamReadyView view(loop, model);
    EXPECT_EQ(view.anchor(), (Point{756, 982}));
    EXPECT_EQ(view.glowSize(), (Size{380, 160}));
    EXPECT_NEAR(view.glowOpacity(), 0.25 * 0.82, 1e-9); // breathing starts low
    loop.advance(1300ms);
    EXPECT_NEAR(view.glowOpacity(), 0.25, 1e-9);
    loop.advance(1300ms);
    EXPECT_NEAR(view.glowOpacity(), 0.25 * 0.82, 1e-9);
    EXPECT_EQ(view.lineOpacity(), 0);
    EXPECT_EQ(view.pillOpacity(), 0);
    view.setStill(true);
    loop.advance(650ms);
    EXPECT_NEAR(view.glowOpacity(), 0.25, 1e-9);
}

TEST(BeamReadyView, TouchingOnTheRightEdge) {
    ManualRunLoop loop;
    BeamReadyModel model(kReadyScreen, Side::right);
    BeamReadyView view(loop, model);
    model.setCloseness(1);
    EXPECT_EQ(view.glowSize(), (Size{420, 900}));
    EXPECT_EQ(view.lineSize(), (Size{3, 500}));
    EXPECT_EQ(view.lineOpacity(), 1);
    EXPECT_EQ(view.pillText().toStdString(), "Touch the screen");
    EXPECT_EQ(view.pillCentre(), (Point{1512 - 150, 0.62 * 982}));
    EXPECT_LT(view.pillOpacity(), 0.01); // fading in
    loop.advance(300ms);
    EXPECT_NEAR(view.pillOpacity(), 1, 1e-9);
    model.setCloseness(0.2); // exactly 0.2 hides the pill
    loop.advance(300ms);
    EXPECT_NEAR(view.pillOpacity(), 0, 1e-9);
    model.setCloseness(0.8); // exactly 0.8 still asks for a knock
    EXPECT_EQ(view.pillText().toStdString(), "Knock the iPhone on the screen here");
    model.setCloseness(std::nan(""));
    EXPECT_EQ(model.closeness(), 0);
    model.setCloseness(7);
    EXPECT_EQ(model.closeness(), 1);
    model.setSide(Side::left);
    EXPECT_EQ(view.pillCentre(), (Point{150, 0.62 * 982}));
    model.setSide(Side::top);
    EXPECT_EQ(view.pillCentre(), (Point{756, 70}));
    EXPECT_EQ(view.lineSize(), (Size{500, 3}));
}

TEST(BeamReadyView, GlowAndLineFadeWithTheCloseness) {
    ManualRunLoop loop;
    BeamReadyModel model(kReadyScreen, Side::bottom);
    BeamReadyView view(loop, model);
    view.setStill(true);
    model.setCloseness(1, loop.now(), 0.3);
    EXPECT_NEAR(view.lineOpacity(), 0, 1e-9);
    EXPECT_NEAR(view.lineSize().width, 140, 1e-6);
    loop.advance(150ms);
    EXPECT_GT(view.lineOpacity(), 0.5);
    EXPECT_LT(view.lineOpacity(), 1);
    loop.advance(150ms);
    EXPECT_DOUBLE_EQ(view.lineOpacity(), 1);
    EXPECT_EQ(view.glowSize(), (Size{900, 420}));
    // Turned round halfway through a fade-out: it comes back from where it was.
    model.setCloseness(0, loop.now(), 0.5);
    loop.advance(250ms);
    const double mid = view.lineOpacity();
    EXPECT_GT(mid, 0);
    EXPECT_LT(mid, 0.5);
    model.setCloseness(0.6, loop.now(), 0.3);
    EXPECT_NEAR(view.lineOpacity(), mid, 1e-9);
    loop.advance(300ms);
    EXPECT_DOUBLE_EQ(view.lineOpacity(), 0.6);
    EXPECT_NEAR(view.glowOpacity(), 0.25 + 0.75 * 0.6, 1e-9);
}

TEST(BeamReadyView, DrawsTheGlowOnTheEdge) {
    ManualRunLoop loop;
    BeamReadyModel model({400, 300}, Side::left);
    BeamReadyView view(loop, model);
    model.setCloseness(0.5);
    loop.advance(1s);
    QImage image(400, 300, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    view.paintReady(painter);
    EXPECT_GT(qAlpha(image.pixel(1, 186)), 150);  // the line on the left edge, at half strength
    EXPECT_GT(qAlpha(image.pixel(150, 186)), 100); // the pill
    EXPECT_EQ(qAlpha(image.pixel(399, 0)), 0);
}

} // namespace
