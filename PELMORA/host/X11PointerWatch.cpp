// SPDX-License-Identifier: MIT
#include "host/X11PointerWatch.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/Xfixes.h>

#include <cstdio>

namespace pelmora {

X11PointerWatch::X11PointerWatch(std::shared_ptr<X11Display> display)
    : m_display(std::move(display)), m_screens(m_display) {
    if (!m_display->connected())
        return;
    Display* d = m_display->display();
    int event = 0, error = 0, major = 2, minor = 2;
    if (XQueryExtension(d, "XInputExtension", &m_opcode, &event, &error) && XIQueryVersion(d, &major, &minor) == Success &&
        (major > 2 || (major == 2 && minor >= 2))) {
    } else {
        m_opcode = -1;
        std::fprintf(stderr, "PELMORA: the X server has no XInput 2.2; the island will not follow the pointer\n");
    }
    int fixesError = 0;
    if (XFixesQueryExtension(d, &m_fixesEvent, &fixesError)) {
        XFixesSelectSelectionInput(d, m_display->root(), m_display->atom("XdndSelection"),
                                   XFixesSetSelectionOwnerNotifyMask);
    } else {
        m_fixesEvent = -1;
        std::fprintf(stderr, "PELMORA: the X server has no XFixes; drags will not open the island\n");
    }
    m_desktopAtom = m_display->atom("_NET_CURRENT_DESKTOP");
    m_clientsAtom = m_display->atom("_NET_CLIENT_LIST");
    m_stackingAtom = m_display->atom("_NET_CLIENT_LIST_STACKING");
    XWindowAttributes attributes;
    // Restacked top-level windows tell through the root's substructure, for window managers
    // that keep no stacking list.
    if (XGetWindowAttributes(d, m_display->root(), &attributes))
        XSelectInput(d, m_display->root(), attributes.your_event_mask | PropertyChangeMask | SubstructureNotifyMask);
    m_display->addSink([this](XEvent& e) { onEvent(e); });
    XFlush(d);
}

X11PointerWatch::~X11PointerWatch() { stopMonitoring(); }

std::optional<Point> X11PointerWatch::location() { return m_screens.pointer(); }

bool X11PointerWatch::leftButtonDown() {
    if (!m_display->connected())
        return false;
    ::Window r = 0, c = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned int state = 0;
    if (!XQueryPointer(m_display->display(), m_display->root(), &r, &c, &rx, &ry, &wx, &wy, &state))
        return m_left;
    return (state & Button1Mask) != 0;
}

void X11PointerWatch::select(bool on) {
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    if (on) {
        XISetMask(bits, XI_RawButtonPress);
        XISetMask(bits, XI_RawButtonRelease);
        XISetMask(bits, XI_RawMotion);
    }
    XIEventMask mask;
    mask.deviceid = XIAllMasterDevices;
    mask.mask_len = sizeof bits;
    mask.mask = bits;
    XISelectEvents(m_display->display(), m_display->root(), &mask, 1);
    XFlush(m_display->display());
}

bool X11PointerWatch::monitor(Sink sink) {
    if (!m_display->connected() || m_opcode < 0)
        return false;
    m_sink = std::move(sink);
    m_left = leftButtonDown();
    select(true);
    return true;
}

void X11PointerWatch::stopMonitoring() {
    if (!m_sink)
        return;
    m_sink = nullptr;
    if (m_display->connected())
        select(false);
}

void X11PointerWatch::onEvent(XEvent& xe) {
    if (m_fixesEvent >= 0 && xe.type == m_fixesEvent + XFixesSelectionNotify) {
        const auto& notify = reinterpret_cast<const XFixesSelectionNotifyEvent&>(xe);
        if (notify.subtype == XFixesSetSelectionOwnerNotify && notify.owner != 0)
            ++m_dragCount;
        return;
    }
    if (xe.type == PropertyNotify) {
        if (xe.xproperty.atom == m_desktopAtom && onDesktopChange)
            onDesktopChange();
        else if (xe.xproperty.atom == m_clientsAtom && onWindowsChange)
            onWindowsChange();
        else if (xe.xproperty.atom == m_stackingAtom && onStackingChange)
            onStackingChange();
        return;
    }
    if (xe.type == ConfigureNotify || xe.type == MapNotify) {
        if (onStackingChange)
            onStackingChange();
        return;
    }
    if (xe.type != GenericEvent || xe.xcookie.extension != m_opcode || !m_sink)
        return;
    Display* d = m_display->display();
    if (!XGetEventData(d, &xe.xcookie))
        return;
    const int evtype = xe.xcookie.evtype;
    const auto* raw = static_cast<const XIRawEvent*>(xe.xcookie.data);
    std::optional<Event> event;
    if ((evtype == XI_RawButtonPress || evtype == XI_RawButtonRelease) && raw->detail == 1) {
        m_left = evtype == XI_RawButtonPress;
        event = m_left ? Event::leftDown : Event::leftUp;
    } else if (evtype == XI_RawMotion) {
        event = m_left ? Event::leftDragged : Event::moved;
    }
    XFreeEventData(d, &xe.xcookie);
    if (!event)
        return;
    Sink sink = m_sink; // the sink may stop the monitoring
    sink(*event);
}

} // namespace pelmora
