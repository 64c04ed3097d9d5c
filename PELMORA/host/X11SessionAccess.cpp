// SPDX-License-Identifier: MIT
#include "host/SessionAccess.h"

#include "host/X11Display.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <cstring>

namespace pelmora {

SessionAccess SessionAccess::of(X11Display& display, bool waylandSession) {
    if (waylandSession || !display.connected())
        return {};
    Display* d = display.display();
    SessionAccess access;
    int opcode = 0, event = 0, error = 0;
    access.accessibility = XQueryExtension(d, "XTEST", &opcode, &event, &error) &&
                           XQueryExtension(d, "XInputExtension", &opcode, &event, &error);
    // One pixel of the root window, read as a screenshot would be.
    XImage* pixel = nullptr;
    const bool read = display.checked([&] { pixel = XGetImage(d, display.root(), 0, 0, 1, 1, AllPlanes, ZPixmap); });
    access.screen = read && pixel != nullptr;
    if (pixel)
        XDestroyImage(pixel);
    return access;
}

bool SessionAccess::waylandSession() {
    const char* type = std::getenv("XDG_SESSION_TYPE");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (type && std::strcmp(type, "wayland") == 0) || (wayland && *wayland);
}

} // namespace pelmora
