// SPDX-License-Identifier: MIT
#include "host/X11AppList.h"

#include <algorithm>

#include <unistd.h>

namespace pelmora {

std::optional<std::string> X11AppList::executablePath(std::int32_t pid) {
    auto info = m_proc.process(pid);
    if (!info || info->executablePath.empty())
        return std::nullopt;
    return info->executablePath;
}

std::int32_t X11AppList::ownPid() { return static_cast<std::int32_t>(::getpid()); }

std::vector<RunningApp> X11AppList::runningApplications() {
    std::vector<RunningApp> out;
    const unsigned long skip = m_display->atom("_NET_WM_STATE_SKIP_TASKBAR");
    for (X11Display::Window w : m_display->clientList()) {
        auto pid = m_display->windowPid(w);
        if (!pid)
            continue;
        const auto state = m_display->atomList(w, "_NET_WM_STATE");
        const bool inTaskBar = std::find(state.begin(), state.end(), skip) == state.end();
        auto known = std::find_if(out.begin(), out.end(), [&](const RunningApp& a) { return a.pid == *pid; });
        if (known != out.end()) {
            known->regular = known->regular || inTaskBar;
            continue;
        }
        const auto info = m_proc.process(*pid);
        RunningApp app;
        app.pid = *pid;
        app.name = info ? info->name : std::string();
        app.executablePath = info ? info->executablePath : std::string();
        app.regular = inTaskBar;
        app.terminated = !info;
        out.push_back(std::move(app));
    }
    return out;
}

} // namespace pelmora
