// SPDX-License-Identifier: MIT
#include "island/NotchShape.h"

#include <algorithm>

namespace pelmora {

QPainterPath NotchShape::path(const QRectF& rect) const {
    const double w = rect.width();
    const double h = rect.height();
    const double t = std::min(w * 0.25, top);
    // A rectangle lower than the flare would give a negative radius and a crossed outline.
    const double r = std::max(0.0, std::min({(w - 2 * t) * 0.5, bottom, h - t}));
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
