// SPDX-License-Identifier: MIT
#pragma once

#include "host/ScreenHost.h"
#include "host/X11Display.h"

#include <memory>

namespace pelmora {

// Screens from the display server's monitor list (RandR), the primary one first.
// No screen has a camera housing here.
class X11Screens final : public ScreenHost {
public:
    explicit X11Screens(std::shared_ptr<X11Display> display) : m_display(std::move(display)) {}

    std::vector<ScreenInfo> screens() override;
    std::optional<std::size_t> mainScreen() override;
    std::optional<Point> pointer() override;

    // Monitor rectangles in root coordinates, primary first.
    std::vector<std::pair<std::string, Rect>> monitors();

private:
    std::shared_ptr<X11Display> m_display;
};

} // namespace pelmora
