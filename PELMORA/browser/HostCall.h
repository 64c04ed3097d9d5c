// SPDX-License-Identifier: MIT
// How Chromium starts a native messaging host: the extension's origin as an argument after the
// program's name. Header only, so the program's front can choose the host mode without linking
// the bridge.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

namespace pelmora::browser {

inline bool isChromiumHostCall(const std::vector<std::string>& arguments) {
    return std::any_of(arguments.begin() + std::min<std::size_t>(1, arguments.size()), arguments.end(),
                       [](const std::string& a) { return a.starts_with("chrome-extension://"); });
}

} // namespace pelmora::browser
