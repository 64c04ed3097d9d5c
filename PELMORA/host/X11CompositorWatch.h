// SPDX-License-Identifier: MIT
#pragma once

#include "host/X11Display.h"

#include <functional>
#include <memory>
#include <vector>

namespace pelmora {

// Whether a compositing manager runs on the display's default screen (it owns the
// _NET_WM_CM_S<screen> selection), and each time one starts or stops: XFixes tells of every new
// owner and of the owner's window or connection going away. Also whether that compositor blurs
// what lies behind a window that asks for it: a compositor with that effect announces
// _KDE_NET_WM_BLUR_BEHIND_REGION on the root window (as a property of that name, or in
// _NET_SUPPORTED) while the effect is loaded. Reads events through the display's sinks: whoever
// owns the connection pumps it. Main thread only.
class X11CompositorWatch {
public:
    explicit X11CompositorWatch(std::shared_ptr<X11Display> display);

    // Without a server nothing blends, and nothing is told.
    bool active() const { return m_active; }
    // A compositor runs and has announced its blur since it took the screen. An announcement
    // left behind by a compositor that went away (it crashed, or another took its place) is
    // not believed until it is made again.
    bool blurs() const { return m_active && m_announced && !m_stale; }
    // Asks the compositor to blur behind window in boxes (the window's own pixels), or with
    // none no longer to.
    struct Box {
        int x = 0, y = 0, width = 0, height = 0;
    };
    void askForBlur(unsigned long window, const std::vector<Box>& boxes);
    // Called with whether a compositor runs after that, or whether it blurs, changed.
    std::function<void(bool)> onChange;

private:
    void readOwner();
    bool announcedNow();
    void tell(bool wasActive, bool blurred);

    std::shared_ptr<X11Display> m_display;
    unsigned long m_selection = 0;
    unsigned long m_blurAtom = 0;
    unsigned long m_supportedAtom = 0;
    unsigned long m_owner = 0;
    int m_fixesEvent = -1;
    bool m_active = false;
    bool m_announced = false;
    bool m_stale = false;
};

} // namespace pelmora
