// SPDX-License-Identifier: MIT
#include "phonelink/BeamBurst.h"

#include "phonelink/BeamLandingModel.h"

#include "platform/kit/Palette.h"

#include <QConicalGradient>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>

namespace pelmora {

namespace {

using Curve = KeyframeTrack::Curve;

QColor faded(QColor c, double opacity) {
    c.setAlphaF(float(std::clamp(c.alphaF() * opacity, 0.0, 1.0)));
    return c;
}

QConicalGradient iridescentRound(QPointF centre, double startDegrees) {
    // Qt counts conical angles anticlockwise; the colours go round clockwise from the start.
    QConicalGradient g(centre, -startDegrees);
    const auto& colours = BeamColours::iridescent();
    for (std::size_t i = 0; i < colours.size(); ++i)
        g.setColorAt(1.0 - double(i) / double(colours.size() - 1), colours[i]);
    return g;
}

} // namespace

BeamBurst::BeamBurst(Size size, BeamItem::Side side, bool still)
    : m_size(size), m_side(side), m_still(still), m_origin(BeamItem::contact(side, size)) {}

BeamBurst::Look BeamBurst::flash(double t) {
    static const KeyframeTrack scale(0.15, {{1, 0.24, Curve::easeOut}, {1.5, 1.1, Curve::easeOut}});
    static const KeyframeTrack opacity(0, {{1, 0.08, Curve::linear}, {0.85, 0.4, Curve::linear}, {0, 0.9, Curve::easeIn}});
    return {scale.at(t), opacity.at(t)};
}

BeamBurst::Look BeamBurst::ring(int i, double t) {
    const double wait = 0.14 * i + 0.01;
    const KeyframeTrack scale(0.02, {{0.02, wait, Curve::linear}, {1, 1.55, Curve::easeOut}});
    const KeyframeTrack opacity(0, {{0, wait, Curve::linear}, {0.95, 0.06, Curve::linear}, {0, 1.49, Curve::easeIn}});
    return {scale.at(t), opacity.at(t)};
}

BeamBurst::Look BeamBurst::edge(double t) {
    static const KeyframeTrack scale(0, {{1, 0.7, Curve::easeOut}});
    static const KeyframeTrack opacity(0, {{1, 0.1, Curve::linear}, {1, 0.35, Curve::linear}, {0, 0.8, Curve::easeIn}});
    return {scale.at(t), opacity.at(t)};
}

double BeamBurst::duration() {
    return 0.14 * 2 + 0.01 + 0.06 + 1.49; // the last ring ends last
}

double BeamBurst::reach() const {
    const double dx = std::max(m_origin.x, m_size.width - m_origin.x);
    const double dy = std::max(m_origin.y, m_size.height - m_origin.y);
    return std::hypot(dx, dy);
}

Rect BeamBurst::edgeFrame() const {
    if (vertical())
        return {m_origin.x - 2, 0, 4, m_size.height};
    return {0, m_origin.y - 2, m_size.width, 4};
}

void BeamBurst::paint(QPainter& p, std::optional<double> since) const {
    if (!since || !std::isfinite(*since) || *since <= 0 || *since >= duration())
        return;
    const double t = *since;
    const QPointF o(m_origin.x, m_origin.y);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);

    if (const Look look = flash(t); look.opacity > 0) {
        const double r = 300 * look.scale;
        QRadialGradient g(o, r);
        g.setColorAt(0, Qt::white);
        g.setColorAt(1.0 / 3, faded(BeamColours::light(), 0.9));
        g.setColorAt(2.0 / 3, faded(Palette::accent(), 0.35));
        g.setColorAt(1, faded(Palette::accent(), 0));
        p.setOpacity(look.opacity);
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawEllipse(o, r, r);
    }

    if (!m_still) {
        for (int i = 0; i < 3; ++i) {
            const Look look = ring(i, t);
            if (look.opacity <= 0)
                continue;
            const double radius = ringDiameter() / 2 * look.scale;
            const QConicalGradient colours = iridescentRound(o, 50.0 * i);
            p.setBrush(Qt::NoBrush);
            // The wide soft band: a 26-point stroke blurred by 16, as three widening veils.
            for (const auto& [width, alpha] : {std::pair{58.0, 0.12}, {42.0, 0.18}, {26.0, 0.25}}) {
                const double w = width * look.scale;
                p.setOpacity(look.opacity * alpha);
                p.setPen(QPen(QBrush(colours), w));
                const double inner = std::max(0.0, radius - 13 * look.scale);
                p.drawEllipse(o, inner, inner);
            }
            p.setOpacity(look.opacity);
            p.setPen(QPen(QBrush(colours), 2.5));
            const double inner = std::max(0.0, radius - 1.25);
            p.drawEllipse(o, inner, inner);
        }
    }

    if (const Look look = edge(t); look.opacity > 0 && look.scale > 0) {
        const Rect f = edgeFrame();
        QRectF frame(f.minX(), f.minY(), f.width(), f.height());
        const QPointF centre = frame.center();
        if (vertical())
            frame.setHeight(frame.height() * look.scale);
        else
            frame.setWidth(frame.width() * look.scale);
        frame.moveCenter(centre);
        QLinearGradient g = vertical() ? QLinearGradient(frame.topLeft(), frame.bottomLeft())
                                       : QLinearGradient(frame.topLeft(), frame.topRight());
        const auto& colours = BeamColours::iridescent();
        for (std::size_t i = 0; i < colours.size(); ++i)
            g.setColorAt(double(i) / double(colours.size() - 1), colours[i]);
        p.setPen(Qt::NoPen);
        // Its glow: the light around it, 10 points soft.
        p.setOpacity(look.opacity * 0.35);
        p.setBrush(BeamColours::light());
        const QRectF glow = frame.adjusted(-10, -10, 10, 10);
        p.drawRoundedRect(glow, std::min(glow.width(), glow.height()) / 2, std::min(glow.width(), glow.height()) / 2);
        p.setOpacity(look.opacity);
        p.setBrush(g);
        const double radius = std::min(frame.width(), frame.height()) / 2;
        p.drawRoundedRect(frame, radius, radius);
    }
    p.restore();
}

} // namespace pelmora
