// SPDX-License-Identifier: MIT
#include "host/DesktopSession.h"

#include <gtest/gtest.h>

using namespace pelmora;
using Kind = DesktopSession::Kind;
using Compositor = DesktopSession::Compositor;

TEST(DesktopSession, TellsTheSessionAndTheDesktopFromTheEnvironment) {
    struct Case {
        const char* type;
        const char* wayland;
        const char* desktop;
        const char* display;
        Kind kind;
        Compositor compositor;
        const char* name;
        bool lacksXWayland;
    };
    const Case cases[] = {
        {"wayland", "wayland-0", "GNOME", ":0", Kind::wayland, Compositor::gnome, "GNOME", false},
        {"wayland", nullptr, "ubuntu:GNOME", ":1", Kind::wayland, Compositor::gnome, "GNOME", false},
        {nullptr, "wayland-1", "KDE", ":0", Kind::wayland, Compositor::kde, "KDE Plasma", false},
        {"Wayland", "wayland-1", "sway", nullptr, Kind::wayland, Compositor::wlroots, "sway (wlroots)", true},
        {"wayland", "wayland-0", "Hyprland", ":0", Kind::wayland, Compositor::other, "Hyprland", false},
        {"wayland", "wayland-0", nullptr, ":0", Kind::wayland, Compositor::unknown, "an unknown desktop", false},
        {"x11", "", "GNOME", ":0", Kind::x11, Compositor::gnome, "GNOME", false},
        // An empty WAYLAND_DISPLAY names no display.
        {nullptr, "", "XFCE", ":0", Kind::x11, Compositor::other, "XFCE", false},
        {nullptr, nullptr, nullptr, nullptr, Kind::none, Compositor::unknown, "an unknown desktop", false},
        {"tty", nullptr, nullptr, "", Kind::none, Compositor::unknown, "an unknown desktop", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type ? c.type : "-") + " " + (c.wayland ? c.wayland : "-") + " " +
                     (c.desktop ? c.desktop : "-") + " " + (c.display ? c.display : "-"));
        const DesktopSession session = DesktopSession::from(c.type, c.wayland, c.desktop, c.display);
        EXPECT_EQ(session.kind, c.kind);
        EXPECT_EQ(session.compositor, c.compositor);
        EXPECT_EQ(session.compositorName(), c.name);
        EXPECT_EQ(session.lacksXWayland(), c.lacksXWayland);
    }
}
