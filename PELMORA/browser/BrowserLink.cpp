// SPDX-License-Identifier: MIT
#include "browser/BrowserLink.h"

#include <cmath>

namespace pelmora::browser {

BrowserLink::BrowserLink(RunLoop& loop, DefaultsStore& defaults) : m_loop(loop), m_defaults(defaults) {
    if (auto stored = m_defaults.value(kBrowserKey))
        if (const auto* text = std::get_if<std::string>(&*stored))
            m_browser = *text;
    if (auto stored = m_defaults.value(kSeenKey)) {
        std::optional<double> seconds;
        if (const auto* real = std::get_if<double>(&*stored))
            seconds = *real;
        else if (const auto* whole = std::get_if<std::int64_t>(&*stored))
            seconds = static_cast<double>(*whole);
        if (seconds && std::isfinite(*seconds))
            m_seen = base::WallTime(std::chrono::duration_cast<base::WallTime::duration>(std::chrono::duration<double>(*seconds)));
    }
}

void BrowserLink::mark(const std::string& browser) {
    bool any = false;
    if (!browser.empty() && m_browser != browser) {
        m_browser = browser;
        m_defaults.set(kBrowserKey, browser);
        any = true;
    }
    const auto now = m_loop.now();
    if (!m_seen || now - *m_seen > kSeenRefresh) {
        m_seen = now;
        m_defaults.set(kSeenKey, std::chrono::duration<double>(now.time_since_epoch()).count());
        any = true;
    }
    if (!m_live) {
        m_live = true;
        any = true;
    }
    if (any)
        changed();
}

void BrowserLink::setLive(bool live) {
    if (m_live == live)
        return;
    m_live = live;
    changed();
}

void BrowserLink::changed() { m_observers.notify(); }

} // namespace pelmora::browser
