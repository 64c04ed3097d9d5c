// SPDX-License-Identifier: MIT
#pragma once

#include "host/AccessibilityHost.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace pelmora {

// Other applications' menus through the desktop's accessibility bus (AT-SPI 2): an application's
// element by process, its menu bar, each element's children, title, enabled state and key
// binding, and pressing a menu item. Read as the accessibility attributes "AXMenuBar",
// "AXChildren", "AXTitle", "AXDescription", "AXHelp", "AXRole", "AXEnabled", "AXMenuItemCmdChar" and
// "AXMenuItemCmdModifiers" (bits: 1 Shift, 2 Alt, 4 Super, 8 without Ctrl), and
// "AXButtonsAndCheckBoxes", the push buttons, toggle buttons and check boxes below an element in
// one search by its toolkit (none where the toolkit has no such search); "AXPress" runs an item's
// first action. Every call waits at most the time-out for its answer. Unlike the other
// hosts, its reads may run on any thread: each is one blocking call on a connection of its own.
class AtSpiAccessibility final : public AccessibilityHost {
public:
    // address: the accessibility bus; empty: asked of the session bus at first use.
    explicit AtSpiAccessibility(std::string address = {},
                                std::chrono::milliseconds timeout = std::chrono::milliseconds(400));
    ~AtSpiAccessibility() override;

    // Whether the accessibility bus answers (asked of the session bus at the first call).
    bool trusted() override;
    // Without waiting: whether a call has already found no accessibility bus.
    bool knownUnavailable() const;
    AXElement systemWide() override;
    AXElement application(std::int32_t pid) override;
    std::optional<AXValue> value(const AXElement& element, std::string_view attribute) override;
    bool set(const AXElement&, std::string_view, const AXValue&) override { return false; }
    bool perform(const AXElement& element, std::string_view action) override;
    std::optional<std::int32_t> pid(const AXElement& element) override;
    std::optional<std::uint32_t> windowNumber(const AXElement&) override { return std::nullopt; }
    AXElement elementAt(Point) override { return nullptr; }
    bool activate(std::int32_t) override { return false; }

    // A key binding as the toolkits write it ("Ctrl+Shift+N", "<Control><Shift>n", a GTK
    // "mnemonic;path;accelerator" list) as its key and modifier bits; none without a key.
    struct Binding {
        std::string key;
        int modifiers = 0;
    };
    static std::optional<Binding> binding(const std::string& text);

private:
    struct Bus;
    std::unique_ptr<Bus> m_bus;
};

} // namespace pelmora
