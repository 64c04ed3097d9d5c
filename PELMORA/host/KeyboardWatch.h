// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <functional>

namespace pelmora {

// One key press as the keystroke counter sees it: whether it is an automatic repeat, whether
// Ctrl or Super was held, whether it went to a password prompt, and the UTF-16 units of the text it makes (at most 8), which the
// receiver counts on the spot. Nothing here is kept, logged or passed on.
struct KeyPress {
    bool repeat = false;
    bool shortcut = false;
    // Typed into a password prompt (the keyring's, gpg's, ssh's, polkit's): typing the person
    // keeps to themselves, which nothing counts.
    bool secret = false;
    std::array<char16_t, 8> units{};
    int length = 0;
};

// Every key press of the session, from any window, heard without being taken or changed.
// Main thread only.
class KeyboardWatch {
public:
    using Callback = std::function<void(const KeyPress&)>;
    virtual ~KeyboardWatch() = default;
    // Starts listening once; false when the session does not let this process hear the keyboard
    // (no display, no input extension), and a later call tries again.
    virtual bool start(Callback onPress) = 0;
};

// A keyboard that tests press by hand.
class MemoryKeyboardWatch final : public KeyboardWatch {
public:
    // Whether start() succeeds.
    bool available = true;
    int starts = 0;
    bool start(Callback onPress) override {
        ++starts;
        if (!available)
            return false;
        m_onPress = std::move(onPress);
        return true;
    }
    bool listening() const { return static_cast<bool>(m_onPress); }
    void press(const KeyPress& key) {
        if (m_onPress)
            m_onPress(key);
    }

private:
    Callback m_onPress;
};

} // namespace pelmora
