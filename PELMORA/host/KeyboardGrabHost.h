// SPDX-License-Identifier: MIT
#pragma once

#include "host/EventTapHost.h"

#include <functional>

namespace pelmora {

// The whole keyboard for this program for a while: no other program receives keys until it is
// let go, and every key and modifier change comes to the callback instead (a key held down
// comes once, not again for each repeat). What the tap of listeners (EventTapHost) sees of
// the keyboard during the grab is left to the backend: it may see nothing. The grab ends with
// release(), with the host, or with the program. Main thread only.
class KeyboardGrabHost {
public:
    using Callback = std::function<void(std::uint32_t type, const InputEvent& event)>;

    virtual ~KeyboardGrabHost() = default;
    // False when the system refuses (another program holds the keyboard); a grab held already
    // is kept and takes the new callback.
    virtual bool grab(Callback callback) = 0;
    virtual void release() = 0;
    virtual bool grabbed() const = 0;
    // The modifier flags held now.
    virtual std::uint64_t modifierFlags() = 0;
};

} // namespace pelmora
