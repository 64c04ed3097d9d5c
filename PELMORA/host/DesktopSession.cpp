// SPDX-License-Identifier: MIT
#include "host/DesktopSession.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <sstream>
#include <vector>

namespace pelmora {

namespace {

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// $XDG_CURRENT_DESKTOP is a colon-separated list, most specific first ("ubuntu:GNOME").
std::vector<std::string> names(const std::string& desktop) {
    std::vector<std::string> found;
    std::stringstream in(desktop);
    for (std::string name; std::getline(in, name, ':');)
        if (!name.empty())
            found.push_back(lower(name));
    return found;
}

} // namespace

DesktopSession DesktopSession::from(const char* sessionType, const char* waylandDisplay, const char* currentDesktop,
                                    const char* display) {
    DesktopSession session;
    const std::string type = sessionType ? lower(sessionType) : std::string();
    if (type == "wayland" || (waylandDisplay && *waylandDisplay))
        session.kind = Kind::wayland;
    else if (type == "x11" || (display && *display))
        session.kind = Kind::x11;
    session.desktop = currentDesktop ? currentDesktop : "";
    session.display = display ? display : "";
    const std::vector<std::string> list = names(session.desktop);
    const auto has = [&list](std::initializer_list<const char*> wanted) {
        return std::any_of(list.begin(), list.end(), [&wanted](const std::string& name) {
            return std::any_of(wanted.begin(), wanted.end(), [&name](const char* w) { return name == w; });
        });
    };
    if (list.empty())
        session.compositor = Compositor::unknown;
    else if (has({"gnome", "gnome-classic", "gnome-flashback"}))
        session.compositor = Compositor::gnome;
    else if (has({"kde", "plasma"}))
        session.compositor = Compositor::kde;
    else if (has({"sway", "river", "wayfire", "labwc", "dwl", "wlroots"}))
        session.compositor = Compositor::wlroots;
    else
        session.compositor = Compositor::other;
    return session;
}

DesktopSession DesktopSession::current() {
    return from(std::getenv("XDG_SESSION_TYPE"), std::getenv("WAYLAND_DISPLAY"), std::getenv("XDG_CURRENT_DESKTOP"),
                std::getenv("DISPLAY"));
}

std::string DesktopSession::compositorName() const {
    switch (compositor) {
    case Compositor::gnome:
        return "GNOME";
    case Compositor::kde:
        return "KDE Plasma";
    case Compositor::wlroots: {
        const std::vector<std::string> list = names(desktop);
        return (list.empty() ? std::string("a compositor") : desktop.substr(0, desktop.find(':'))) + " (wlroots)";
    }
    case Compositor::other:
        return desktop.substr(0, desktop.find(':'));
    case Compositor::unknown:
        break;
    }
    return "an unknown desktop";
}

} // namespace pelmora
