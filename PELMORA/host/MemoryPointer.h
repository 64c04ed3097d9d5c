// SPDX-License-Identifier: MIT
#pragma once

#include "host/PointerHost.h"

namespace pelmora {

// A pointer a test moves by hand: it sets the fields and sends the events.
class MemoryPointer final : public PointerHost {
public:
    std::optional<Point> at;
    bool buttonDown = false;
    std::int64_t changeCount = 0;
    bool refuse = false; // monitor() fails, as on a server without the input extension

    std::optional<Point> location() override { return at; }
    bool leftButtonDown() override { return buttonDown; }
    std::int64_t dragChangeCount() override { return changeCount; }
    bool monitor(Sink sink) override {
        if (refuse)
            return false;
        m_sink = std::move(sink);
        return true;
    }
    void stopMonitoring() override { m_sink = nullptr; }

    bool monitoring() const { return static_cast<bool>(m_sink); }
    // Moves the pointer there and sends the event, as the session would.
    void send(Event event, std::optional<Point> where = std::nullopt) {
        if (where)
            at = where;
        if (event == Event::leftDown)
            buttonDown = true;
        if (event == Event::leftUp)
            buttonDown = false;
        if (m_sink) {
            Sink sink = m_sink; // the sink may stop the monitoring
            sink(event);
        }
    }

private:
    Sink m_sink;
};

} // namespace pelmora
