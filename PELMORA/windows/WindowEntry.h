// SPDX-License-Identifier: MIT
#pragma once

#include "host/AccessibilityHost.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace pelmora {

// One accessibility element held by reference, so records that cross threads carry it without
// copying.
class AXBox {
public:
    explicit AXBox(AXElement element) : element(std::move(element)) {}
    const AXElement element;
};

// One window of another application, or an application without windows, as the window tools
// list it.
struct WindowEntry {
    // "w" + window number; "p" + pid + "-" + index in its app without a number; "a" + pid for
    // an application without windows.
    std::string id;
    std::int32_t pid = 0;
    std::optional<std::uint32_t> windowID;
    std::string appName;
    std::optional<std::string> appPath;
    std::optional<std::string> bundleID;
    std::string title;
    std::optional<Rect> frame; // top-left convention
    bool minimized = false;
    bool hidden = false;
    int order = 0; // lower first
    AXElement element; // null for an application-only entry

    bool isWindow() const { return element != nullptr; }
    const std::string& label() const { return title.empty() ? appName : title; }
};

} // namespace pelmora
