// SPDX-License-Identifier: MIT
#include "host/X11ButtonGrab.h"

#include <X11/Xlib.h>

namespace pelmora {

X11ButtonGrab::X11ButtonGrab(std::shared_ptr<X11Display> display, unsigned int button)
    : m_display(std::move(display)), m_button(button) {}

X11ButtonGrab::~X11ButtonGrab() { hold(false); }

bool X11ButtonGrab::hold(bool on) {
    if (on == m_held)
        return true;
    if (!m_display->connected())
        return !on;
    Display* d = m_display->display();
    if (!on) {
        XUngrabButton(d, m_button, AnyModifier, m_display->root());
        XFlush(d);
        m_held = false;
        return true;
    }
    m_held = m_display->checked([&] {
        XGrabButton(d, m_button, AnyModifier, m_display->root(), False, ButtonPressMask | ButtonReleaseMask, GrabModeAsync,
                    GrabModeAsync, None, None);
    });
    return m_held;
}

} // namespace pelmora
