// SPDX-License-Identifier: MIT
#include "host/X11LockKeyboard.h"

#include "host/SessionAccess.h"
#include "host/X11KeyMap.h"

#include <X11/Xlib.h>
#include <X11/extensions/dpms.h>


namespace pelmora {

namespace {

// Virtual key codes of the keys the lock screen needs.
constexpr std::uint32_t keyA = 0;
constexpr std::uint32_t keyReturn = 36;
constexpr std::uint32_t keyDelete = 51;

} // namespace

X11LockKeyboard::X11LockKeyboard(const char* displayName) {
    if (SessionAccess::waylandSession())
        return; // an X server of Wayland's sees neither the locker nor its keyboard
    m_display = XOpenDisplay(displayName);
}

X11LockKeyboard::~X11LockKeyboard() {
    settle();
    if (m_display)
        XCloseDisplay(m_display);
}

void X11LockKeyboard::settle() {
    if (!m_lent.keys.empty())
        X11KeyMap::giveBack(m_display, m_lent);
}

LockKeyboard::Holder X11LockKeyboard::holder() {
    if (!m_display)
        return Holder::unknown;
    const int result = XGrabKeyboard(m_display, DefaultRootWindow(m_display), False, GrabModeAsync,
                                     GrabModeAsync, CurrentTime);
    if (result == GrabSuccess) {
        XUngrabKeyboard(m_display, CurrentTime);
        XSync(m_display, False);
        return Holder::none;
    }
    if (result == AlreadyGrabbed)
        return Holder::other;
    return Holder::unknown; // frozen, not viewable, or the time was off: nothing to rely on
}

void X11LockKeyboard::wake() {
    if (!m_display)
        return;
    XResetScreenSaver(m_display);
    int event = 0, error = 0;
    if (DPMSQueryExtension(m_display, &event, &error) && DPMSCapable(m_display))
        DPMSForceLevel(m_display, DPMSModeOn);
    XFlush(m_display);
}

bool X11LockKeyboard::clearField() {
    return m_display && X11KeyMap::pressKey(m_display, keyA, true) &&
           X11KeyMap::pressKey(m_display, keyDelete, false);
}

bool X11LockKeyboard::typeText(std::u16string_view text) {
    if (!m_display)
        return false;
    bool sent = true;
    for (std::size_t i = 0; i < text.size() && sent; ++i) {
        char32_t c = text[i];
        if (c >= 0xd800 && c < 0xdc00 && i + 1 < text.size() && text[i + 1] >= 0xdc00 &&
            text[i + 1] < 0xe000) {
            c = 0x10000 + ((c - 0xd800) << 10) + (text[i + 1] - 0xdc00);
            ++i;
        }
        sent = X11KeyMap::typeCharacter(m_display, c, m_lent);
    }
    return sent;
}

bool X11LockKeyboard::pressReturn() {
    return m_display && X11KeyMap::pressKey(m_display, keyReturn, false);
}

} // namespace pelmora
