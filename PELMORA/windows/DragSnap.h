// SPDX-License-Identifier: MIT
#pragma once

#include "host/AccessibilityHost.h"
#include "host/EventTapHost.h"
#include "host/RunLoop.h"
#include "windows/SnapAction.h"
#include "windows/Snapper.h"
#include "windows/WindowMover.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace pelmora {

class InputTap;

// Places windows with the mouse. Modifier drag: Ctrl+Super with the left button anywhere in
// another program's window moves it, with the right button resizes it from the nearest corner;
// a move dropped at a screen edge snaps to that edge's layout. Edge snapping: a window dragged by
// its title bar as usual shows the footprint of the layout when the pointer reaches a screen edge
// or corner, and snaps when dropped there. The modifier presses come from a grab that keeps them
// from their window (grabbed()); the plain title-bar drags are only watched, through the shared
// input tap's client "drag". Main thread.
class DragSnap {
public:
    static constexpr int kPriority = 40;
    static constexpr double kMinWidth = 240, kMinHeight = 160;
    // Where a press counts as the title bar when the window's frame does not say, and how far the
    // pointer goes from the press before zones show.
    static constexpr double kTitleBand = 40, kZoneDistance = 8;
    static constexpr double kTitleDropDelay = 0.05;

    struct Drag {
        AXElement window;
        std::optional<std::uint32_t> number;
        Point start;
        Rect frame;
        bool resize = false;
        bool left = false;
        bool top = false;
    };
    struct TitleDrag {
        Point point;
        AXElement window;
        std::optional<Rect> frame;
        bool looked = false;
    };
    struct Hooks {
        // The screens now; the desktop's by default.
        std::function<std::vector<SnapScreen>()> screens;
        // Takes or lets go of the Ctrl+Super presses (true when held); none: nothing to hold.
        std::function<bool(bool on)> holdModifierButtons;
        // Brings a program to the front; through AX by default.
        std::function<void(std::int32_t pid)> activateApp;
        // The height of a window's title bar, 0 when unknown (kTitleBand then).
        std::function<double(const AXElement& window)> titleBarHeight;
        std::int32_t ownPid = 0; // this process by default
    };

    DragSnap(RunLoop& loop, InputTap& tap, Snapper& snapper, WindowMover& mover, Hooks hooks);
    ~DragSnap();
    DragSnap(const DragSnap&) = delete;
    DragSnap& operator=(const DragSnap&) = delete;

    // Switches the two ways on and off; with both off the tap client goes and any drag ends.
    void enable(bool modifier, bool edges);
    bool modifierDrag() const { return m_modifierDrag; }
    bool edgeSnap() const { return m_edgeSnap; }
    // False when the desktop refused the Ctrl+Super presses at the last enable.
    bool modifierHeld() const { return m_modifierHeld; }

    // The tap client: watched events, always passed on.
    std::optional<InputEvent> handle(std::uint32_t type, const InputEvent& event);
    // Events of the Ctrl+Super grab; for a press, whether it is taken (kept from its window).
    bool grabbed(std::uint32_t type, const InputEvent& event);

    // The zone of a pointer on a screen's whole frame (top-left convention); none in its middle.
    static std::optional<SnapAction> zoneAt(Point p, const Rect& full);

    const std::optional<Drag>& drag() const { return m_drag; }
    const std::optional<TitleDrag>& titleDrag() const { return m_titleDrag; }
    const std::optional<SnapAction>& zone() const { return m_zone; }

private:
    bool press(const InputEvent& event, bool right);
    void dragged(const InputEvent& event);
    void released();
    void updateZone(Point p);
    void clearZone();
    void titleSearch(Point q);
    void finishTitleDrag();

    RunLoop& m_loop;
    InputTap& m_tap;
    Snapper& m_snapper;
    WindowMover& m_mover;
    Hooks m_hooks;
    bool m_modifierDrag = false;
    bool m_edgeSnap = false;
    bool m_modifierHeld = false;
    std::optional<Drag> m_drag;
    std::optional<TitleDrag> m_titleDrag;
    std::optional<SnapAction> m_zone;
    std::optional<SnapScreen> m_zoneScreen;
    std::shared_ptr<DragSnap*> m_self;
};

} // namespace pelmora
