// SPDX-License-Identifier: MIT
#include "phonelink/BeamBurst.h"
#include "phonelink/BeamLandingModel.h"

#include <QPainter>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

using pelmora::BeamBurst;
using pelmora::BeamColours;
using pelmora::BeamItem;
using pelmora::BeamLandingModel;
using pelmora::KeyframeTrack;
using pelmora::Point;
using pelmora::Size;
using Kind = pelmora::BeamItem::Kind;
using Side = pelmora::BeamItem::Side;
using Stage = pelmora::BeamLandingModel::Stage;

namespace {

const Size kScreen{1512, 982};

BeamItem item(Kind kind, bool near, std::optional<Side> side = std::nullopt) {
    return BeamItem{.id = "b", .kind = kind, .from = "Phone", .side = side, .near = near};
}

// A picture of w × h points, decoded at twice that in pixels.
QImage picture(int w, int h) {
    QImage image(2 * w, 2 * h, QImage::Format_ARGB32);
    image.fill(Qt::gray);
    image.setDevicePixelRatio(2);
    return image;
}

Size card(const BeamItem& beam, QImage pic = {}, QImage thumb = {}) {
    return BeamLandingModel(beam, "Phone", std::move(pic), std::move(thumb), kScreen, false).cardSize();
}

MATCHER_P2(IsSize, w, h, "") { return std::abs(arg.width - w) < 1e-9 && std::abs(arg.height - h) < 1e-9; }

TEST(BeamLandingModel, CardSizes) {
    EXPECT_THAT(card(item(Kind::image, false), picture(1000, 500)), IsSize(440, 220));
    EXPECT_THAT(card(item(Kind::image, false), picture(100, 100)), IsSize(440, 440));
    EXPECT_THAT(card(item(Kind::image, false), picture(100, 1000)), IsSize(260, 480));
    EXPECT_THAT(card(item(Kind::image, false), picture(4000, 10)), IsSize(440, 200));
    EXPECT_THAT(card(item(Kind::image, false)), IsSize(360, 280));
    EXPECT_THAT(card(item(Kind::link, false)), IsSize(400, 170));
    EXPECT_THAT(card(item(Kind::link, false), {}, picture(10, 10)), IsSize(400, 336));
    const std::pair<std::string, double> texts[] = {
        {"", 123}, {std::string(44, 'a'), 123}, {std::string(45, 'a'), 148}, {std::string(176, 'a'), 198},
        {std::string(177, 'a'), 223}, {std::string(5000, 'a'), 223},
        // 44 family emoji (one character each, many bytes) still fit one line.
        {[] { std::string s; for (int i = 0; i < 44; ++i) s += "\U0001F468\u200D\U0001F469\u200D\U0001F467"; return s; }(), 123},
    };
    for (const auto& [text, height] : texts) {
        BeamItem beam = item(Kind::text, false);
        beam.text = text;
        EXPECT_THAT(card(beam), IsSize(400, height)) << text.size();
    }
}

TEST(BeamLandingModel, SideContactAndTheForwardOnlyStages) {
    BeamLandingModel near(item(Kind::link, true), "Phone", {}, {}, kScreen, true);
    EXPECT_EQ(near.side(), Side::bottom);
    EXPECT_EQ(near.contact(), (Point{756, 982}));
    BeamLandingModel far(item(Kind::link, false), "Phone", {}, {}, kScreen, false);
    EXPECT_EQ(far.side(), Side::right);
    EXPECT_EQ(far.contact(), (Point{1512, 0.62 * 982}));
    BeamLandingModel left(item(Kind::link, false, Side::left), "Phone", {}, {}, kScreen, false);
    EXPECT_EQ(left.side(), Side::left);

    EXPECT_EQ(far.stage(), Stage::waiting);
    EXPECT_FALSE(far.glint());
    EXPECT_FALSE(far.burst());
    EXPECT_EQ(far.dock(), (Point{0, 0}));
    EXPECT_EQ(far.dockScale(), 0.5);
    int changes = 0;
    far.onChange = [&] { ++changes; };
    far.setStage(Stage::flash);
    far.setStage(Stage::waiting);
    far.setStage(Stage::arrived);
    far.setGlint();
    far.setGlint();
    far.setDock({100, 200}, 0.3);
    far.setDock({1, 1}, 0.9);
    far.setStage(Stage::docked);
    far.setStage(Stage::gone);
    EXPECT_EQ(far.stage(), Stage::docked);
    EXPECT_TRUE(far.glint());
    EXPECT_EQ(far.dock(), (Point{100, 200}));
    EXPECT_EQ(far.dockScale(), 0.3);
    EXPECT_EQ(changes, 4);
}

TEST(BeamColours, LightAndACircleWithoutASeam) {
    EXPECT_EQ(BeamColours::light(), QColor::fromRgbF(1, 0.93f, 0.82f));
    const auto& colours = BeamColours::iridescent();
    EXPECT_EQ(colours.front(), colours.back());
    EXPECT_EQ(colours[1], QColor::fromRgbF(0.62f, 0.86f, 1));
}

TEST(KeyframeTrack, ValuesHoldAndCurvesEase) {
    const KeyframeTrack track(0, {{1, 0.1, KeyframeTrack::Curve::linear}, {1, 0.35, KeyframeTrack::Curve::linear},
                                  {0, 0.8, KeyframeTrack::Curve::easeIn}});
    EXPECT_EQ(track.at(-1), 0);
    EXPECT_EQ(track.at(std::nan("")), 0);
    EXPECT_NEAR(track.at(0.05), 0.5, 1e-12);
    EXPECT_EQ(track.at(0.3), 1);
    EXPECT_GT(track.at(0.45 + 0.4), 0.5); // ease-in: still high half way
    EXPECT_EQ(track.at(2), 0);
    EXPECT_NEAR(track.duration(), 1.25, 1e-12);
    EXPECT_LT(KeyframeTrack::ease(KeyframeTrack::Curve::easeIn, 0.5), 0.5);
    EXPECT_GT(KeyframeTrack::ease(KeyframeTrack::Curve::easeOut, 0.5), 0.5);
    EXPECT_NEAR(KeyframeTrack::ease(KeyframeTrack::Curve::easeInOut, 0.5), 0.5, 1e-6);
}

TEST(BeamBurst, GeometryOfAKnockOnEachEdge) {
    const BeamBurst bottom(kScreen, Side::bottom, false);
    EXPECT_EQ(bottom.origin(), (Point{756, 982}));
    EXPECT_NEAR(bottom.reach(), std::hypot(756.0, 982.0), 1e-9);
    EXPECT_NEAR(bottom.ringDiameter(), 2478.6, 0.1);
    EXPECT_EQ(bottom.edgeFrame().size, (Size{1512, 4}));
    EXPECT_EQ(bottom.edgeFrame().origin, (Point{0, 980}));
    const BeamBurst left(kScreen, Side::left, false);
    EXPECT_EQ(left.origin(), (Point{0, 0.62 * 982}));
    EXPECT_EQ(left.edgeFrame().size, (Size{4, 982}));
    EXPECT_NEAR(left.edgeFrame().origin.y + 491, 491, 1e-9); // centred at (0, h / 2)
    EXPECT_TRUE(left.vertical());
}

TEST(BeamBurst, LooksOverTime) {
    EXPECT_EQ(BeamBurst::flash(0).scale, 0.15);
    EXPECT_EQ(BeamBurst::flash(0).opacity, 0);
    EXPECT_NEAR(BeamBurst::flash(0.08).opacity, 1, 1e-9);
    EXPECT_NEAR(BeamBurst::flash(0.24).scale, 1, 1e-9);
    EXPECT_NEAR(BeamBurst::flash(1.34).scale, 1.5, 1e-9);
    EXPECT_EQ(BeamBurst::flash(1.39).opacity, 0);
    // Rings start out of step: 0.01, 0.15 and 0.29 s.
    EXPECT_EQ(BeamBurst::ring(1, 0.14).opacity, 0);
    EXPECT_GT(BeamBurst::ring(1, 0.18).opacity, 0);
    EXPECT_NEAR(BeamBurst::ring(2, 0.29 + 0.06).opacity, 0.95, 1e-9);
    EXPECT_NEAR(BeamBurst::ring(0, 0.01 + 1.55).scale, 1, 1e-9);
    EXPECT_EQ(BeamBurst::ring(2, BeamBurst::duration()).opacity, 0);
    EXPECT_NEAR(BeamBurst::edge(0.3).opacity, 1, 1e-9);
    EXPECT_NEAR(BeamBurst::edge(0.7).scale, 1, 1e-9);
    EXPECT_NEAR(BeamBurst::edge(1.25).opacity, 0, 1e-9);
}

long coverage(const QImage& image) {
    long sum = 0;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2)
            sum += qAlpha(image.pixel(x, y));
    return sum;
}

QImage painted(const BeamBurst& burst, std::optional<double> since) {
    QImage image(378, 246, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.scale(0.25, 0.25);
    burst.paint(painter, since);
    return image;
}

TEST(BeamBurst, PaintsOnlyWhileItPlaysAndLeavesRingsOutWhenStill) {
    const BeamBurst burst(kScreen, Side::bottom, false);
    const BeamBurst still(kScreen, Side::bottom, true);
    EXPECT_EQ(coverage(painted(burst, std::nullopt)), 0);
    EXPECT_EQ(coverage(painted(burst, 0)), 0);
    EXPECT_EQ(coverage(painted(burst, BeamBurst::duration())), 0);
    const QImage moving = painted(burst, 0.6);
    const QImage calm = painted(still, 0.6);
    EXPECT_GT(coverage(calm), 0);
    EXPECT_GT(coverage(moving), coverage(calm));
    // The flash sits on the contact point at the bottom middle; the top corners stay clear
    // when still (no rings reach them).
    EXPECT_GT(qAlpha(calm.pixel(189, 240)), 0);
    EXPECT_EQ(qAlpha(calm.pixel(2, 2)), 0);
}

} // namespace
