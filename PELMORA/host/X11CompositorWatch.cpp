// SPDX-License-Identifier: MIT
#include "host/X11CompositorWatch.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include <algorithm>
#include <string>

namespace pelmora {

X11CompositorWatch::X11CompositorWatch(std::shared_ptr<X11Display> display) : m_display(std::move(display)) {
    if (!m_display || !m_display->connected())
        return;
    Display* d = m_display->display();
    m_selection = m_display->atom(("_NET_WM_CM_S" + std::to_string(DefaultScreen(d))).c_str());
    m_blurAtom = m_display->atom("_KDE_NET_WM_BLUR_BEHIND_REGION");
    m_supportedAtom = m_display->atom("_NET_SUPPORTED");
    // The root's properties: the blur's announcement comes and goes with the effect. This
    // connection is the watch's own, so its event mask on the root is too.
    XSelectInput(d, m_display->root(), PropertyChangeMask);
    int error = 0;
    if (XFixesQueryExtension(d, &m_fixesEvent, &error)) {
        XFixesSelectSelectionInput(d, m_display->root(), m_selection,
                                   XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
                                       XFixesSelectionClientCloseNotifyMask);
    } else {
        m_fixesEvent = -1;
    }
    m_display->addSink([this](XEvent& event) {
        if (m_fixesEvent >= 0 && event.type == m_fixesEvent + XFixesSelectionNotify) {
            const auto& notify = reinterpret_cast<const XFixesSelectionNotifyEvent&>(event);
            if (notify.selection == m_selection)
                readOwner();
        } else if (event.type == PropertyNotify && event.xproperty.window == m_display->root() &&
                   (event.xproperty.atom == m_blurAtom || event.xproperty.atom == m_supportedAtom)) {
            const bool wasActive = m_active;
            const bool blurred = blurs();
            m_announced = announcedNow();
            // Made (again) while this compositor runs: it is this one's.
            if (event.xproperty.state == PropertyNewValue)
                m_stale = false;
            tell(wasActive, blurred);
        }
    });
    // Asked after the watch is in place, so a compositor starting in between is not missed. One
    // found running with an announcement made it, as far as can be told.
    m_owner = XGetSelectionOwner(d, m_selection);
    m_active = m_owner != None;
    m_announced = announcedNow();
    XFlush(d);
}

bool X11CompositorWatch::announcedNow() {
    if (!m_display->connected())
        return false;
    Display* d = m_display->display();
    bool found = false;
    m_display->checked([&] {
        int count = 0;
        Atom* properties = XListProperties(d, m_display->root(), &count);
        if (properties) {
            found = std::find(properties, properties + count, Atom(m_blurAtom)) != properties + count;
            XFree(properties);
        }
    });
    if (found)
        return true;
    const auto supported = m_display->atomList(m_display->root(), "_NET_SUPPORTED");
    return std::find(supported.begin(), supported.end(), m_blurAtom) != supported.end();
}

void X11CompositorWatch::readOwner() {
    if (!m_display->connected())
        return;
    const bool wasActive = m_active;
    const bool blurred = blurs();
    // The owner is asked again rather than taken from the event: a stop followed at once by a
    // start leaves both events queued, and only the last answer counts.
    const unsigned long owner = XGetSelectionOwner(m_display->display(), m_selection);
    if (owner != m_owner) {
        m_owner = owner;
        // A new compositor (or none): what was announced belonged to the one before.
        m_announced = announcedNow();
        m_stale = m_announced;
    }
    m_active = owner != None;
    tell(wasActive, blurred);
}

void X11CompositorWatch::askForBlur(unsigned long window, const std::vector<Box>& boxes) {
    if (!m_display->connected() || window == 0)
        return;
    Display* d = m_display->display();
    m_display->checked([&] {
        if (boxes.empty()) {
            XDeleteProperty(d, window, m_blurAtom);
            return;
        }
        std::vector<long> values;
        for (const Box& box : boxes)
            values.insert(values.end(), {long(box.x), long(box.y), long(box.width), long(box.height)});
        XChangeProperty(d, window, m_blurAtom, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(values.data()), int(values.size()));
    });
}

void X11CompositorWatch::tell(bool wasActive, bool blurred) {
    if ((m_active != wasActive || blurs() != blurred) && onChange)
        onChange(m_active);
}

} // namespace pelmora
