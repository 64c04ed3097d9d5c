// SPDX-License-Identifier: MIT
#pragma once

#include "host/Geometry.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace pelmora {

// One screen as the display server describes it. The frame uses the bottom-left convention:
// origin at the bottom-left corner of the primary screen, y up.
struct ScreenInfo {
    std::string name;
    Rect frame;
    double safeAreaTop = 0;                 // height of a camera housing at the top edge
    std::optional<Rect> auxiliaryTopLeft;   // space left of such a housing, when there is one
    friend bool operator==(const ScreenInfo&, const ScreenInfo&) = default;
};

// The screens of the session. The primary screen is always first. Main thread only.
class ScreenHost {
public:
    virtual ~ScreenHost() = default;
    virtual std::vector<ScreenInfo> screens() = 0;
    // Index into screens() of the screen holding the focused window; none when unknown.
    virtual std::optional<std::size_t> mainScreen() = 0;
    // The pointer, bottom-left convention; none when it cannot be read.
    virtual std::optional<Point> pointer() = 0;
};

} // namespace pelmora
