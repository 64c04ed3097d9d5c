// SPDX-License-Identifier: MIT
#include "platform/HotKeyCenter.h"

#include "platform/PlatformHosts.h"

namespace pelmora {

std::function<void()> HotKey::onPress;

HotKeyCenter& HotKeyCenter::shared() {
    static HotKeyCenter* instance = new HotKeyCenter(*platformHosts().hotKeys); // lives until exit
    return *instance;
}

bool HotKeyCenter::registerHotKey(const std::string& name, KeyCombo combo, Action press, Action release) {
    unregister(name);
    if (!m_handlerInstalled)
        m_handlerInstalled = m_host.installHandler(
            [this](std::optional<HotKeyId> id, HotKeyEvent kind) { return dispatch(id, kind); });
    const std::uint32_t id = ++m_counter;
    const HotKeyHost::Ref ref = m_host.registerHotKey(combo.key, combo.modifiers, HotKeyId{signature, id});
    if (ref == 0)
        return false;
    m_entries.emplace(id, Entry{combo, ref, std::move(press), std::move(release)});
    m_names[name] = id;
    return true;
}

void HotKeyCenter::unregister(const std::string& name) {
    auto it = m_names.find(name);
    if (it == m_names.end())
        return;
    const std::uint32_t id = it->second;
    m_names.erase(it);
    auto entry = m_entries.find(id);
    if (entry == m_entries.end())
        return;
    const HotKeyHost::Ref ref = entry->second.ref;
    m_entries.erase(entry);
    m_host.unregisterHotKey(ref);
}

std::int32_t HotKeyCenter::dispatch(std::optional<HotKeyId> id, HotKeyEvent kind) {
    if (!id || id->signature != signature)
        return eventNotHandled;
    auto it = m_entries.find(id->id);
    if (it == m_entries.end())
        return 0;
    // A copy: the action may unregister its own name while it runs.
    Action action = kind == HotKeyEvent::pressed ? it->second.press : it->second.release;
    if (action)
        action();
    return 0;
}

bool HotKey::registerHotKey(HotKeyCenter& center) {
    return center.registerHotKey("panel", KeyCombo::control(1), [] {
        if (onPress)
            onPress();
    });
}

} // namespace pelmora
