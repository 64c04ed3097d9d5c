// SPDX-License-Identifier: MIT
#include "windows/DesktopWindowSource.h"

#include "platform/AX.h"
#include "platform/PlatformHosts.h"
#include "platform/RunningApps.h"

#include <algorithm>

namespace pelmora {

DesktopWindowSource::DesktopWindowSource(std::shared_ptr<X11Display> display)
    : m_display(std::move(display)), m_workspace(platformHosts().workspace) {}

DesktopWindowSource::~DesktopWindowSource() {
    if (m_observing && m_workspace)
        m_workspace->removeObserver(m_observer);
}

std::vector<WindowSource::App> DesktopWindowSource::regularApps() {
    std::vector<ostrel::Workspace::Application> known;
    if (m_workspace)
        known = m_workspace->runningApplications();
    std::vector<App> out;
    m_entries.refresh();
    for (const RunningApp& running : RunningApps::regular()) {
        App app;
        app.pid = running.pid;
        app.name = running.name;
        auto k = std::find_if(known.begin(), known.end(), [&](const auto& a) { return a.pid == running.pid; });
        if (k != known.end()) {
            app.bundleID = k->bundleID;
            app.hidden = k->hidden;
            if (k->name && !k->name->empty())
                app.name = *k->name;
        }
        // The workspace's identifier is the entry's id when it found one.
        if (app.bundleID)
            if (auto entry = m_entries.match(*app.bundleID, *app.bundleID, running.executablePath))
                app.path = entry->path.string();
        out.push_back(std::move(app));
    }
    return out;
}

std::optional<std::int32_t> DesktopWindowSource::frontPid() {
    if (!m_workspace)
        return std::nullopt;
    for (const auto& app : m_workspace->runningApplications())
        if (app.active)
            return app.pid;
    return std::nullopt;
}

std::int32_t DesktopWindowSource::ownPid() { return platformHosts().apps->ownPid(); }

std::map<std::int32_t, std::vector<WindowSource::Raw>> DesktopWindowSource::collect(const std::vector<std::int32_t>& pids) {
    std::map<std::int32_t, std::vector<Raw>> out;
    for (std::int32_t pid : pids) {
        std::vector<Raw>& list = out[pid];
        // An application that cannot be read lists no windows.
        for (const AXElement& element : AX::windowList(pid).value_or(std::vector<AXElement>{})) {
            if (!AX::isStandardWindow(element))
                continue;
            Raw raw;
            raw.pid = pid;
            raw.frame = AX::frame(element);
            if (raw.frame && (raw.frame->size.width < 40 || raw.frame->size.height < 30))
                continue;
            raw.id = AX::windowID(element);
            if (raw.id == 0u)
                raw.id.reset();
            raw.title = AX::title(element).value_or("");
            raw.minimized = AX::boolean(element, "AXMinimized").value_or(false);
            raw.box = std::make_shared<AXBox>(element);
            list.push_back(std::move(raw));
        }
    }
    return out;
}

std::optional<std::vector<WindowSource::ServerWindow>> DesktopWindowSource::serverList() {
    if (!m_display->connected())
        return std::nullopt;
    const unsigned long desktop = m_display->atom("_NET_WM_WINDOW_TYPE_DESKTOP");
    const unsigned long normal = m_display->atom("_NET_WM_WINDOW_TYPE_NORMAL");
    const unsigned long dialog = m_display->atom("_NET_WM_WINDOW_TYPE_DIALOG");
    const Point origin = m_display->primaryOrigin();
    std::vector<ServerWindow> out;
    auto stacking = m_display->clientList(true); // bottom to top
    for (auto it = stacking.rbegin(); it != stacking.rend(); ++it) {
        const X11Display::Window w = *it;
        // A window that went away meanwhile has no frame and is passed over.
        const auto frame = m_display->frame(w);
        if (!frame || m_display->isMinimized(w))
            continue;
        const auto types = m_display->atomList(w, "_NET_WM_WINDOW_TYPE");
        const unsigned long type = types.empty() ? normal : types.front();
        if (type == desktop)
            continue;
        ServerWindow s;
        s.number = static_cast<std::uint32_t>(w);
        s.pid = m_display->windowPid(w).value_or(0);
        s.bounds = Rect(frame->origin.x - origin.x, frame->origin.y - origin.y, frame->size.width, frame->size.height);
        s.layer = type == normal || type == dialog ? 0 : 1;
        out.push_back(s);
    }
    return out;
}

void DesktopWindowSource::followActivations(std::function<void(std::int32_t pid)> onActivate) {
    if (!m_workspace || m_observing)
        return;
    m_observing = true;
    std::weak_ptr<ostrel::Workspace> weak = m_workspace;
    m_observer = m_workspace->addObserver([weak, onActivate](ostrel::Workspace::Change change) {
        if (change != ostrel::Workspace::Change::activated)
            return;
        auto workspace = weak.lock();
        if (!workspace)
            return;
        for (const auto& app : workspace->runningApplications())
            if (app.active) {
                onActivate(app.pid);
                return;
            }
    });
}

} // namespace pelmora
