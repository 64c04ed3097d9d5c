// SPDX-License-Identifier: MIT
#pragma once

#include "host/DesktopEntries.h"
#include "host/X11Display.h"

#include <Base/SystemReader.h>

#include <OstrelMac/MacSystem.h>

#include <map>
#include <memory>
#include <mutex>
#include <set>

namespace pelmora {

// The running applications of an X11 session for the engine: one per process behind the window
// manager's client windows (_NET_CLIENT_LIST, _NET_WM_PID), in the order their first window was
// mapped, named after the desktop entry their windows' class (WM_CLASS) belongs to, whose id is
// the application's identifier (the key the icons are found by). The application in front owns
// _NET_ACTIVE_WINDOW; one whose windows are all minimised is hidden; one with a window in the
// task bar is regular.
//
// The list is read on the main thread when it is made and again after each change the window
// manager announces on the connection (whoever owns the connection pumps it), and then handed
// out as it stands to any thread. Observers hear of launches, quits and a new application in
// front on the main thread.
class X11Workspace final : public ostrel::Workspace, public std::enable_shared_from_this<X11Workspace> {
public:
    // Main thread.
    static std::shared_ptr<X11Workspace> make(std::shared_ptr<X11Display> display, DesktopEntries entries,
                                              base::SystemReader proc = base::SystemReader());

    // Any thread.
    std::vector<Application> runningApplications() override;
    std::uint64_t addObserver(Observer observer) override;
    void removeObserver(std::uint64_t token) override;

    // Reads the session again and tells the observers what changed. Main thread; the
    // connection's events call it themselves.
    void refresh();

private:
    X11Workspace(std::shared_ptr<X11Display> display, DesktopEntries entries, base::SystemReader proc);
    void follow();
    void onEvent(XEvent& event);
    std::vector<Application> read();

    std::shared_ptr<X11Display> m_display;
    DesktopEntries m_entries;
    base::SystemReader m_proc;
    unsigned long m_clientListAtom = 0, m_activeAtom = 0, m_stateAtom = 0, m_classAtom = 0;
    std::set<X11Display::Window> m_watched; // client windows whose changes reach us

    mutable std::mutex m_mutex;
    std::vector<Application> m_applications;
    std::map<std::uint64_t, Observer> m_observers;
    std::uint64_t m_next = 0;
};

} // namespace pelmora
