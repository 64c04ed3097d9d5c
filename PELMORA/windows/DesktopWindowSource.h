// SPDX-License-Identifier: MIT
#pragma once

#include "host/DesktopEntries.h"
#include "host/X11Display.h"
#include "windows/WindowSource.h"

#include <OstrelMac/MacSystem.h>

#include <memory>

namespace pelmora {

// The catalogue's reads on this desktop: the running applications and their windows through
// the platform services (RunningApps, AX), whether an application is hidden or in front and its
// desktop entry id from the session's workspace, and the front-to-back list from the window
// manager's _NET_CLIENT_LIST_STACKING on a connection of its own. Minimised windows are off
// screen; docks, panels and other kinds of windows lie above the ordinary ones; the desktop
// window is left out. An application's path is its desktop entry file, which starts it again.
// Without a display every list is empty.
class DesktopWindowSource final : public WindowSource {
public:
    explicit DesktopWindowSource(std::shared_ptr<X11Display> display = X11Display::open());
    ~DesktopWindowSource() override;

    std::vector<App> regularApps() override;
    std::optional<std::int32_t> frontPid() override;
    std::int32_t ownPid() override;
    std::map<std::int32_t, std::vector<Raw>> collect(const std::vector<std::int32_t>& pids) override;
    std::optional<std::vector<ServerWindow>> serverList() override;
    void followActivations(std::function<void(std::int32_t pid)> onActivate) override;

private:
    std::shared_ptr<X11Display> m_display;
    std::shared_ptr<ostrel::Workspace> m_workspace;
    DesktopEntries m_entries{DesktopEntries::dataDirsFromEnvironment(), DesktopEntries::languageFromEnvironment()};
    std::uint64_t m_observer = 0;
    bool m_observing = false;
};

} // namespace pelmora
