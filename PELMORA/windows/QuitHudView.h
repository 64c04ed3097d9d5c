// SPDX-License-Identifier: MIT
#pragma once

#include "host/RunLoop.h"
#include "windows/QuitHud.h"

#include <QWidget>

namespace pelmora {

class KeyCaps;
class OverlayPanel;

// The quit panel's content: the application's icon in the hold ring, the key caps with what to
// do, and the application's name. Reads the state; the ring follows the loop's clock.
class QuitHudView : public QWidget {
public:
    static constexpr double kCornerRadius = 22;

    QuitHudView(RunLoop& loop, const QuitHud::State& state, QWidget* parent = nullptr);
    void refresh();
    // The view at scale 2, offscreen.
    QImage picture();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double textLeft() const;

    RunLoop& m_loop;
    const QuitHud::State& m_state;
    KeyCaps* m_caps;
};

// The quit panel on the desktop: a glass panel over pop-up menus that takes no input, made on
// first show and kept. While the ring fills it redraws every frame.
class QuitHudPanel final : public QuitHudSurface {
public:
    QuitHudPanel(RunLoop& loop, const QuitHud::State& state);
    ~QuitHudPanel() override;

    void present(const Rect& frame, bool fadeIn) override;
    void fadeOut(double seconds) override;
    Rect screenFrame() override;
    void refresh() override;

private:
    void make();

    RunLoop& m_loop;
    const QuitHud::State& m_state;
    std::unique_ptr<OverlayPanel> m_panel;
    QuitHudView* m_view = nullptr;
    Timer m_frames;
};

} // namespace pelmora
