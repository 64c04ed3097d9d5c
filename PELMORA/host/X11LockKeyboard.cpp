// SPDX-License-Identifier: MIT
#include "host/X11LockKeyboard.h"

#include "host/SessionAccess.h"
#include "host/X11KeyMap.h"

#include <X11/Xlib.h>
#include <X11/extensions/XRes.h>
#include <X11/extensions/dpms.h>


namespace pelmora {

namespace {

// Virtual key codes of the keys the lock screen needs.
constexpr std::uint32_t keyA = 0;
constexpr std::uint32_t keyReturn = 36;
constexpr std::uint32_t keyDelete = 51;

// The focus window may go between the two requests; the error that brings must not end the
// program.
int g_focusError = 0;
int noteError(Display*, XErrorEvent*) {
    g_focusError = 1;
    return 0;
}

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

std::optional<std::int32_t> X11LockKeyboard::focusProcess() {
    if (!m_display)
        return std::nullopt;
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XResQueryExtension(m_display, &event, &error) || !XResQueryVersion(m_display, &major, &minor) ||
        (major < 1 || (major == 1 && minor < 2)))
        return std::nullopt;
    Window focus = None;
    int revert = 0;
    XGetInputFocus(m_display, &focus, &revert);
    if (focus == None || focus == PointerRoot || focus == DefaultRootWindow(m_display))
        return std::nullopt;
    XSync(m_display, False);
    const auto previous = XSetErrorHandler(noteError);
    g_focusError = 0;
    std::optional<std::int32_t> pid;
    XResClientIdSpec spec{focus, XRES_CLIENT_ID_PID_MASK};
    long count = 0;
    XResClientIdValue* values = nullptr;
    if (XResQueryClientIds(m_display, 1, &spec, &count, &values) == Success) {
        for (long i = 0; i < count; ++i)
            if (XResGetClientIdType(&values[i]) == XRES_CLIENT_ID_PID)
                if (const pid_t found = XResGetClientPid(&values[i]); found > 0)
                    pid = std::int32_t(found);
        XResClientIdsDestroy(count, values);
    }
    XSync(m_display, False);
    XSetErrorHandler(previous);
    if (g_focusError)
        return std::nullopt;
    return pid;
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
