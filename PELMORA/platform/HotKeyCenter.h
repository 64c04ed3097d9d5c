// SPDX-License-Identifier: MIT
#pragma once

#include "host/HotKeyHost.h"
#include "platform/KeyCombo.h"

#include <functional>
#include <map>
#include <string>

namespace pelmora {

// The program's named system-wide shortcuts. Registering a name again replaces its shortcut;
// a shortcut the system refuses leaves the name empty. Actions run on the main thread,
// inside the event's delivery. Main thread only.
class HotKeyCenter {
public:
    using Action = std::function<void()>;
    // "PLMS" read as a big-endian number; also the mark on the program's synthetic events.
    static constexpr std::uint32_t signature = 0x504C4D53;
    static constexpr std::int32_t eventNotHandled = -9874;

    explicit HotKeyCenter(HotKeyHost& host) : m_host(host) {}
    HotKeyCenter(const HotKeyCenter&) = delete;
    HotKeyCenter& operator=(const HotKeyCenter&) = delete;

    // The one registry of the process, on the installed desktop hosts; made on first use.
    static HotKeyCenter& shared();

    bool registerHotKey(const std::string& name, KeyCombo combo, Action press, Action release = nullptr);
    void unregister(const std::string& name);
    bool isRegistered(const std::string& name) const { return m_names.contains(name); }

    // Routes one event from the system; answers 0 or eventNotHandled.
    std::int32_t dispatch(std::optional<HotKeyId> id, HotKeyEvent kind);
    std::uint32_t lastId() const { return m_counter; }

private:
    struct Entry {
        KeyCombo combo;
        HotKeyHost::Ref ref;
        Action press;
        Action release;
    };

    HotKeyHost& m_host;
    std::map<std::uint32_t, Entry> m_entries;
    std::map<std::string, std::uint32_t> m_names;
    bool m_handlerInstalled = false;
    std::uint32_t m_counter = 0;
};

// The main panel's own shortcut, ⌃⌥S under the name "panel".
class HotKey {
public:
    // Read at each press, so its owner may fill it before or after registering.
    static std::function<void()> onPress;
    static bool registerHotKey(HotKeyCenter& center = HotKeyCenter::shared());
};

} // namespace pelmora
