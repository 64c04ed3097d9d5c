// SPDX-License-Identifier: MIT
#pragma once

#include <QImage>
#include <QObject>
#include <QRegion>

class QWidget;

namespace pelmora {

// What Beam's floating windows need of the X11 desktop: to be on every workspace, and, where
// no compositing manager blends translucent pixels (they would show black), to be shaped to
// what they draw. Elsewhere (another platform, offscreen) both do nothing. Main thread only.
class BeamWindow : public QObject {
    Q_OBJECT
public:
    // Whether translucent pixels show what lies below: a compositing manager owns
    // "_NET_WM_CM_S<screen>", or the platform is not X11.
    static bool compositing();

    // Asks for the window on every workspace: the hint on the native window before it is
    // mapped (the window manager reads it then); again as a request once it is managed.
    static void everyWorkspace(QWidget& window);

    // Without compositing, keeps the window shaped to its drawn pixels after every paint (at
    // most once per turn of the event loop). Owned by the window.
    static void shapeToDrawing(QWidget& window);

    // Where the picture is drawn at least half opaque (alpha above `threshold`; fainter
    // shadows and veils would show as dark smears), measured on a grid of `cell` pixels.
    static QRegion drawnRegion(const QImage& picture, int cell = 4, int threshold = 127);

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit BeamWindow(QWidget& window);
    void reshape();

    QWidget& m_window;
    bool m_pending = false;
    bool m_shaping = false;
};

} // namespace pelmora
