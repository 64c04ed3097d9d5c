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
    drop(name);
    if (!m_handlerInstalled)
        m_handlerInstalled = m_host.installHandler(
            [this](std::optional<HotKeyId> id, HotKeyEvent kind) { return dispatch(id, kind); });
    const std::uint32_t id = ++m_counter;
    const HotKeyHost::Ref ref = m_host.registerHotKey(combo.key, combo.modifiers, HotKeyId{signature, id});
    std::vector<KeyCombo>& refused = m_refused[name];
    std::erase(refused, combo);
    if (ref == 0) {
        // Without a handler there is no desktop taking keys, so nobody else holds this one.
        if (m_handlerInstalled)
            refused.push_back(combo);
        else if (refused.empty())
            m_refused.erase(name);
        changed();
        return false;
    }
    if (refused.empty())
        m_refused.erase(name);
    m_host.nameHotKey(ref, name);
    m_entries.emplace(id, Entry{combo, ref, std::move(press), std::move(release)});
    m_names[name] = id;
    changed();
    return true;
}

void HotKeyCenter::unregister(const std::string& name) {
    const bool known = m_names.contains(name) || m_refused.contains(name);
    drop(name);
    m_refused.erase(name);
    if (known)
        changed();
}

std::optional<KeyCombo> HotKeyCenter::combo(const std::string& name) const {
    auto it = m_names.find(name);
    if (it == m_names.end())
        return std::nullopt;
    auto entry = m_entries.find(it->second);
    if (entry == m_entries.end())
        return std::nullopt;
    return entry->second.combo;
}

std::vector<KeyCombo> HotKeyCenter::refused(const std::string& name) const {
    auto it = m_refused.find(name);
    return it == m_refused.end() ? std::vector<KeyCombo>{} : it->second;
}

std::vector<KeyCombo> HotKeyCenter::refusedUnder(const std::string& prefix) const {
    std::vector<KeyCombo> out;
    for (auto it = m_refused.lower_bound(prefix); it != m_refused.end() && it->first.starts_with(prefix); ++it)
        out.insert(out.end(), it->second.begin(), it->second.end());
    return out;
}

int HotKeyCenter::observe(std::function<void()> observer) {
    const int id = m_nextObserver++;
    m_observers.emplace(id, std::move(observer));
    return id;
}

void HotKeyCenter::unobserve(int id) { m_observers.erase(id); }

void HotKeyCenter::changed() {
    // A copy: an observer may unobserve while it runs.
    const auto observers = m_observers;
    for (const auto& [id, observer] : observers)
        observer();
}

void HotKeyCenter::drop(const std::string& name) {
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
