// SPDX-License-Identifier: MIT
#pragma once

#include "windows/Switcher.h"

#include <QRect>

#include <memory>
#include <utility>
#include <vector>

namespace pelmora {

class OverlayPanel;
class SwitcherView;

// The switcher's floating glass panel on the desktop: above pop-up menus, never taking the
// keyboard, made on first show and kept for later openings.
class SwitcherPanel final : public SwitcherSurface {
public:
    SwitcherPanel(RunLoop& loop, SwitcherModel& model);
    ~SwitcherPanel() override;
    // Wired once the switcher exists: a click on a tile and the pointer entering one.
    std::function<void(int)> onPick;
    std::function<void(int)> onHover;

    void present(const Rect& frame, bool animated) override;
    void fadeOut() override;
    Rect screenFrame() override;
    Point pointer() override;

    // The part of the screen with this frame (bottom-left convention) that docks and panels
    // leave free, from the desktop's screens in Qt's coordinates (each geometry with its
    // available part, which follows the window manager's work area), the primary one's
    // geometry first; the whole frame when none of them has it.
    static Rect visibleFrame(const Rect& frame, const std::vector<std::pair<QRect, QRect>>& screens);

    OverlayPanel* panel() const { return m_panel.get(); }
    SwitcherView* view() const { return m_view; }

private:
    void make();

    RunLoop& m_loop;
    SwitcherModel& m_model;
    std::unique_ptr<OverlayPanel> m_panel;
    QWidget* m_host = nullptr;
    SwitcherView* m_view = nullptr;
};

} // namespace pelmora
