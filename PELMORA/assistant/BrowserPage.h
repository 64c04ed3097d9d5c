// SPDX-License-Identifier: MIT
#pragma once

// The web browsers whose front page the assistant can attach, and the address of that page.
// Browsers are told apart by their window class (WM_CLASS) on Linux; the address comes from
// the browser bridge, which answers only for a browser connected to it.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelmora::BrowserPage {

// The Chromium family's Linux builds, by window class, compared exactly.
const std::vector<std::string_view>& chromium();

// The class itself when it names a supported browser; none otherwise (also for none).
std::optional<std::string> supported(const std::optional<std::string>& windowClass);

// The window class of the active window (_NET_ACTIVE_WINDOW's WM_CLASS); none without one.
std::optional<std::string> frontApplication();

// Asks the bridge for the active tab's address of that browser; none when it has none.
using Bridge = std::function<std::optional<std::string>(const std::string& browser)>;

// The bridge's address when it answers within the limit and the address is http or https
// (exact scheme); none on any failure. Blocks: call it away from the main thread.
std::optional<std::string> currentURL(const Bridge& bridge, const std::string& browser,
                                      std::chrono::milliseconds limit = std::chrono::seconds(2));

// The host of an address, or the whole address when it has none.
std::string title(const std::string& url);

} // namespace pelmora::BrowserPage
