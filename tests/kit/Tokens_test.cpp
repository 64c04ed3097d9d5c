// SPDX-License-Identifier: MIT
#include "platform/kit/CardSurface.h"
#include "platform/kit/Environment.h"
#include "platform/kit/FloatingGlass.h"
#include "platform/kit/Metrics.h"
#include "platform/kit/Overlay.h"
#include "platform/kit/Palette.h"
#include "platform/kit/PressableStyle.h"
#include "platform/kit/Spring.h"
#include "platform/kit/SpringAnimation.h"

#include "KitPicture.h"

#include <QLabel>
#include <QLayout>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace pelmora {
namespace {

using test::over;

struct Named {
    const char* name;
    const QColor& (*get)();
    double r, g, b, a;
};

TEST(Palette, NamedColoursHaveTheirComponentsAndStayTheSame) {
    const Named table[] = {
        {"ink", &Palette::ink, 0.97, 0.96, 0.94, 1},
        {"secondary", &Palette::secondary, 1, 1, 1, 0.64},
        {"tertiary", &Palette::tertiary, 1, 1, 1, 0.48},
        {"hairline", &Palette::hairline, 1, 1, 1, 0.09},
        {"accent", &Palette::accent, 0.86, 0.78, 0.64, 1},
        {"accentDeep", &Palette::accentDeep, 0.69, 0.59, 0.44, 1},
        {"positive", &Palette::positive, 0.55, 0.84, 0.69, 1},
        {"warning", &Palette::warning, 0.96, 0.73, 0.40, 1},
        {"danger", &Palette::danger, 1.0, 0.45, 0.39, 1},
        {"onLight", &Palette::onLight, 0.08, 0.08, 0.09, 1},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.name);
        const QColor& first = c.get();
        EXPECT_NEAR(first.redF(), c.r, 1e-4);
        EXPECT_NEAR(first.greenF(), c.g, 1e-4);
        EXPECT_NEAR(first.blueF(), c.b, 1e-4);
        EXPECT_NEAR(first.alphaF(), c.a, 1e-4);
        EXPECT_EQ(&first, &c.get());
        EXPECT_EQ(first, c.get());
    }
}

TEST(Palette, TranslucentWhitesLetTheSurfaceShowThrough) {
    // Drawn over a dark surface, secondary is a blend, not an opaque grey.
    QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(20, 40, 60));
    QPainter(&image).fillRect(image.rect(), Palette::secondary());
    EXPECT_COLOR_NEAR(image.pixelColor(0, 0), over(QColor(20, 40, 60), Qt::white, 0.64), 1);
    EXPECT_EQ(Palette::white(2).alphaF(), 1.0f);
    EXPECT_EQ(Palette::black(NAN).alphaF(), 0.0f);
}

TEST(Metrics, PanelAndCardMeasures) {
    EXPECT_EQ(Metrics::panelWidth, 400);
    EXPECT_EQ(Metrics::panelHeight, 656);
    EXPECT_EQ(Metrics::panelMinHeight, 520);
    EXPECT_EQ(Metrics::panelMaxSize(), QSizeF(640, 1120));
    EXPECT_EQ(Metrics::panelRadius, 26);
    EXPECT_EQ(Metrics::cardRadius, 20);
    EXPECT_EQ(Metrics::gutter, 14);
}

TEST(Spring, ResponseAndDampingFractionConvertForUnitMass) {
    const Spring& panel = Animation::panelSpring();
    EXPECT_EQ(panel.response, 0.34);
    EXPECT_EQ(panel.dampingFraction, 0.86);
    EXPECT_EQ(panel.blendDuration, 0);
    EXPECT_NEAR(panel.stiffness(), std::pow(2 * std::numbers::pi / 0.34, 2), 1e-9);
    EXPECT_NEAR(panel.damping(), 4 * std::numbers::pi * 0.86 / 0.34, 1e-9);
    const Spring& quick = Animation::quickSpring();
    EXPECT_EQ(quick.response, 0.24);
    EXPECT_EQ(quick.dampingFraction, 0.8);
    EXPECT_EQ(&quick, &Animation::quickSpring());
}

TEST(Spring, MotionObeysTheSpringEquationAndSettles) {
    const Spring& s = Animation::panelSpring();
    // x'' = −k x − c x' checked by finite differences along the closed form.
    for (double t : {0.01, 0.05, 0.1, 0.2}) {
        const double h = 1e-5;
        const auto a = s.at(1, 0, t - h), b = s.at(1, 0, t), c = s.at(1, 0, t + h);
        const double accel = (a.offset - 2 * b.offset + c.offset) / (h * h);
        EXPECT_NEAR(accel, -s.stiffness() * b.offset - s.damping() * b.velocity, 0.5) << t;
        EXPECT_NEAR(b.velocity, (c.offset - a.offset) / (2 * h), 1e-3) << t;
    }
    // Slightly under-damped: it overshoots a little, then settles within its settle time.
    double least = 1;
    for (double t = 0; t < 1; t += 0.001)
        least = std::min(least, s.at(1, 0, t).offset);
    EXPECT_LT(least, 0);
    EXPECT_GT(least, -0.05);
    EXPECT_LT(std::abs(s.at(1, 0, s.settleTime()).offset), 1e-3);
}

