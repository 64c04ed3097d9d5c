// SPDX-License-Identifier: MIT
#include "platform/kit/Palette.h"

#include <algorithm>
#include <cmath>

namespace pelmora {

namespace {
QColor rgb(double r, double g, double b) {
    return QColor::fromRgbF(float(r), float(g), float(b), 1.0f);
}
double opacityUnit(double x) {
    return std::isfinite(x) ? std::clamp(x, 0.0, 1.0) : 0.0;
}
} // namespace

// Function-local statics: made on first read, thread-safe, never changed.
const QColor& Palette::ink() {
    static const QColor c = rgb(0.97, 0.96, 0.94);
    return c;
}
const QColor& Palette::secondary() {
    static const QColor c = white(0.64);
    return c;
}
const QColor& Palette::tertiary() {
    static const QColor c = white(0.48);
    return c;
}
const QColor& Palette::hairline() {
    static const QColor c = white(0.09);
    return c;
}
const QColor& Palette::accent() {
    static const QColor c = rgb(0.86, 0.78, 0.64);
    return c;
}
const QColor& Palette::accentDeep() {
    static const QColor c = rgb(0.69, 0.59, 0.44);
    return c;
}
const QColor& Palette::positive() {
    static const QColor c = rgb(0.55, 0.84, 0.69);
    return c;
}
const QColor& Palette::warning() {
    static const QColor c = rgb(0.96, 0.73, 0.40);
    return c;
}
const QColor& Palette::danger() {
    static const QColor c = rgb(1.0, 0.45, 0.39);
    return c;
}
const QColor& Palette::onLight() {
    static const QColor c = rgb(0.08, 0.08, 0.09);
    return c;
}

QColor Palette::white(double opacity) {
    return QColor::fromRgbF(1, 1, 1, float(opacityUnit(opacity)));
}
QColor Palette::black(double opacity) {
    return QColor::fromRgbF(0, 0, 0, float(opacityUnit(opacity)));
}

QColor Palette::withOpacity(const QColor& c, double opacity) {
    QColor out = c;
    out.setAlphaF(float(c.alphaF() * opacityUnit(opacity)));
    return out;
}

} // namespace pelmora
