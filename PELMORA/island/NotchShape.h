// SPDX-License-Identifier: MIT
#pragma once

#include <QPainterPath>
#include <QRectF>
#include <QRegion>

namespace pelmora {

// The island's outline: flares out at the top edge (against the top of the screen) with the
// radius `top`, and rounds its two bottom corners with the radius `bottom`. Views animate the
// pair (top, bottom) like any other value.
struct NotchShape {
    double top = 0;
    double bottom = 0;

    QPainterPath path(const QRectF& rect) const;
    // The whole pixels the path fills in full, a pixel clear of every edge antialiasing softens:
    // between the flares above the round corners, and between the corners down to the bottom.
    QRegion solid(const QRectF& rect) const;
    // The first row of whole pixels under a top edge on the pixel grid, between the flares: the
    // path fills it in full too, but a pen along the outline reaches into it.
    QRegion topEdge(const QRectF& rect) const;

    bool operator==(const NotchShape&) const = default;
};

} // namespace pelmora
