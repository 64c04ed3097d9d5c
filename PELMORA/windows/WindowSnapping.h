// SPDX-License-Identifier: MIT
#pragma once

#include "host/Beep.h"
#include "host/RunLoop.h"
#include "windows/DragSnap.h"
#include "windows/SnapPreview.h"
#include "windows/Snapper.h"
#include "windows/WindowMover.h"

#include <memory>

class QSocketNotifier;

namespace pelmora {

class HotKeyCenter;
class InputTap;
class X11Display;
class X11ModifierDrag;

// Keyboard snapping, drag snapping and their footprint, switched together from the settings
// ("snapping", "modifierDrag", "edgeSnap"). Owned by the window tools' hub. Main thread.
class WindowSnapping {
public:
    struct Parts {
        RunLoop* loop = nullptr;
        InputTap* tap = nullptr;
        HotKeyCenter* keys = nullptr;
        Beep* beep = nullptr;
        Snapper::Hooks snapper;
        DragSnap::Hooks drag;
        WindowMover::Writer writer;
        SnapPreview::SurfaceMaker surface;
        // A connection for the Ctrl+Super presses and the title bars' heights; its events are the
        // caller's to read. None: no modifier drag.
        std::shared_ptr<X11Display> x11;
    };

    explicit WindowSnapping(Parts parts);
    ~WindowSnapping();
    WindowSnapping(const WindowSnapping&) = delete;
    WindowSnapping& operator=(const WindowSnapping&) = delete;

    // On this desktop: the front application from the catalogue, the X11 window manager's moves
    // written on the mover's own connection, the desktop's bell and the click-through footprint.
    static std::unique_ptr<WindowSnapping> desktop(RunLoop& loop, std::function<std::optional<std::int32_t>()> frontApp,
                                                   std::function<void()> askAccessibility);

    // False in a Wayland session, where other programs' windows are out of reach: everything
    // stays off whatever the settings say.
    bool sessionAllows = true;

    void apply(bool snapping, bool modifierDrag, bool edgeSnap);
    // Gives back the hot keys and the Ctrl+Super presses and ends any drag.
    void shutdown();

    Snapper& snapper() { return *m_snapper; }
    DragSnap& dragSnap() { return *m_drag; }
    WindowMover& mover() { return *m_mover; }
    bool snapping() const { return m_snapping; }

private:
    Parts m_parts;
    bool m_snapping = false;
    std::unique_ptr<X11ModifierDrag> m_grab;
    std::unique_ptr<WindowMover> m_mover;
    std::unique_ptr<Snapper> m_snapper;
    std::unique_ptr<DragSnap> m_drag;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace pelmora
