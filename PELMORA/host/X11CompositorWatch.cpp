// SPDX-License-Identifier: MIT
#include "host/X11CompositorWatch.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include <string>

namespace pelmora {

X11CompositorWatch::X11CompositorWatch(std::shared_ptr<X11Display> display) : m_display(std::move(display)) {
    if (!m_display || !m_display->connected())
        return;
    Display* d = m_display->display();
    m_selection = m_display->atom(("_NET_WM_CM_S" + std::to_string(DefaultScreen(d))).c_str());
    int error = 0;
    if (XFixesQueryExtension(d, &m_fixesEvent, &error)) {
        XFixesSelectSelectionInput(d, m_display->root(), m_selection,
                                   XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
                                       XFixesSelectionClientCloseNotifyMask);
        m_display->addSink([this](XEvent& event) {
            if (event.type != m_fixesEvent + XFixesSelectionNotify)
                return;
            const auto& notify = reinterpret_cast<const XFixesSelectionNotifyEvent&>(event);
            if (notify.selection == m_selection)
                read();
        });
    } else {
        m_fixesEvent = -1;
    }
    // Asked after the watch is in place, so a compositor starting in between is not missed.
    m_active = XGetSelectionOwner(d, m_selection) != None;
    XFlush(d);
}

void X11CompositorWatch::read() {
    if (!m_display->connected())
        return;
    // The owner is asked again rather than taken from the event: a stop followed at once by a
    // start leaves both events queued, and only the last answer counts.
    const bool now = XGetSelectionOwner(m_display->display(), m_selection) != None;
    if (now == m_active)
        return;
    m_active = now;
    if (onChange)
        onChange(now);
}

} // namespace pelmora
