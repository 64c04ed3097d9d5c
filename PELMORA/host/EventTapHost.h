// SPDX-License-Identifier: MIT
#pragma once

#include "host/Geometry.h"

#include <cstdint>
#include <functional>
#include <optional>

namespace pelmora {

// Event type numbers and modifier flags of the session's input stream.
namespace InputEventType {
constexpr std::uint32_t leftMouseDown = 1, leftMouseUp = 2, rightMouseDown = 3, rightMouseUp = 4,
                        mouseMoved = 5, leftMouseDragged = 6, rightMouseDragged = 7, keyDown = 10,
                        keyUp = 11, flagsChanged = 12, scrollWheel = 22, otherMouseDown = 25,
                        otherMouseUp = 26, otherMouseDragged = 27;
// Notices that the system switched the tap off; they carry no input.
constexpr std::uint32_t tapDisabledByTimeout = 0xFFFFFFFE, tapDisabledByUserInput = 0xFFFFFFFF;
} // namespace InputEventType

namespace InputFlags {
constexpr std::uint64_t capsLock = 0x10000, shift = 0x20000, control = 0x40000, option = 0x80000,
                        command = 0x100000, function = 0x800000;
} // namespace InputFlags

struct InputEvent {
    std::uint32_t type = 0;
    std::uint16_t keyCode = 0;     // virtual key code, for key events
    std::uint64_t flags = 0;       // InputFlags
    Point location;                // top-left convention
    std::int32_t button = 0;       // 0 left, 1 right, 2 and up the others
    std::int32_t scrollDelta = 0;  // lines, positive up
    std::int64_t userData = 0;     // a poster's mark; events from this program carry its marker
    bool autoRepeat = false;       // a key-down the held key repeats
    friend bool operator==(const InputEvent&, const InputEvent&) = default;
};

// One tap on the session's keyboard and mouse input, and the poster of synthetic keys.
// The callback answers the event to pass on, or none to drop it; a backend that can only
// listen passes every event on regardless. Main thread only.
class EventTapHost {
public:
    using Callback = std::function<std::optional<InputEvent>(std::uint32_t type, const InputEvent&)>;

    virtual ~EventTapHost() = default;
    virtual bool trusted() = 0;
    // Installs the tap for the event types whose bits (1 << type) are in mask; false when
    // the system refuses. At most one tap at a time.
    virtual bool installTap(std::uint64_t mask, Callback callback) = 0;
    virtual void enableTap() = 0;
    virtual void removeTap() = 0;
    // Posts one synthetic key event (keyDown or keyUp) carrying exactly event.flags.
    virtual bool postKey(const InputEvent& event) = 0;
    // The modifier flags the session holds now.
    virtual std::uint64_t modifierFlags() = 0;
    // Holds back the key-downs of one combination (a virtual key code with exactly these
    // modifier flags) until the callback answers: a passed one reaches its window, a dropped one
    // never does. False when the session cannot, or another program holds the combination.
    virtual bool holdKey(std::uint16_t /*keyCode*/, std::uint64_t /*flags*/) { return false; }
    virtual void releaseKey(std::uint16_t /*keyCode*/, std::uint64_t /*flags*/) {}
    // Whether a mouse button event the callback drops stays away from its window.
    virtual bool dropsClicks() { return false; }
};

} // namespace pelmora
