// SPDX-License-Identifier: MIT
#pragma once

#include "tools/SakuraScene.h"
#include "tools/SceneRenderer.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QWindow;

namespace pelmora {

// Hosts one scene and runs it at the screen's frame rate while someone can see it: paused with
// no window, a window that is not exposed (unmapped, minimised) or covered whole, or asleep (the
// machine sleeps, the session is locked). Takes no pointer input; the pointer's position is read
// each frame instead. Main thread.
class WallpaperView : public QWidget {
public:
    WallpaperView(Size size, WallpaperPlacement placement, WallpaperLandscape landscape,
                  SceneRenderer::Kind kind = SceneRenderer::Kind::automatic, QWidget* parent = nullptr);
    ~WallpaperView() override;

    SakuraScene& sakura() { return m_scene; }
    const SakuraScene& sakura() const { return m_scene; }
    SceneRenderer& renderer() { return *m_renderer; }

    bool asleep() const { return m_asleep; }
    void setAsleep(bool asleep);
    // Whether other windows cover the view's window whole (the X server's visibility of it).
    bool obscured() const { return m_obscured; }
    void setObscured(bool obscured);
    // The pause rule now.
    bool paused() const;
    bool running() const { return m_timer.isActive(); }

    // Frames per second: with OpenGL 30 in low-power mode, else the screen's rate within 60…120
    // (60 unknown); with the painter, which draws on the processor, 12 (10 in low-power mode).
    static double frameRate(bool lowPower, std::optional<double> screenRate, bool accelerated = true);
    double frameRate() const { return m_rate; }
    // Where low-power mode is read; the ACPI platform profile unless set (tests).
    static void setLowPowerSource(std::function<bool()> source);

    // One frame now at that time in seconds, as the timer runs them.
    void step(double seconds);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void movedToWindow();
    void applyPauseRule();
    void tick();
    std::optional<Point> pointer() const;

    SakuraScene m_scene;
    std::unique_ptr<SceneRenderer> m_renderer;
    QTimer m_timer;
    QElapsedTimer m_clock;
    QPointer<QWindow> m_window;
    double m_rate = 60;
    bool m_asleep = false;
    bool m_obscured = false;
};

} // namespace pelmora
