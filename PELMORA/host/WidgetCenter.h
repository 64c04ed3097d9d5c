// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pelmora {

// The desktop widgets' host as the application reaches it: asks it to read the widgets of one
// kind again. Nothing comes back; the host refreshes them in its own process. Main thread only.
class WidgetCenter {
public:
    virtual ~WidgetCenter() = default;
    virtual void reloadTimelines(std::string_view kind) = 0;
};

// The session bus: one signal "Reload" of interface "com.pelmora.widgets" per kind, from the
// path "/com/pelmora/widgets". Without a session bus nothing is sent (the host's file watch
// still sees the new snapshot).
class DBusWidgetCenter final : public WidgetCenter {
public:
    void reloadTimelines(std::string_view kind) override;
};

// Keeps every request, in order, for tests.
class MemoryWidgetCenter final : public WidgetCenter {
public:
    std::vector<std::string> reloads;
    void reloadTimelines(std::string_view kind) override { reloads.emplace_back(kind); }
};

} // namespace pelmora
