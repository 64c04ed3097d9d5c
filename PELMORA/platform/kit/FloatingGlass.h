// SPDX-License-Identifier: MIT
#pragma once

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>

class QPainter;

namespace pelmora {

// A shape that can be inset: the outlines glass and fills are drawn in.
struct GlassShape {
    enum class Kind { Circle, Capsule, RoundedRect };
    Kind kind = Kind::Capsule;
    double radius = 0; // RoundedRect only

    static GlassShape circle() { return {Kind::Circle, 0}; }
    static GlassShape capsule() { return {Kind::Capsule, 0}; }
    static GlassShape rounded(double r) { return {Kind::RoundedRect, r}; }

    // The shape filling bounds, shrunk by inset on every side.
    QPainterPath path(const QRectF& bounds, double inset = 0) const;
};

// Frosted glass behind buttons, chips, tab bars, menus and toasts.
struct FloatingGlass {
    GlassShape shape;
    bool shadow = true;
    double strength = 1.0;

    static constexpr double kShadowOpacity = 0.36;
    static constexpr double kShadowRadius = 14;
    static constexpr double kShadowOffsetY = 7;
    static constexpr double kBorderWidth = 0.8;
    // What stands in for the blurred material: there is no backdrop blur for widgets.
    static constexpr double kMaterialOpacity = 0.28;

    // Draws the glass (and its shadow when on) for bounds; the shadow falls outside bounds.
    void paint(QPainter& painter, const QRectF& bounds) const;
    // The four layers alone, without the shadow.
    void paintLayers(QPainter& painter, const QRectF& bounds) const;
};

// A border of width drawn entirely inside shape, with a gradient from the top-leading to the
// bottom-trailing corner through evenly spaced stops.
void strokeInside(QPainter& painter, const GlassShape& shape, const QRectF& bounds, double width,
                  std::initializer_list<QColor> stops);

// Blurs an image's alpha channel with a Gaussian-like kernel (three box passes) of the given
// radius, in place; the colour channels become black.
void blurAlpha(QImage& image, double radius);

// Draws the drop shadow that picture casts: its alpha blurred, in black at opacity, moved by
// offset. picture covers target; the shadow is drawn in the painter's current coordinates.
void paintShadow(QPainter& painter, const QImage& picture, const QRectF& target, double opacity,
                 double radius, QPointF offset);

} // namespace pelmora
