// SPDX-License-Identifier: MIT
#pragma once

#include "host/Geometry.h"

#include <cstdint>
#include <functional>
#include <optional>

namespace pelmora {

// The pointer of the whole session, as the island follows it over every application: where
// it is, whether the left button is held, a count that moves whenever something is put on
// the drag-and-drop selection, and a stream of the session's pointer events. Main thread only.
class PointerHost {
public:
    enum class Event : std::uint8_t { leftDown, leftUp, moved, leftDragged };
    using Sink = std::function<void(Event)>;

    virtual ~PointerHost() = default;
    // Bottom-left convention; none when it cannot be read.
    virtual std::optional<Point> location() = 0;
    virtual bool leftButtonDown() = 0;
    // Changes each time a drag puts content on the drag-and-drop selection; constant where
    // the session cannot tell.
    virtual std::int64_t dragChangeCount() = 0;
    // Delivers every pointer event of every application to the sink until stopped; false
    // (and nothing delivered) when the session cannot. One sink at a time.
    virtual bool monitor(Sink sink) = 0;
    virtual void stopMonitoring() = 0;
};

} // namespace pelmora
