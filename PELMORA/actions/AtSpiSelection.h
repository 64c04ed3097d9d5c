// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace pelmora {

// The selected text of the focused element in the active window, asked over the session's
// accessibility bus (AT-SPI 2). Applications answer only while their accessibility is on
// (the bus's "IsEnabled", or their own switch). Main thread.
struct AtSpiSelection {
    // Starts the accessibility bus and learns its address without waiting: the first read
    // must not pay for the bus launcher.
    static void prepare();
    // Whether the bus's address is known (prepare() has been answered).
    static bool ready();
    // The text, or none when there is no bus, no focused element, or no selection in it.
    // Blocks for at most `limit`; before the bus is known, asks for it and answers none.
    static std::optional<std::string> read(std::chrono::milliseconds limit = std::chrono::milliseconds(250));
};

} // namespace pelmora
