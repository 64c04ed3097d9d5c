// SPDX-License-Identifier: MIT
#pragma once

#include "host/X11Display.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace pelmora {

// Which application is in front, as the window manager tells it through the root window's
// _NET_ACTIVE_WINDOW, and each change of it. Reads events through the display's sinks: whoever
// owns the connection pumps it. Main thread only.
class X11ActiveWindowWatch {
public:
    explicit X11ActiveWindowWatch(std::shared_ptr<X11Display> display);

    // The process of the active window; none without one or when it names no process.
    std::optional<std::int32_t> frontPid();
    // Called with the new front process after each change of the active window.
    std::function<void(std::optional<std::int32_t>)> onChange;

private:
    std::shared_ptr<X11Display> m_display;
    unsigned long m_activeAtom = 0;
};

} // namespace pelmora
