// SPDX-License-Identifier: MIT
#pragma once

#include "host/EventTapHost.h"

#include <set>
#include <utility>
#include <vector>

namespace pelmora {

// An input stream in memory. A test feeds events with deliver() and reads what passed on;
// synthetic keys are recorded and, with echo on, fed back through the tap as the session would.
class MemoryEventTap final : public EventTapHost {
public:
    bool isTrusted = true;
    bool refuseTap = false;
    bool refusePosts = false; // a session with nothing to post into: nothing recorded, false
    bool echo = false;
    std::uint64_t heldFlags = 0;

    int installs = 0;
    int removals = 0;
    int enables = 0;
    std::uint64_t mask = 0;
    std::vector<InputEvent> posted;
    std::vector<InputEvent> passed; // what reached the session after the tap

    bool installed() const { return static_cast<bool>(m_callback); }
    // Runs an event through the tap (when installed) and records what passed on.
    std::optional<InputEvent> deliver(const InputEvent& event);
    // A notice that the system switched the tap off.
    void disable(std::uint32_t why = InputEventType::tapDisabledByTimeout);

    bool trusted() override { return isTrusted; }
    bool installTap(std::uint64_t mask, Callback callback) override;
    void enableTap() override { ++enables; }
    void removeTap() override;
    bool postKey(const InputEvent& event) override;
    std::uint64_t modifierFlags() override { return heldFlags; }
    bool holdKey(std::uint16_t keyCode, std::uint64_t flags) override;
    void releaseKey(std::uint16_t keyCode, std::uint64_t flags) override { held.erase({keyCode, flags}); }
    bool dropsClicks() override { return true; }

    std::set<std::pair<std::uint16_t, std::uint64_t>> held;
    std::set<std::pair<std::uint16_t, std::uint64_t>> refusedHolds; // combinations another program has

private:
    Callback m_callback;
};

} // namespace pelmora
