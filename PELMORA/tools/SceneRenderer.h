// SPDX-License-Identifier: MIT
#pragma once

#include <QImage>
#include <QRectF>
#include <QSizeF>

#include <cstdint>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QPainter;
class QRegion;
class QWidget;

namespace pelmora {

class SakuraScene;

// Draws a scene on a surface widget: OpenGL with the painting's shader where the machine renders
// it in hardware, else QPainter (which shows the painting still and redraws only what moved).
// Main thread.
class SceneRenderer {
public:
    // automatic: OpenGL on a graphics card, the painter on software rendering or without OpenGL;
    // opengl: OpenGL wherever a context can be made, software rendering too (comparisons).
    enum class Kind { automatic, painter, opengl };
    virtual ~SceneRenderer() = default;
    // The widget drawn on, a child of the parent given at making.
    virtual QWidget* surface() = 0;
    // Asks for a frame with the scene's current state.
    virtual void redraw() = 0;
    // Draws the scene's current state now and waits until it is drawn.
    virtual void drawNow() = 0;
    virtual bool accelerated() const = 0;
    // Rounded corners (transparent outside) and what is drawn over the scene; the painter only.
    using Overlay = std::function<void(QPainter&, const QRectF&)>;
    virtual void setDecor(double radius, Overlay overlay) { (void)radius, (void)overlay; }
    // The bytes of the still picture it keeps to draw the frames over (the painter's ground).
    virtual qsizetype keptBytes() const { return 0; }
    // The painter on X: its frames put straight into that native window (the surface's own, at its
    // origin, painted on screen by Qt: no backing store), piece by piece through a small picture.
    // False where it cannot, and it paints through Qt as before.
    virtual bool drawOnX(std::uintptr_t window) { (void)window; return false; }
    // What the server lost of that window (in the surface's points) drawn again.
    virtual void exposed(const QRegion& region) { (void)region; }

    static std::unique_ptr<SceneRenderer> make(const SakuraScene& scene, QWidget* parent, Kind kind);
    // Whether an OpenGL context can be made here (asked once per run).
    static bool glAvailable();
    // What draws that context (GL_RENDERER); empty without one.
    static const std::string& glRenderer();
    // Whether a GL_RENDERER names a renderer that runs on the processor (Mesa's llvmpipe, softpipe,
    // swrast): each frame there costs several cores.
    static bool softwareRenderer(std::string_view renderer);
    // Whether automatic draws with OpenGL here: a context on a graphics card.
    static bool hardwareGL();
};

// The scene with QPainter into a view of that size in points (top left origin): pictures, the
// panel and machines without OpenGL.
void paintScene(QPainter& painter, const SakuraScene& scene, QSizeF view);

// The glows the painter keeps scaled to the pixels they cover, one channel each (tests).
std::vector<QImage> scaledGlows();

} // namespace pelmora
