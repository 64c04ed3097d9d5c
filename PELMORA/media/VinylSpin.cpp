// SPDX-License-Identifier: MIT
#include "media/VinylSpin.h"

#include <QConicalGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>

namespace pelmora {

double VinylSpin::advance(base::WallTime at, bool turning) {
    const double dt = m_last ? std::clamp(std::chrono::duration<double>(at - *m_last).count(), 0.0, kLongestStep) : 0.0;
    m_last = at;
    const double target = turning ? kFullSpeed : 0;
    const double tau = turning ? kRiseSeconds : kFallSeconds;
    m_speed += (1 - std::exp(-dt / tau)) * (target - m_speed);
    m_angle = std::fmod(m_angle + dt * m_speed, 360.0);
    return m_angle;
}

std::optional<double> StageDisc::groove(int i) {
    const double r = 0.37 + i * 0.0078;
    if (i < 0 || r >= 0.965)
        return std::nullopt;
    return r;
}

namespace {

QColor discGrey(double g) { return QColor::fromRgbF(float(g), float(g), float(g)); }

void discRing(QPainter& p, QPointF centre, double radius, double width, const QColor& colour) {
    QPen pen(colour, width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(centre, radius, radius);
}

} // namespace

QImage StageDisc::render(const QImage& artwork, const QColor& tint, double diameter, double dpr) {
    const int pixels = std::max(1, int(std::ceil(diameter * dpr)));
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const double R = diameter / 2;
    const QPointF c(R, R);
    QRadialGradient body(c, R);
    body.setColorAt(0, discGrey(0.13));
    body.setColorAt(1.0 / 3, discGrey(0.05));
    body.setColorAt(2.0 / 3, discGrey(0.085));
    body.setColorAt(1, discGrey(0.03));
    p.setPen(Qt::NoPen);
    p.setBrush(body);
    p.drawEllipse(c, R, R);
    for (int i = 0; auto r = groove(i); ++i)
        discRing(p, c, *r * R, 0.55, QColor::fromRgbF(1, 1, 1, float(grooveOpacity(i))));
    for (double gap : {0.5, 0.63, 0.77, 0.89})
        discRing(p, c, gap * R, 0.012 * R, discGrey(0.02));
    discRing(p, c, 0.985 * R, 0.03 * R, discGrey(0.09));
    discRing(p, c, R - 0.5, 1, QColor::fromRgbF(1, 1, 1, 0.1f));
    // The label: the cover, else the tint fading to half.
    const double label = 0.36 * diameter;
    const QRectF square(R - label / 2, R - label / 2, label, label);
    p.save();
    QPainterPath round;
    round.addEllipse(square);
    p.setClipPath(round);
    if (!artwork.isNull()) {
        const double fill = std::max(label / artwork.width(), label / artwork.height());
        const QSizeF size(artwork.width() * fill, artwork.height() * fill);
        p.drawImage(QRectF(R - size.width() / 2, R - size.height() / 2, size.width(), size.height()), artwork);
    } else {
        QLinearGradient wash(square.topLeft(), square.bottomRight());
        QColor half = tint;
        half.setAlphaF(tint.alphaF() * 0.5f);
        wash.setColorAt(0, tint);
        wash.setColorAt(1, half);
        p.fillRect(square, wash);
    }
    p.restore();
    discRing(p, c, label / 2 - 0.75, 1.5, QColor::fromRgbF(0, 0, 0, 0.4f));
    const double hole = 0.034 * diameter / 2;
    p.setPen(Qt::NoPen);
    p.setBrush(discGrey(0.03));
    p.drawEllipse(c, hole, hole);
    discRing(p, c, hole - 0.25, 0.5, QColor::fromRgbF(1, 1, 1, 0.3f));
    return image;
}

void StageDisc::paintSheen(QPainter& p, const QRectF& square, const QColor& tint) {
    p.save();
    const QPointF c = square.center();
    const double R = square.width() / 2;
    QPainterPath band;
    band.addEllipse(c, R, R);
    band.addEllipse(c, 0.38 * R, 0.38 * R);
    band.setFillRule(Qt::OddEvenFill);
    p.setClipPath(band, Qt::IntersectClip);
    // Angles turn clockwise from −30° on screen; Qt's conical gradient turns the other way.
    QConicalGradient light(c, 30);
    const auto at = [&](double stop, QColor colour) { light.setColorAt(1 - stop, colour); };
    QColor tinted = tint;
    tinted.setAlphaF(0.22f);
    at(0, Qt::transparent);
    at(0.09, QColor::fromRgbF(1, 1, 1, 0.17f));
    at(0.2, Qt::transparent);
    at(0.48, Qt::transparent);
    at(0.59, tinted);
    at(0.71, Qt::transparent);
    at(1, Qt::transparent);
    p.setCompositionMode(QPainter::CompositionMode_Screen);
    p.setPen(Qt::NoPen);
    p.setBrush(light);
    p.drawEllipse(c, R, R);
    p.restore();
}

} // namespace pelmora
