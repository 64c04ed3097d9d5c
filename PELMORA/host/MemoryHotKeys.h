// SPDX-License-Identifier: MIT
#pragma once

#include "host/HotKeyHost.h"

#include <map>
#include <set>
#include <utility>

namespace pelmora {

// Hot keys held in memory. A test marks combinations as taken by another program and
// presses registered combinations by hand; a combination is refused while it is taken
// or already registered, as the system does.
class MemoryHotKeys final : public HotKeyHost {
public:
    struct Registration {
        std::uint32_t key;
        std::uint32_t modifiers;
        HotKeyId id;
    };

    std::set<std::pair<std::uint32_t, std::uint32_t>> takenElsewhere;
    bool refuseHandler = false;
    bool refuseAll = false; // a session without a display
    int handlerInstalls = 0;

    bool installHandler(Handler handler) override;
    Ref registerHotKey(std::uint32_t key, std::uint32_t modifiers, HotKeyId id) override;
    void unregisterHotKey(Ref ref) override { m_registrations.erase(ref); }

    const std::map<Ref, Registration>& registrations() const { return m_registrations; }
    // Delivers an event as the system would; the handler's status, or none without a handler.
    std::optional<std::int32_t> deliver(std::optional<HotKeyId> id, HotKeyEvent kind);
    // Presses or releases a registered combination; false when nothing holds it.
    bool press(std::uint32_t key, std::uint32_t modifiers, HotKeyEvent kind = HotKeyEvent::pressed);

private:
    Handler m_handler;
    std::map<Ref, Registration> m_registrations;
    Ref m_next = 1;
};

} // namespace pelmora
