// SPDX-License-Identifier: MIT
#pragma once

#include "host/DesktopEntries.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace pelmora {

class X11Display;

// The window in front as the context actions deal with it: which program it is, whether that
// program is a terminal (a synthetic Ctrl+C there interrupts the running command, and it pastes
// with Shift+Insert), the text it has selected as the PRIMARY selection, and bringing it back to
// the front. Main thread; without an X server every answer is none or false.
class FrontWindow {
public:
    using Window = unsigned long;

    // The session's connection of its own, opened on first use.
    static FrontWindow& shared();
    explicit FrontWindow(std::shared_ptr<X11Display> display, DesktopEntries entries);
    ~FrontWindow();

    std::optional<Window> active();
    // Whether the window belongs to a terminal: the desktop entry of its class (WM_CLASS) or of
    // its program is in the TerminalEmulator category.
    bool terminal(Window window);
    // The same for a program known by its class and executable.
    static bool terminal(DesktopEntries& entries, const std::string& instance, const std::string& className,
                         const std::string& executable);
    // The PRIMARY selection's text when the window's program owns it, so it is what was selected
    // there; none when another program owns it, nobody does or it holds no text.
    std::optional<std::string> primaryText(Window window);
    // Asks the window manager to give the window the keyboard again and calls `then` once it has
    // it (true), or once `limit` has passed or the window is gone (false).
    void bringBack(Window window, std::function<void(bool)> then,
                   std::chrono::milliseconds limit = std::chrono::milliseconds(1500));

private:
    std::shared_ptr<X11Display> m_display;
    DesktopEntries m_entries;
};

} // namespace pelmora
