// SPDX-License-Identifier: MIT
#include "host/X11Workspace.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>

namespace pelmora {

namespace {

// The two halves of a window's WM_CLASS: the instance and the class name.
std::pair<std::string, std::string> workspaceWindowClass(X11Display& display, X11Display::Window w) {
    std::pair<std::string, std::string> names;
    display.checked([&] {
        XClassHint hint{nullptr, nullptr};
        if (XGetClassHint(display.display(), w, &hint)) {
            if (hint.res_name)
                names.first = hint.res_name;
            if (hint.res_class)
                names.second = hint.res_class;
        }
        if (hint.res_name)
            XFree(hint.res_name);
        if (hint.res_class)
            XFree(hint.res_class);
    });
    return names;
}

std::set<std::int32_t> workspacePids(const std::vector<ostrel::Workspace::Application>& list) {
    std::set<std::int32_t> pids;
    for (const auto& app : list)
        pids.insert(app.pid);
    return pids;
}

std::optional<std::int32_t> workspaceFront(const std::vector<ostrel::Workspace::Application>& list) {
    for (const auto& app : list)
        if (app.active)
            return app.pid;
    return std::nullopt;
}

} // namespace

X11Workspace::X11Workspace(std::shared_ptr<X11Display> display, DesktopEntries entries, base::SystemReader proc)
    : m_display(std::move(display)), m_entries(std::move(entries)), m_proc(std::move(proc)) {}

std::shared_ptr<X11Workspace> X11Workspace::make(std::shared_ptr<X11Display> display, DesktopEntries entries,
                                                 base::SystemReader proc) {
    std::shared_ptr<X11Workspace> workspace(new X11Workspace(std::move(display), std::move(entries), std::move(proc)));
    workspace->follow();
    workspace->m_applications = workspace->read();
    return workspace;
}

void X11Workspace::follow() {
    if (!m_display->connected())
        return;
    m_clientListAtom = m_display->atom("_NET_CLIENT_LIST");
    m_activeAtom = m_display->atom("_NET_ACTIVE_WINDOW");
    m_stateAtom = m_display->atom("_NET_WM_STATE");
    m_classAtom = XA_WM_CLASS;
    Display* d = m_display->display();
    XWindowAttributes attributes;
    if (XGetWindowAttributes(d, m_display->root(), &attributes))
        XSelectInput(d, m_display->root(), attributes.your_event_mask | PropertyChangeMask);
    XFlush(d);
    // Held weakly: the connection may outlive the workspace.
    std::weak_ptr<X11Workspace> weak = weak_from_this();
    m_display->addSink([weak](XEvent& event) {
        if (auto self = weak.lock())
            self->onEvent(event);
    });
}

void X11Workspace::onEvent(XEvent& event) {
    if (event.type != PropertyNotify)
        return;
    const X11Display::Window w = event.xproperty.window;
    const unsigned long atom = event.xproperty.atom;
    const bool root = w == m_display->root() && (atom == m_clientListAtom || atom == m_activeAtom);
    const bool client = m_watched.contains(w) && (atom == m_stateAtom || atom == m_classAtom);
    if (root || client)
        refresh();
}

std::vector<ostrel::Workspace::Application> X11Workspace::read() {
    std::vector<Application> out;
    if (!m_display->connected())
        return out;
    m_entries.refresh();
    const unsigned long skip = m_display->atom("_NET_WM_STATE_SKIP_TASKBAR");
    const unsigned long minimised = m_display->atom("_NET_WM_STATE_HIDDEN");
    const auto activeWindow = m_display->activeWindow();
    const std::optional<std::int32_t> front = activeWindow ? m_display->windowPid(*activeWindow) : std::nullopt;
    Display* d = m_display->display();
    std::set<X11Display::Window> watched;
    for (X11Display::Window w : m_display->clientList()) {
        // A client's state and class changes reach us from now on.
        if (!m_watched.contains(w))
            m_display->checked([&] {
                XWindowAttributes attributes;
                if (XGetWindowAttributes(d, w, &attributes))
                    XSelectInput(d, w, attributes.your_event_mask | PropertyChangeMask);
            });
        watched.insert(w);
        const auto pid = m_display->windowPid(w);
        if (!pid)
            continue;
        const auto state = m_display->atomList(w, "_NET_WM_STATE");
        const bool inTaskBar = std::find(state.begin(), state.end(), skip) == state.end();
        const bool hidden = std::find(state.begin(), state.end(), minimised) != state.end();
        auto known = std::find_if(out.begin(), out.end(), [&](const Application& a) { return a.pid == *pid; });
        if (known != out.end()) {
            known->regular = known->regular || inTaskBar;
            known->hidden = known->hidden && hidden;
            continue;
        }
        const auto [instance, className] = workspaceWindowClass(*m_display, w);
        const auto process = m_proc.process(*pid);
        const auto entry = m_entries.match(instance, className, process ? process->executablePath : std::string());
        Application app;
        app.pid = *pid;
        if (entry && !entry->name.empty())
            app.name = entry->name;
        else if (!className.empty())
            app.name = className;
        else if (process && !process->name.empty())
            app.name = process->name;
        if (entry)
            app.bundleID = entry->id;
        app.active = front == *pid;
        app.hidden = hidden;
        app.regular = inTaskBar;
        out.push_back(std::move(app));
    }
    m_watched = std::move(watched);
    return out;
}

void X11Workspace::refresh() {
    std::vector<Application> fresh = read();
    std::vector<Change> changes;
    std::vector<Observer> observers;
    {
        std::lock_guard lock(m_mutex);
        const std::set<std::int32_t> before = workspacePids(m_applications), after = workspacePids(fresh);
        if (std::any_of(after.begin(), after.end(), [&](std::int32_t pid) { return !before.contains(pid); }))
            changes.push_back(Change::launched);
        if (std::any_of(before.begin(), before.end(), [&](std::int32_t pid) { return !after.contains(pid); }))
            changes.push_back(Change::terminated);
        const auto front = workspaceFront(fresh);
        if (front && front != workspaceFront(m_applications))
            changes.push_back(Change::activated);
        m_applications = std::move(fresh);
        for (const auto& [token, observer] : m_observers)
            observers.push_back(observer);
    }
    for (Change change : changes)
        for (const Observer& observer : observers)
            observer(change);
}

std::vector<ostrel::Workspace::Application> X11Workspace::runningApplications() {
    std::lock_guard lock(m_mutex);
    return m_applications;
}

std::uint64_t X11Workspace::addObserver(Observer observer) {
    std::lock_guard lock(m_mutex);
    const std::uint64_t token = ++m_next;
    m_observers.emplace(token, std::move(observer));
    return token;
}

void X11Workspace::removeObserver(std::uint64_t token) {
    std::lock_guard lock(m_mutex);
    m_observers.erase(token);
}

} // namespace pelmora
