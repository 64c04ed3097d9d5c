// SPDX-License-Identifier: MIT
#pragma once

#include "host/PointerHost.h"
#include "host/X11Display.h"
#include "host/X11Screens.h"

#include <functional>
#include <memory>

namespace pelmora {

// The session's pointer for the island: raw motion and button events of every application
// (the X input extension, version 2.2, so they arrive during other clients' grabs too), the
// drag-and-drop selection's owner changes as the drag count (XFixes), and the window
// manager's desktop switches. Give it a connection of its own: raw event selection on the
// root window is per connection, and another backend's would replace it. Without either
// extension it says so once on standard error and that part stays silent.
class X11PointerWatch final : public PointerHost {
public:
    explicit X11PointerWatch(std::shared_ptr<X11Display> display);
    ~X11PointerWatch() override;

    std::optional<Point> location() override;
    bool leftButtonDown() override;
    std::int64_t dragChangeCount() override { return m_dragCount; }
    bool monitor(Sink sink) override;
    void stopMonitoring() override;

    // The current desktop changed.
    std::function<void()> onDesktopChange;
    // The window manager took in or let go of a window (its client list changed).
    std::function<void()> onWindowsChange;
    // The order of the windows on the screen changed (the window manager's stacking list, or a
    // top-level window's place among its siblings, or a window came on the screen).
    std::function<void()> onStackingChange;

    const std::shared_ptr<X11Display>& display() const { return m_display; }
    bool hasInput() const { return m_opcode >= 0; }
    bool hasFixes() const { return m_fixesEvent >= 0; }

private:
    void onEvent(XEvent& event);
    void select(bool on);

    std::shared_ptr<X11Display> m_display;
    X11Screens m_screens;
    int m_opcode = -1;
    int m_fixesEvent = -1;
    unsigned long m_desktopAtom = 0;
    unsigned long m_clientsAtom = 0;
    unsigned long m_stackingAtom = 0;
    std::int64_t m_dragCount = 0;
    bool m_left = false;
    Sink m_sink;
};

} // namespace pelmora
