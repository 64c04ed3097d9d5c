// SPDX-License-Identifier: MIT
#pragma once

#include "host/X11Display.h"

#include <memory>

namespace pelmora {

// One pointer button held for this program on the root window, whatever modifiers go with it:
// while held, its presses and releases reach no other program. Raw input listeners still see
// them. Give it a connection whose events are read, so the grab's own events do not pile up.
class X11ButtonGrab {
public:
    X11ButtonGrab(std::shared_ptr<X11Display> display, unsigned int button);
    ~X11ButtonGrab();
    X11ButtonGrab(const X11ButtonGrab&) = delete;
    X11ButtonGrab& operator=(const X11ButtonGrab&) = delete;

    // Takes or lets go of the button; taking it again, or letting go of a button not held, does
    // nothing. False when the server refuses (another program holds it already).
    bool hold(bool on);
    bool held() const { return m_held; }

private:
    std::shared_ptr<X11Display> m_display;
    unsigned int m_button;
    bool m_held = false;
};

} // namespace pelmora
