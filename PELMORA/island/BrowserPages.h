// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>

namespace pelmora {

// The address of the page a connected browser shows, as its extension last reported it. Main
// thread only.
class BrowserPages {
public:
    virtual ~BrowserPages() = default;
    // For the browser whose windows have that window class (WM_CLASS); none when that browser's
    // extension is not connected or reported no page.
    virtual std::optional<std::string> page(const std::string& windowClass) const = 0;
};

} // namespace pelmora
