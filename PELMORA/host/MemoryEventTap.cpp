// SPDX-License-Identifier: MIT
#include "host/MemoryEventTap.h"

namespace pelmora {

std::optional<InputEvent> MemoryEventTap::deliver(const InputEvent& event) {
    std::optional<InputEvent> out = event;
    // The tap sees only the types it asked for, as the system filters by its mask.
    if (m_callback && event.type < 64 && (mask & (std::uint64_t{1} << event.type)))
        out = m_callback(event.type, event);
    if (out)
        passed.push_back(*out);
    return out;
}

void MemoryEventTap::disable(std::uint32_t why) {
    if (!m_callback)
        return;
    InputEvent notice;
    notice.type = why;
    m_callback(why, notice);
}

bool MemoryEventTap::installTap(std::uint64_t newMask, Callback callback) {
    if (refuseTap || m_callback)
        return false;
    ++installs;
    mask = newMask;
    m_callback = std::move(callback);
    return true;
}

void MemoryEventTap::removeTap() {
    if (!m_callback)
        return;
    ++removals;
    m_callback = nullptr;
    mask = 0;
}

bool MemoryEventTap::holdKey(std::uint16_t keyCode, std::uint64_t flags) {
    if (refusedHolds.contains({keyCode, flags}))
        return false;
    held.insert({keyCode, flags});
    return true;
}

bool MemoryEventTap::postKey(const InputEvent& event) {
    if (refusePosts)
        return false;
    posted.push_back(event);
    if (echo)
        deliver(event);
    return true;
}

} // namespace pelmora
