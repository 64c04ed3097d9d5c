// SPDX-License-Identifier: MIT
#pragma once

#include "host/ScreenHost.h"

namespace pelmora {

// Screens a test lays out by hand. Empty by default: a session with no display.
class MemoryScreens final : public ScreenHost {
public:
    std::vector<ScreenInfo> list;
    std::optional<std::size_t> main;
    std::optional<Point> mouse;

    std::vector<ScreenInfo> screens() override { return list; }
    std::optional<std::size_t> mainScreen() override { return main; }
    std::optional<Point> pointer() override { return mouse; }
};

} // namespace pelmora
