// SPDX-License-Identifier: MIT
#pragma once

#include "host/KeyboardWatch.h"

#include <memory>
#include <string>

namespace pelmora {

// The session's key presses as XInput2 raw events on the root window, heard on a connection of
// its own (raw event selection is per connection, and the shared input tap already has one on
// the desktop's). The text a press makes comes from xkbcommon with the server's keymap and
// keyboard state, both followed through XKB's events, so a layout the desktop switches to or
// sets after start counts as what it types; presses of modifier keys themselves are not key
// presses here. A key already held that is pressed again is a repeat.
class X11KeyboardWatch final : public KeyboardWatch {
public:
    // The display to use; empty: $DISPLAY.
    explicit X11KeyboardWatch(std::string displayName = {});
    ~X11KeyboardWatch() override;
    X11KeyboardWatch(const X11KeyboardWatch&) = delete;
    X11KeyboardWatch& operator=(const X11KeyboardWatch&) = delete;

    bool start(Callback onPress) override;
    // Reads the events the server has sent so far; in the program a socket notifier on the main
    // loop calls it, tests call it themselves.
    void dispatchPending();
    // The connection's descriptor; -1 before a successful start.
    int fd() const;

private:
    struct Impl;
    std::string m_displayName;
    std::unique_ptr<Impl> m_impl;
};

} // namespace pelmora
