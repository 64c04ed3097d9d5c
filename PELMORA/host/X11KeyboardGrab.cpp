// SPDX-License-Identifier: MIT
#include "host/X11KeyboardGrab.h"

#include "host/X11KeyMap.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace pelmora {

namespace {

// The flags one modifier key stands for; 0 for other keys.
std::uint64_t flagsOfKey(unsigned long sym) {
    switch (sym) {
    case XK_Shift_L:
    case XK_Shift_R:
        return InputFlags::shift;
    case XK_Control_L:
    case XK_Control_R:
        return InputFlags::control | InputFlags::command;
    case XK_Alt_L:
    case XK_Alt_R:
    case XK_Meta_L:
    case XK_Meta_R:
        return InputFlags::option;
    default:
        return 0;
    }
}

} // namespace

X11KeyboardGrab::X11KeyboardGrab(std::shared_ptr<X11Display> display) : m_display(std::move(display)) {
    m_display->addSink([this](XEvent& event) { onEvent(event); });
}

X11KeyboardGrab::~X11KeyboardGrab() { release(); }

bool X11KeyboardGrab::grab(Callback callback) {
    if (!m_display->connected())
        return false;
    if (m_callback) {
        m_callback = std::move(callback);
        return true;
    }
    Display* d = m_display->display();
    // A held key then arrives once: its repeats come as presses without releases, dropped below.
    Bool supported = False;
    XkbSetDetectableAutoRepeat(d, True, &supported);
    const int status = XGrabKeyboard(d, m_display->root(), False, GrabModeAsync, GrabModeAsync, CurrentTime);
    XSync(d, False);
    if (status != GrabSuccess)
        return false;
    m_callback = std::move(callback);
    m_down.clear();
    m_flags = modifierFlags();
    return true;
}

void X11KeyboardGrab::release() {
    if (!m_callback)
        return;
    m_callback = nullptr;
    m_down.clear();
    if (!m_display->connected())
        return;
    XUngrabKeyboard(m_display->display(), CurrentTime);
    XFlush(m_display->display());
}

std::uint64_t X11KeyboardGrab::modifierFlags() {
    if (!m_display->connected())
        return 0;
    ::Window r = 0, c = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned int state = 0;
    if (!XQueryPointer(m_display->display(), m_display->root(), &r, &c, &rx, &ry, &wx, &wy, &state))
        return 0;
    return X11KeyMap::flagsFromState(state);
}

void X11KeyboardGrab::onEvent(XEvent& xe) {
    if (!m_callback || (xe.type != KeyPress && xe.type != KeyRelease))
        return;
    const bool press = xe.type == KeyPress;
    const unsigned int keycode = xe.xkey.keycode;
    if (press && !m_down.insert(keycode).second)
        return; // a repeat of a held key
    if (!press)
        m_down.erase(keycode);
    const unsigned long sym = XkbKeycodeToKeysym(m_display->display(), static_cast<KeyCode>(keycode), 0, 0);
    // The event's state is the one before it: a modifier key's own change is added here.
    std::uint64_t flags = X11KeyMap::flagsFromState(xe.xkey.state);
    const std::uint64_t own = flagsOfKey(sym);
    flags = press ? (flags | own) : (flags & ~own);
    InputEvent e;
    using namespace InputEventType;
    e.type = X11KeyMap::isModifier(sym) ? flagsChanged : (press ? keyDown : keyUp);
    e.keyCode = X11KeyMap::keyCode(sym).value_or(0xFFFF);
    e.flags = flags;
    const Point origin = m_display->primaryOrigin();
    e.location = Point{xe.xkey.x_root - origin.x, xe.xkey.y_root - origin.y};
    Callback callback = m_callback; // may release the grab
    callback(e.type, e);
}

} // namespace pelmora
