// SPDX-License-Identifier: MIT
#pragma once

namespace pelmora {

class X11Display;

// What this desktop session lets the suite do to other programs: the one decision behind the
// Accessibility and Screen Recording permissions, which the panel and the self-check both show.
struct SessionAccess {
    bool accessibility = false; // read other programs' windows and drive and follow the input
    bool screen = false;        // read the screen's pixels
    friend bool operator==(const SessionAccess&, const SessionAccess&) = default;

    // What the X server of this connection offers: every client may read other windows and the
    // screen, and drive and follow input where the XTEST and XInput extensions are present. In a
    // Wayland session that server sees only the programs that run on it, so it offers neither.
    // Without a connection there is nothing. Asks the server; main thread.
    static SessionAccess of(X11Display& display, bool waylandSession);
    // The person's session is a Wayland one: $XDG_SESSION_TYPE is "wayland" or $WAYLAND_DISPLAY
    // names a display.
    static bool waylandSession();
};

} // namespace pelmora
