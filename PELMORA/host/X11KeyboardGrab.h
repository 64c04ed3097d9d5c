// SPDX-License-Identifier: MIT
#pragma once

#include "host/KeyboardGrabHost.h"
#include "host/X11Display.h"

#include <memory>
#include <set>

namespace pelmora {

// An active grab of the keyboard on the display's root window. It must share its connection
// with the tap (X11EventTap) and the hot keys (X11HotKeys): X then hands the grabbed keys to
// this connection as ordinary key events, which come here, and not a second time to the tap as
// raw events. Repeats of a held key are dropped (the connection asks for detectable repeat).
// Made before the hot keys on the same connection, so that the press of a hot key that takes
// the grab reaches this backend before the grab exists, and only the hot key handles it.
class X11KeyboardGrab final : public KeyboardGrabHost {
public:
    explicit X11KeyboardGrab(std::shared_ptr<X11Display> display);
    ~X11KeyboardGrab() override;

    bool grab(Callback callback) override;
    void release() override;
    bool grabbed() const override { return static_cast<bool>(m_callback); }
    std::uint64_t modifierFlags() override;

private:
    void onEvent(XEvent& event);

    std::shared_ptr<X11Display> m_display;
    Callback m_callback;
    std::set<unsigned int> m_down;
    std::uint64_t m_flags = 0;
};

} // namespace pelmora
