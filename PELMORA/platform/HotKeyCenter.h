// SPDX-License-Identifier: MIT
#pragma once

#include "host/HotKeyHost.h"
#include "platform/KeyCombo.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pelmora {

// The program's named system-wide shortcuts. Registering a name again replaces its shortcut;
// a shortcut the system refuses leaves the name empty and, on a desktop that takes keys, is
// remembered as held by another program until the name is let go or that shortcut is taken
// after all. Actions run on the main
// thread, inside the event's delivery. Main thread only.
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
    // Lets the name go and forgets what was refused for it.
    void unregister(const std::string& name);
    bool isRegistered(const std::string& name) const { return m_names.contains(name); }
    // The shortcut the name holds now; none while it holds none.
    std::optional<KeyCombo> combo(const std::string& name) const;
    // The shortcuts the system refused for the name since it was last let go, oldest first.
    std::vector<KeyCombo> refused(const std::string& name) const;
    // The same for every name beginning with the prefix, by name.
    std::vector<KeyCombo> refusedUnder(const std::string& prefix) const;
    // Observers hear of every shortcut taken, refused or let go, after the change.
    int observe(std::function<void()> observer);
    void unobserve(int id);

    // Routes one event from the system; answers 0 or eventNotHandled.
    std::int32_t dispatch(std::optional<HotKeyId> id, HotKeyEvent kind);
    std::uint32_t lastId() const { return m_counter; }
    // The desktop holds the keys itself (see HotKeyHost::throughDesktop).
    bool throughDesktop() const { return m_host.throughDesktop(); }

private:
    // Drops the name's registration, keeping what was refused for it.
    void drop(const std::string& name);
    void changed();

    struct Entry {
        KeyCombo combo;
        HotKeyHost::Ref ref;
        Action press;
        Action release;
    };

    HotKeyHost& m_host;
    std::map<std::uint32_t, Entry> m_entries;
    std::map<std::string, std::uint32_t> m_names;
    std::map<std::string, std::vector<KeyCombo>> m_refused;
    std::map<int, std::function<void()>> m_observers;
    int m_nextObserver = 1;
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
