// SPDX-License-Identifier: MIT
#pragma once

#include "island/Observers.h"

#include "host/DefaultsStore.h"
#include "host/RunLoop.h"

#include "Base/Clock.h"

#include <functional>
#include <optional>
#include <string>

namespace pelmora::browser {

// What the application knows of the browser extension: the browser that spoke last, when the
// extension was last seen (both kept in the defaults), and whether a browser is connected now.
// Main thread only.
class BrowserLink {
public:
    static constexpr const char* kBrowserKey = "bridgeBrowser";
    // Seconds since the epoch, as a real.
    static constexpr const char* kSeenKey = "bridgeSeen";
    static constexpr std::chrono::seconds kSeenRefresh{60};

    BrowserLink(RunLoop& loop, DefaultsStore& defaults);

    // A request from a browser of that name (empty: unknown).
    void mark(const std::string& browser);

    bool installed() const { return m_seen.has_value(); }
    const std::optional<std::string>& browser() const { return m_browser; }
    const std::optional<base::WallTime>& seen() const { return m_seen; }
    bool live() const { return m_live; }
    void setLive(bool live);

    // Told after any of the three changed.
    int observe(std::function<void()> observer) { return m_observers.add(std::move(observer)); }
    void unobserve(int id) { m_observers.remove(id); }

private:
    void changed();

    RunLoop& m_loop;
    DefaultsStore& m_defaults;
    std::optional<std::string> m_browser;
    std::optional<base::WallTime> m_seen;
    bool m_live = false;
    Observers<> m_observers;
};

} // namespace pelmora::browser