TEST(SpringAnimation, HiddenViewsTakeTheTargetAtOnceAndRunningOnesMoveToward) {
    QObject owner;
    int frames = 0;
    SpringAnimation a(
        Animation::quickSpring(), 0, [&] { ++frames; }, &owner);
    a.setTarget(1, false);
    EXPECT_EQ(a.value(), 1);
    EXPECT_EQ(frames, 1);
    a.setTarget(NAN, false);
    EXPECT_EQ(a.value(), 1);
    a.setTarget(0, true);
    a.setCurrentTime(60);
    EXPECT_GT(a.value(), 0);
    EXPECT_LT(a.value(), 1);
    a.setCurrentTime(a.duration());
    EXPECT_EQ(a.value(), 0);
}

TEST(PressableStyle, HeldDownShrinksAndDims) {
    QWidget owner;
    PressableStyle style(&owner, [] {});
    EXPECT_EQ(style.scale(), 1);
    EXPECT_EQ(style.opacity(), 1);
    style.setPressed(true, false);
    EXPECT_DOUBLE_EQ(style.scale(), 0.94);
    EXPECT_DOUBLE_EQ(style.opacity(), 0.86);
    style.setPressed(false, false);
    EXPECT_EQ(style.scale(), 1);
}

// The glass over a mid-grey backdrop, read at a point near the bottom where the sheen is ~0.
QColor glassBottom(double strength) {
    QImage image(200, 200, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(128, 128, 128));
    QPainter p(&image);
    FloatingGlass{GlassShape::rounded(10), false, strength}.paint(p, QRectF(20, 20, 160, 160));
    return image.pixelColor(100, 177);
}

TEST(FloatingGlass, LayersScaleWithStrengthButTheBorderDoesNot) {
    const QColor grey(128, 128, 128);
    const QColor material = over(grey, Qt::black, FloatingGlass::kMaterialOpacity);
    // 3 units above the bottom the sheen adds 0.14 × strength × 3⁄160.
    for (double strength : {0.0, 1.0, 1.3}) {
        SCOPED_TRACE(strength);
        const double white = 0.06 * strength;
        QColor expected = over(material, Qt::white, white);
        expected = over(expected, Qt::white, 0.14 * strength * 3.5 / 160);
        EXPECT_COLOR_NEAR(glassBottom(strength), expected, 2);
    }
    // The border's bright top-leading stop stays at strength 0.
    QImage image(100, 100, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    QPainter p(&image);
    FloatingGlass{GlassShape::rounded(0), false, 0}.paint(p, QRectF(10, 10, 80, 80));
    EXPECT_GT(image.pixelColor(10, 12).red(), 60);
}

TEST(FloatingGlass, ShadowFallsBelowOnlyWhenOn) {
    auto below = [](bool shadow) {
        QImage image(200, 200, QImage::Format_ARGB32_Premultiplied);
        image.fill(QColor(200, 200, 200));
        QPainter p(&image);
        FloatingGlass{GlassShape::capsule(), shadow, 1.0}.paint(p, QRectF(40, 60, 120, 40));
        p.end();
        return std::pair{image.pixelColor(100, 104), image.pixelColor(100, 56)};
    };
    const auto [with, withAbove] = below(true);
    const auto [without, withoutAbove] = below(false);
    EXPECT_EQ(without, QColor(200, 200, 200));
    EXPECT_LT(with.red(), 170);             // 4 points under the glass, inside the 7-down shadow
    EXPECT_GT(withAbove.red(), with.red()); // offset downwards: lighter above than below
    EXPECT_EQ(withoutAbove, QColor(200, 200, 200));
}

TEST(CardSurface, DefaultsStretchAndDarkenOverWallpaper) {
    QWidget holder;
    auto* label = new QLabel("x");
    label->setFixedSize(20, 10);
    auto* card = new CardSurface(label, Metrics::cardRadius, 16, &holder);
    card->setGeometry(0, 0, 300, 100);
    EXPECT_EQ(card->radius(), 20);
    EXPECT_EQ(card->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    card->layout()->activate();
    EXPECT_EQ(label->geometry().topLeft().x(), 16); // content at the leading edge, inset 16
    const QColor grey(128, 128, 128);
    QImage plain = test::pictureOver(*card, grey);
    Environment::setWallpaperBehind(&holder, true);
    EXPECT_TRUE(Environment::wallpaperBehind(card));
    QImage dark = test::pictureOver(*card, grey);
    // The lower half: white 0.055, under it only with the wallpaper the panel's dark, as opaque
    // as the floating glass over a compositor that blends without blur.
    EXPECT_COLOR_NEAR(plain.pixelColor(150, 80), over(grey, Qt::white, 0.055), 2);
    const double backing = Glass::plateOpacity(Glass::Backdrop::blended);
    EXPECT_COLOR_NEAR(dark.pixelColor(150, 80),
                      over(over(grey, QColor::fromRgbF(0.05f, 0.05f, 0.06f), backing), Qt::white, 0.055), 2);
    // The painting behind, at its darkest and its brightest, leaves no more than a trace on the
    // card: nothing of it competes with a text.
    const auto luminance = [](const QColor& c) {
        const auto linear = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
    };
    const QColor overBlack = test::pictureOver(*card, Qt::black).pixelColor(150, 80);
    const QColor overWhite = test::pictureOver(*card, Qt::white).pixelColor(150, 80);
    EXPECT_LE((luminance(overWhite) + 0.05) / (luminance(overBlack) + 0.05), Glass::kTraceContrast + 0.01)
        << overBlack.name().toStdString() << " " << overWhite.name().toStdString();
    // The upper edge carries the extra white sheen.
    EXPECT_GT(plain.pixelColor(150, 3).red(), plain.pixelColor(150, 80).red());
    // Corners outside the radius stay clear.
    EXPECT_EQ(test::picture(*card).pixelColor(1, 1).alpha(), 0);
}

} // namespace
} // namespace pelmora
