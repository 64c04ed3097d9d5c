// SPDX-License-Identifier: MIT
#pragma once

#include <string>

namespace pelmora {

// The kind of graphical session the person logged into and the desktop running it, as the
// session's environment tells. The program itself is an X11 client; in a Wayland session it
// runs on XWayland, which sees only the programs that run on it.
struct DesktopSession {
    enum class Kind { x11, wayland, none };
    enum class Compositor { unknown, gnome, kde, wlroots, other };

    Kind kind = Kind::none;
    Compositor compositor = Compositor::unknown;
    // $XDG_CURRENT_DESKTOP as given, for the texts; empty when unset.
    std::string desktop;
    // An X display the program can open ($DISPLAY): in a Wayland session that is XWayland's.
    std::string display;

    bool wayland() const { return kind == Kind::wayland; }
    // A Wayland session with no XWayland to run on.
    bool lacksXWayland() const { return wayland() && display.empty(); }
    // "GNOME", "KDE Plasma", "sway (wlroots)", the desktop's own name, or "an unknown desktop".
    std::string compositorName() const;

    // From the values of $XDG_SESSION_TYPE, $WAYLAND_DISPLAY, $XDG_CURRENT_DESKTOP and
    // $DISPLAY (null: unset).
    static DesktopSession from(const char* sessionType, const char* waylandDisplay, const char* currentDesktop,
                               const char* display);
    // This process's environment.
    static DesktopSession current();

    friend bool operator==(const DesktopSession&, const DesktopSession&) = default;
};

} // namespace pelmora
