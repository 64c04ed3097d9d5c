// SPDX-License-Identifier: MIT
#pragma once

#include "host/AccessibilityHost.h"
#include "host/X11Display.h"

#include <Base/SystemReader.h>

#include <memory>

namespace pelmora {

// Other applications' windows through the window manager's (EWMH) hints. The elements are
// applications, their top-level windows and each window's close button; controls inside
// windows are not reached. Window positions are the frame's outer corner, top-left
// convention; requests go to the window manager, which carries them out a moment later.
class X11Windows final : public AccessibilityHost {
public:
    X11Windows(std::shared_ptr<X11Display> display, base::SystemReader proc = base::SystemReader())
        : m_display(std::move(display)), m_proc(std::move(proc)) {}

    bool trusted() override { return m_display->connected(); }
    AXElement systemWide() override;
    AXElement application(std::int32_t pid) override;
    std::optional<AXValue> value(const AXElement& element, std::string_view attribute) override;
    bool set(const AXElement& element, std::string_view attribute, const AXValue& value) override;
    bool perform(const AXElement& element, std::string_view action) override;
    std::optional<std::int32_t> pid(const AXElement& element) override;
    std::optional<std::uint32_t> windowNumber(const AXElement& element) override;
    AXElement elementAt(Point topLeftConvention) override;
    bool activate(std::int32_t pid) override;

    // The element for a window the caller already knows by number.
    AXElement window(X11Display::Window w);

private:
    std::optional<AXValue> applicationValue(std::int32_t pid, std::string_view attribute);
    std::optional<AXValue> windowValue(X11Display::Window w, std::string_view attribute);
    std::optional<std::string> subrole(X11Display::Window w);
    bool closable(X11Display::Window w);
    std::optional<X11Display::Window> frontWindowOf(std::int32_t pid);

    std::shared_ptr<X11Display> m_display;
    base::SystemReader m_proc;
    AXElement m_systemWide;
};

} // namespace pelmora
