// SPDX-License-Identifier: MIT
#pragma once

#include "island/PandaMood.h"

#include <QColor>
#include <QRectF>

#include <cstddef>
#include <optional>

class QPainter;

namespace pelmora {

// The mascot in two dimensions: the flat pictures drawn when the 3D renderer has failed (the
// whole body, or the working pose at a small laptop) and the extras drawn over every frame
// (confetti, bubbles, a drop, rising glyphs, listening rings). All in the 100 × 100 design box.
struct PandaArt {
    // The mascot's fixed colours.
    static QColor furLight();
    static QColor furShade();
    static QColor inkLight();
    static QColor ink();
    static QColor rim();
    static QColor blush();
    static QColor champagne();

    // What the extras layer shows for a mood, a moment and a talk.
    enum class Extra { none, rings, confetti, question, exclamation, drop, snooze, notes };
    static Extra extraFor(PandaMood mood, double t, std::optional<PandaTalk> talk);

    // In a painter already scaled to the design box:
    static void drawWhole(QPainter& painter, PandaMood mood, double t, std::optional<PandaTalk> talk);
    static void drawWorking(QPainter& painter, double t, const QColor& tint);
    static void drawExtras(QPainter& painter, PandaMood mood, double t, std::optional<PandaTalk> talk,
                           double level);

    // The same, scaled into a box of the painter's coordinates.
    static void drawFlat(QPainter& painter, const QRectF& box, PandaMood mood, double t, const QColor& tint,
                         std::optional<PandaTalk> talk);
    static void drawExtras(QPainter& painter, const QRectF& box, PandaMood mood, double t,
                           std::optional<PandaTalk> talk, double level);

    // The glyph outlines the extras keep, each made once for its font, weight and text.
    static std::size_t outlinesKept();
};

} // namespace pelmora
