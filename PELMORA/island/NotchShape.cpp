// SPDX-License-Identifier: MIT
#include "island/NotchShape.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace pelmora {

namespace {

// The flare and the corners' radius the path takes for a rectangle.
std::pair<double, double> notchRadii(const NotchShape& shape, const QRectF& rect) {
    const double t = std::min(rect.width() * 0.25, shape.top);
    // A rectangle lower than the flare would give a negative radius and a crossed outline.
    const double r = std::max(0.0, std::min({(rect.width() - 2 * t) * 0.5, shape.bottom, rect.height() - t}));
    return {t, r};
}

} // namespace

QRegion NotchShape::solid(const QRectF& rect) const {
    const auto [t, r] = notchRadii(*this, rect);
    const auto whole = [](double left, double top, double right, double bottom) {
        const QPoint from(int(std::ceil(left + 1)), int(std::ceil(top + 1)));
        const QPoint to(int(std::floor(right - 1)), int(std::floor(bottom - 1)));
        return to.x() > from.x() && to.y() > from.y() ? QRegion(QRect(from, to - QPoint(1, 1))) : QRegion();
    };
    return whole(rect.left() + t, rect.top(), rect.right() - t, rect.bottom() - r) +
           whole(rect.left() + t + r, rect.top(), rect.right() - t - r, rect.bottom());
}

QRegion NotchShape::topEdge(const QRectF& rect) const {
    const auto [t, r] = notchRadii(*this, rect);
    const double top = rect.top();
    if (top != std::floor(top) || rect.bottom() < top + 1)
        return {};
    // Where the round corners come up into the row, the row ends at them.
    const double inset = rect.bottom() - r < top + 1 ? t + r : t;
    const int left = int(std::ceil(rect.left() + inset));
    const int right = int(std::floor(rect.right() - inset));
    return right > left ? QRegion(QRect(left, int(top), right - left, 1)) : QRegion();
}

QPainterPath NotchShape::path(const QRectF& rect) const {
    const auto [t, r] = notchRadii(*this, rect);
    const double minX = rect.left(), maxX = rect.right(), minY = rect.top(), maxY = rect.bottom();

    QPainterPath p;
    p.moveTo(minX, minY);
    p.quadTo(minX + t, minY, minX + t, minY + t);
    p.lineTo(minX + t, maxY - r);
    p.quadTo(minX + t, maxY, minX + t + r, maxY);
    p.lineTo(maxX - t - r, maxY);
    p.quadTo(maxX - t, maxY, maxX - t, maxY - r);
    p.lineTo(maxX - t, minY + t);
    p.quadTo(maxX - t, minY, maxX, minY);
    p.closeSubpath();
    return p;
}

} // namespace pelmora
