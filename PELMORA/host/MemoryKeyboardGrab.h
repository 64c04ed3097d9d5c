// SPDX-License-Identifier: MIT
#pragma once

#include "host/KeyboardGrabHost.h"

namespace pelmora {

// A keyboard grab in memory: a test decides whether it is refused and types into it with send().
class MemoryKeyboardGrab final : public KeyboardGrabHost {
public:
    bool refuse = false;
    std::uint64_t heldFlags = 0;
    int grabs = 0;
    int releases = 0;

    bool grab(Callback callback) override {
        if (refuse)
            return false;
        if (!m_callback)
            ++grabs;
        m_callback = std::move(callback);
        return true;
    }
    void release() override {
        if (m_callback)
            ++releases;
        m_callback = nullptr;
    }
    bool grabbed() const override { return static_cast<bool>(m_callback); }
    std::uint64_t modifierFlags() override { return heldFlags; }
    // Delivers one event while grabbed; false when nothing holds the keyboard.
    bool send(std::uint32_t type, InputEvent event) {
        if (!m_callback)
            return false;
        event.type = type;
        Callback callback = m_callback;
        callback(type, event);
        return true;
    }

private:
    Callback m_callback;
};

} // namespace pelmora
