// SPDX-License-Identifier: MIT
#pragma once

#include "host/LockKeyboard.h"
#include "host/SessionPresence.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pelmora {

// The probes and typing around the lock screen. Typing is allowed only while logind says the
// session is locked (a screen saver's word on the session bus is not enough: any program of the
// session can take that name), another client holds the keyboard, and the window with the focus
// belongs, by the display server's own account of its connection, to a process other than this
// one (the locker's). When any of these cannot be told, nothing is typed, so the password never
// goes to an unknown window. Every probe asks afresh.
class LockScreen {
public:
    LockScreen(std::shared_ptr<SessionPresence> presence, std::shared_ptr<LockKeyboard> keyboard);

    bool locked() const;
    // Locked, as logind says.
    bool lockedBySystem() const;
    bool passwordFieldIsUp() const;
    // For the log: the session's lock and who holds the keyboard.
    std::string keyboardOwner() const;
    // Seconds since the last keyboard or pointer input; +infinity when unknown.
    double secondsSinceInput() const;
    void wake();
    // Clears the field, types `text` in chunks and presses Return, the lock checked before each
    // chunk and key; false as soon as the screen is no longer locked or the keyboard is let go.
    bool type(std::string_view text);
    // Once the typing has had its effect (the unlock, or the wait for it ran out): gives back
    // what it borrowed from the system.
    void settle();

    // The text in pieces of at most `size` UTF-16 units, never splitting a character (a grapheme
    // cluster longer than `size` forms a piece of its own).
    static std::vector<std::u16string> chunks(std::string_view text, std::size_t size);

private:
    std::shared_ptr<SessionPresence> m_presence;
    std::shared_ptr<LockKeyboard> m_keyboard;
};

} // namespace pelmora
