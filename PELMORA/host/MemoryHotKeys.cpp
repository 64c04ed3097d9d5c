// SPDX-License-Identifier: MIT
#include "host/MemoryHotKeys.h"

namespace pelmora {

bool MemoryHotKeys::installHandler(Handler handler) {
    ++handlerInstalls;
    if (refuseHandler)
        return false;
    m_handler = std::move(handler);
    return true;
}

HotKeyHost::Ref MemoryHotKeys::registerHotKey(std::uint32_t key, std::uint32_t modifiers, HotKeyId id) {
    if (refuseAll || takenElsewhere.contains({key, modifiers}))
        return 0;
    for (const auto& [ref, r] : m_registrations)
        if (r.key == key && r.modifiers == modifiers)
            return 0;
    const Ref ref = m_next++;
    m_registrations.emplace(ref, Registration{key, modifiers, id});
    return ref;
}

std::optional<std::int32_t> MemoryHotKeys::deliver(std::optional<HotKeyId> id, HotKeyEvent kind) {
    if (!m_handler)
        return std::nullopt;
    return m_handler(id, kind);
}

bool MemoryHotKeys::press(std::uint32_t key, std::uint32_t modifiers, HotKeyEvent kind) {
    for (const auto& [ref, r] : m_registrations)
        if (r.key == key && r.modifiers == modifiers) {
            deliver(r.id, kind);
            return true;
        }
    return false;
}

} // namespace pelmora
