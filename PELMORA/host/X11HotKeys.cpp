// SPDX-License-Identifier: MIT
#include "host/X11HotKeys.h"

#include "host/X11KeyMap.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace pelmora {

namespace {
constexpr unsigned int kRelevant = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;
}

X11HotKeys::X11HotKeys(std::shared_ptr<X11Display> display) : m_display(std::move(display)) {
    if (!m_display->connected())
        return;
    // A held key then repeats presses only, with no release between them.
    Bool supported = False;
    XkbSetDetectableAutoRepeat(m_display->display(), True, &supported);
    m_display->addSink([this](XEvent& e) { onEvent(e); });
}

X11HotKeys::~X11HotKeys() {
    for (const auto& [ref, grab] : m_grabs)
        ungrab(grab.keycode, grab.state);
    if (m_display->connected())
        XFlush(m_display->display());
}

bool X11HotKeys::installHandler(Handler handler) {
    if (!m_display->connected())
        return false;
    m_handler = std::move(handler);
    return true;
}

unsigned int X11HotKeys::numLockMask() { return X11KeyMap::numLockMask(m_display->display()); }

void X11HotKeys::ungrab(int keycode, unsigned int state) {
    if (!m_display->connected())
        return;
    const unsigned int numLock = numLockMask();
    for (unsigned int extra : {0u, unsigned(LockMask), numLock, numLock | LockMask})
        XUngrabKey(m_display->display(), keycode, state | extra, m_display->root());
}

HotKeyHost::Ref X11HotKeys::registerHotKey(std::uint32_t key, std::uint32_t modifiers, HotKeyId id) {
    if (!m_display->connected())
        return 0;
    auto sym = X11KeyMap::keysym(key);
    if (!sym)
        return 0;
    Display* d = m_display->display();
    const int keycode = XKeysymToKeycode(d, *sym);
    if (keycode == 0)
        return 0;
    const unsigned int state = X11KeyMap::modifierState(modifiers);
    // The same combination twice in this program is refused too: one press, one owner.
    for (const auto& [ref, grab] : m_grabs)
        if (grab.keycode == keycode && grab.state == state)
            return 0;
    const unsigned int numLock = numLockMask();
    const bool ok = m_display->checked([&] {
        for (unsigned int extra : {0u, unsigned(LockMask), numLock, numLock | LockMask})
            XGrabKey(d, keycode, state | extra, m_display->root(), True, GrabModeAsync, GrabModeAsync);
    });
    if (!ok) {
        // Drop the variants that did succeed, so nothing is half registered.
        ungrab(keycode, state);
        XSync(d, False);
        return 0;
    }
    const Ref ref = m_next++;
    m_grabs.emplace(ref, Grab{keycode, state, id});
    return ref;
}

void X11HotKeys::unregisterHotKey(Ref ref) {
    auto it = m_grabs.find(ref);
    if (it == m_grabs.end())
        return;
    ungrab(it->second.keycode, it->second.state);
    m_down.erase(it->second.keycode);
    m_grabs.erase(it);
    if (m_display->connected())
        XFlush(m_display->display());
}

void X11HotKeys::onEvent(XEvent& event) {
    if (event.type != KeyPress && event.type != KeyRelease)
        return;
    const int keycode = static_cast<int>(event.xkey.keycode);
    if (event.type == KeyRelease) {
        // The modifiers may be let go before the key: the release belongs to the held press.
        auto held = m_down.find(keycode);
        if (held == m_down.end())
            return;
        const HotKeyId id = held->second;
        m_down.erase(held);
        if (m_handler)
            m_handler(id, HotKeyEvent::released);
        return;
    }
    const unsigned int state = event.xkey.state & kRelevant;
    for (const auto& [ref, grab] : m_grabs) {
        if (grab.keycode != keycode || grab.state != state)
            continue;
        if (!m_down.emplace(keycode, grab.id).second)
            return;
        const HotKeyId id = grab.id;
        if (m_handler)
            m_handler(id, HotKeyEvent::pressed);
        return;
    }
}

} // namespace pelmora
