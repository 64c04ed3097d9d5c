// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pelmora {

// The connected browsers' extensions: the page each shows, as it last reported it, and the
// choice of a tab. Main thread only.
class BrowserPages {
public:
    virtual ~BrowserPages() = default;
    // For the browser whose windows have that window class (WM_CLASS); none when that browser's
    // extension is not connected or reported no page.
    virtual std::optional<std::string> page(const std::string& windowClass) const = 0;
    // Asks every connected extension to bring forward a tab whose address holds one of the sites
    // (and focus its window). `done` once on the main thread: true when one did; false when none
    // is connected, each said it had no such tab, or none answered in time.
    virtual void selectTab(const std::vector<std::string>& sites, std::function<void(bool found)> done) = 0;
};

} // namespace pelmora
