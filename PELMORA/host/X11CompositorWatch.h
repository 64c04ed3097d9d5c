// SPDX-License-Identifier: MIT
#pragma once

#include "host/X11Display.h"

#include <functional>
#include <memory>

namespace pelmora {

// Whether a compositing manager runs on the display's default screen (it owns the
// _NET_WM_CM_S<screen> selection), and each time one starts or stops: XFixes tells of every new
// owner and of the owner's window or connection going away. Reads events through the display's
// sinks: whoever owns the connection pumps it. Main thread only.
class X11CompositorWatch {
public:
    explicit X11CompositorWatch(std::shared_ptr<X11Display> display);

    // Without a server nothing blends, and nothing is told.
    bool active() const { return m_active; }
    // Called with the new answer after it changed.
    std::function<void(bool)> onChange;

private:
    void read();

    std::shared_ptr<X11Display> m_display;
    unsigned long m_selection = 0;
    int m_fixesEvent = -1;
    bool m_active = false;
};

} // namespace pelmora
