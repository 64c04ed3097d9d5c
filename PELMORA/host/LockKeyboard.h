// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace pelmora {

// The keyboard at the lock screen: who holds it and keys typed into whoever does. A screen
// locker takes the whole keyboard; while another client holds it, the keys sent here reach that
// client. Main thread.
class LockKeyboard {
public:
    enum class Holder {
        other,   // another client holds the keyboard (the locker)
        none,    // nobody: the keyboard could be taken, and was let go at once
        unknown, // no display, or a display that does not say (Wayland)
    };

    virtual ~LockKeyboard() = default;
    virtual Holder holder() = 0;
    // The process of the client whose window has the keyboard's focus, as the display server
    // knows that client's connection (never a property, which any client may write on any
    // window); none when no window of a client has it or the server cannot tell.
    virtual std::optional<std::int32_t> focusProcess() { return std::nullopt; }
    // Declares input from the person: the display wakes and the idle timer restarts.
    virtual void wake() = 0;
    // Selects whatever the focused field holds and clears it.
    virtual bool clearField() = 0;
    // Types the characters as they are, whatever the keymap holds.
    virtual bool typeText(std::u16string_view text) = 0;
    virtual bool pressReturn() = 0;
    // Takes back from the system what the typing borrowed (keys lent to characters the keymap
    // lacks), once the receiver has surely read it.
    virtual void settle() {}
};

// A keyboard held in memory for tests: what was typed, in order; `onType` runs after each piece.
class MemoryLockKeyboard final : public LockKeyboard {
public:
    Holder held = Holder::other;
    // The locker's process (not this one) unless a test says otherwise.
    std::optional<std::int32_t> focusPid = 1;
    int wakes = 0;
    std::u16string received; // clears as "<clear>", Return as "\n"
    int settled = 0;
    std::function<void()> onType;

    Holder holder() override { return held; }
    std::optional<std::int32_t> focusProcess() override { return focusPid; }
    void wake() override { ++wakes; }
    bool clearField() override {
        received += u"<clear>";
        return true;
    }
    bool typeText(std::u16string_view text) override {
        received += text;
        if (onType)
            onType();
        return true;
    }
    bool pressReturn() override {
        received += u"\n";
        return true;
    }
    void settle() override { ++settled; }
};

} // namespace pelmora
