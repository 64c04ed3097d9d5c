// SPDX-License-Identifier: MIT
#pragma once

#include <QRectF>
#include <QWidget>

class QPainter;

namespace pelmora {

class AppModel;

// The panel's translucent dark body with a soft light at the top left and a fine gradient
// border; lighter (40 % instead of 60 %) with the live wallpaper behind it.
struct PanelBackdrop {
    static void paint(QPainter& painter, const QRectF& bounds, bool wallpaper);
    // A picture's sheet of cards: the body over the painted desktop, in its rounded shape, as
    // the panel's own pictures show it (the translucent body alone shows whatever a viewer
    // puts under it).
    static void paintSheet(QPainter& painter, const QRectF& bounds);
};

// The painted desktop behind the panel in the panel pictures only.
struct PreviewWallpaper {
    static void paint(QPainter& painter, const QRectF& bounds);
};

// The invisible grips on the right edge, the bottom edge and the bottom right corner: a drag
// asks the panel controller for the size at the drag's start plus the whole translation.
class PanelResizeEdges {
public:
    enum Axes { horizontal = 1, vertical = 2 };
    static constexpr double kThickness = 7;
    static constexpr double kFreeEnds = 28;
    static constexpr double kCorner = 22;

    // Makes the three grips as children of the root view; place() lays them out.
    PanelResizeEdges(AppModel& model, QWidget* root);
    void place(const QRectF& bounds);
    QWidget* right() const { return m_right; }
    QWidget* bottom() const { return m_bottom; }
    QWidget* corner() const { return m_corner; }

private:
    QWidget* m_right;
    QWidget* m_bottom;
    QWidget* m_corner;
};

} // namespace pelmora
