// SPDX-License-Identifier: MIT
#include "host/X11ModifierDrag.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace pelmora {

namespace {

constexpr unsigned int kButtons[] = {Button1, Button3};
constexpr unsigned int kEventMask = ButtonPressMask | ButtonReleaseMask | ButtonMotionMask;

// The modifier bit a key is mapped to; 0 when it is on none.
unsigned int maskOf(Display* d, KeySym sym) {
    unsigned int mask = 0;
    XModifierKeymap* map = XGetModifierMapping(d);
    if (!map)
        return 0;
    const KeyCode code = XKeysymToKeycode(d, sym);
    for (int mod = 0; mod < 8 && code; ++mod)
        for (int k = 0; k < map->max_keypermod; ++k)
            if (map->modifiermap[mod * map->max_keypermod + k] == code)
                mask = 1u << mod;
    XFreeModifiermap(map);
    return mask;
}

} // namespace

X11ModifierDrag::X11ModifierDrag(std::shared_ptr<X11Display> display)
    : m_display(std::move(display)), m_self(std::make_shared<X11ModifierDrag*>(this)) {}

X11ModifierDrag::~X11ModifierDrag() {
    hold(false);
    *m_self = nullptr;
}

unsigned int X11ModifierDrag::numLockMask() { return maskOf(m_display->display(), XK_Num_Lock); }

bool X11ModifierDrag::hold(bool on, Handler handler) {
    if (on)
        m_handler = std::move(handler);
    if (on == m_held)
        return true;
    if (!m_display->connected())
        return !on;
    Display* d = m_display->display();
    const unsigned int super = maskOf(d, XK_Super_L) ? maskOf(d, XK_Super_L) : Mod4Mask;
    const unsigned int numLock = numLockMask();
    const unsigned int base = ControlMask | super;
    if (!on) {
        for (unsigned int button : kButtons)
            for (unsigned int extra : {0u, unsigned(LockMask), numLock, numLock | LockMask})
                XUngrabButton(d, button, base | extra, m_display->root());
        XFlush(d);
        m_held = false;
        m_active = false;
        m_handler = nullptr;
        return true;
    }
    if (!m_sinkAdded) {
        m_sinkAdded = true;
        // The connection may outlive this object and has no way to drop a sink.
        std::weak_ptr<X11ModifierDrag*> self = m_self;
        m_display->addSink([self](XEvent& e) {
            if (auto p = self.lock(); p && *p)
                (*p)->onEvent(e);
        });
    }
    // Synchronous: the pointer waits for each press's answer, so a declined press can be
    // handed on to its window.
    m_held = m_display->checked([&] {
        for (unsigned int button : kButtons)
            for (unsigned int extra : {0u, unsigned(LockMask), numLock, numLock | LockMask})
                XGrabButton(d, button, base | extra, m_display->root(), False, kEventMask, GrabModeSync, GrabModeAsync,
                            None, None);
    });
    if (!m_held) {
        for (unsigned int button : kButtons)
            for (unsigned int extra : {0u, unsigned(LockMask), numLock, numLock | LockMask})
                XUngrabButton(d, button, base | extra, m_display->root());
        XFlush(d);
        m_handler = nullptr;
    }
    return m_held;
}

void X11ModifierDrag::onEvent(XEvent& e) {
    if (e.type != ButtonPress && e.type != ButtonRelease && e.type != MotionNotify)
        return;
    Display* d = m_display->display();
    const Point origin = m_display->primaryOrigin();
    InputEvent event;
    event.flags = InputFlags::control | InputFlags::command;
    event.userData = mark;
    if (e.type == MotionNotify) {
        if (!m_active)
            return;
        event.type = m_button == Button1 ? InputEventType::leftMouseDragged : InputEventType::rightMouseDragged;
        event.button = m_button == Button1 ? 0 : 1;
        event.location = Point{double(e.xmotion.x_root) - origin.x, double(e.xmotion.y_root) - origin.y};
        if (m_handler)
            m_handler(event.type, event);
        return;
    }
    const unsigned int button = e.xbutton.button;
    if (button != Button1 && button != Button3)
        return;
    const bool left = button == Button1;
    event.button = left ? 0 : 1;
    event.location = Point{double(e.xbutton.x_root) - origin.x, double(e.xbutton.y_root) - origin.y};
    if (e.type == ButtonPress) {
        event.type = left ? InputEventType::leftMouseDown : InputEventType::rightMouseDown;
        const bool taken = !m_active && m_handler && m_handler(event.type, event);
        if (taken) {
            m_active = true;
            m_button = button;
        }
        XAllowEvents(d, (taken || m_active) ? AsyncPointer : ReplayPointer, e.xbutton.time);
        XFlush(d);
        return;
    }
    if (!m_active || button != m_button)
        return;
    m_active = false;
    event.type = left ? InputEventType::leftMouseUp : InputEventType::rightMouseUp;
    if (m_handler)
        m_handler(event.type, event);
}

} // namespace pelmora
