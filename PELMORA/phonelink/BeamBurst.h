// SPDX-License-Identifier: MIT
#pragma once

#include "phonelink/KeyframeTrack.h"
#include "phonelink/SyncRecords.h"

#include "host/Geometry.h"

#include <optional>

class QPainter;

namespace pelmora {

// The burst of an item from a phone that was near: a flash of warm light where it came
// through, three iridescent rings spreading to the farthest corner, and a line along the edge.
// Everything plays once from the trigger and is invisible before and after. Drawn over the
// whole screen, behind the card, in a space with its origin top-left and y down.
class BeamBurst {
public:
    // still: reduce motion, which leaves the rings out.
    BeamBurst(Size size, BeamItem::Side side, bool still);

    struct Look {
        double scale;
        double opacity;
    };
    // Looks `t` seconds after the trigger (before it: the initial looks).
    static Look flash(double t);
    static Look ring(int i, double t);
    static Look edge(double t);
    // Seconds after the trigger when nothing of it shows any more.
    static double duration();

    Point origin() const { return m_origin; }
    // From the origin to the farthest corner; the rings grow to twice this across.
    double reach() const;
    double ringDiameter() const { return 2 * reach(); }
    // The edge line's frame before its scale along the edge.
    Rect edgeFrame() const;
    bool vertical() const { return BeamItem::vertical(m_side); }

    // Draws the burst `since` seconds after its trigger; nothing without a trigger.
    void paint(QPainter& painter, std::optional<double> since) const;

private:
    Size m_size;
    BeamItem::Side m_side;
    bool m_still;
    Point m_origin;
};

} // namespace pelmora
