// SPDX-License-Identifier: MIT
#pragma once

#include "windows/WindowEntry.h"

#include <functional>
#include <map>
#include <vector>

namespace pelmora {

// What the window catalogue reads of the desktop: the applications a person switches between,
// their windows as accessibility reads them, the display server's front-to-back list, and the
// changes of the application in front. The desktop's implementation goes through AX, the
// running applications and the window manager's hints; tests give fixture lists. Main thread.
class WindowSource {
public:
    struct App {
        std::int32_t pid = 0;
        std::string name; // empty when it has none
        std::optional<std::string> path;
        std::optional<std::string> bundleID;
        bool hidden = false;
    };
    // One window as read off accessibility.
    struct Raw {
        std::int32_t pid = 0;
        std::optional<std::uint32_t> id;
        std::string title;
        std::optional<Rect> frame;
        bool minimized = false;
        std::shared_ptr<AXBox> box;
    };
    // One window of the display server's list: its number, owner, bounds (top-left convention)
    // and layer (0 for ordinary windows, more for panels and docks above them).
    struct ServerWindow {
        std::uint32_t number = 0;
        std::int32_t pid = 0;
        Rect bounds;
        int layer = 0;
    };

    virtual ~WindowSource() = default;
    // Running, regular, not this program, in the system's order.
    virtual std::vector<App> regularApps() = 0;
    virtual std::optional<std::int32_t> frontPid() = 0;
    virtual std::int32_t ownPid() = 0;
    // Every standard window (no subrole, standard or dialog) of each app, in its own order,
    // windows smaller than 40 x 30 left out; an app that does not answer gets an empty list.
    virtual std::map<std::int32_t, std::vector<Raw>> collect(const std::vector<std::int32_t>& pids) = 0;
    // The on-screen windows front to back; none when the list cannot be read.
    virtual std::optional<std::vector<ServerWindow>> serverList() = 0;
    // Calls back with the new front application's pid after each activation, until the source goes.
    virtual void followActivations(std::function<void(std::int32_t pid)> onActivate) = 0;
};

} // namespace pelmora
