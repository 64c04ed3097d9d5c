// SPDX-License-Identifier: MIT
#pragma once

#include "host/LockKeyboard.h"
#include "host/X11KeyMap.h"

#include <string>

struct _XDisplay;

namespace pelmora {

// The lock screen's keyboard on X11. There is no secure-input owner to ask, but a screen locker
// grabs the whole keyboard: a grab of our own on the root window that fails as "already grabbed"
// says that another client holds it (ours, when it succeeds, is let go at once). Keys go in
// through XTest. On Wayland, or without a display, the holder is unknown and nothing is sent.
class X11LockKeyboard final : public LockKeyboard {
public:
    // `displayName`: none for DISPLAY.
    explicit X11LockKeyboard(const char* displayName = nullptr);
    ~X11LockKeyboard() override;
    X11LockKeyboard(const X11LockKeyboard&) = delete;
    X11LockKeyboard& operator=(const X11LockKeyboard&) = delete;

    Holder holder() override;
    // The focus window's client process, from the X resource extension's client ids.
    std::optional<std::int32_t> focusProcess() override;
    // Resets the screen saver and turns the display on (DPMS).
    void wake() override;
    bool clearField() override;
    bool typeText(std::u16string_view text) override;
    bool pressReturn() override;
    // Gives the lent keycodes back. The receiver reads the keymap only when it handles a key, so
    // they stay lent until the typing has had its effect (also given back when this goes).
    void settle() override;

private:
    _XDisplay* m_display = nullptr;
    X11KeyMap::LentKeys m_lent;
};

} // namespace pelmora
