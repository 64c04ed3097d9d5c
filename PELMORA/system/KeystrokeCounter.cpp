// SPDX-License-Identifier: MIT
#include "system/KeystrokeCounter.h"

#include <algorithm>
#include <utility>

namespace pelmora {

bool KeystrokeCounter::start() {
    {
        std::lock_guard hold(m_lock);
        if (m_running)
            return true;
    }
    // Outside the lock: the watch may hand over presses that were waiting as it starts.
    const bool running = m_keyboard.start([this](const KeyPress& key) { count(key); });
    std::lock_guard hold(m_lock);
    m_running = running;
    return running;
}

KeystrokeCounter::Counts KeystrokeCounter::drain() {
    std::lock_guard hold(m_lock);
    return std::exchange(m_counts, Counts{});
}

void KeystrokeCounter::count(const KeyPress& key) {
    if (key.repeat || key.shortcut || key.secret)
        return;
    std::int64_t latin = 0, other = 0;
    const int length = std::clamp(key.length, 0, static_cast<int>(key.units.size()));
    for (int i = 0; i < length; ++i) {
        const char16_t unit = key.units[static_cast<std::size_t>(i)];
        // Control characters (Return, Tab, Delete, Escape) type nothing.
        if (unit < 0x20 || unit == 0x7F)
            continue;
        if (unit < 0x7F)
            ++latin;
        else
            ++other;
    }
    std::lock_guard hold(m_lock);
    m_counts.latin += latin;
    m_counts.other += other;
    m_counts.keystrokes += 1;
}

} // namespace pelmora
