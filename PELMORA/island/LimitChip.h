// SPDX-License-Identifier: MIT
#pragma once

#include "agents/AgentLimit.h"

#include "island/ChatRow.h"

#include <QColor>

#include <string>

class QPainter;

namespace pelmora {

// One usage-limit window of an agent's plan: its name, the share or tokens used and, when the
// share is known, a thin bar (the meter layout, 72 points wide); otherwise a compact row.
struct LimitChip {
    AgentLimit limit;
    QColor tint;

    std::string label() const;
    std::string number() const;
    QColor colour() const;
    // A reset within 20 hours (or past) as a time of day, later as weekday and time.
    static std::string when(TabClock date, TabClock now);
    std::string tooltip(TabClock now) const;
    double width() const;
    // The bar's filled width in a meter of the given width.
    double barWidth(double meter) const;
    void paint(QPainter& painter, double x, double centreY) const;
};

} // namespace pelmora
