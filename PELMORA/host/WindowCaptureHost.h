// SPDX-License-Identifier: MIT
#pragma once

#include "host/Geometry.h"

#include <QImage>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace pelmora {

// Pictures of other programs' windows by window number. The caller chooses each picture's size
// in pixels from the window's own size in points (none: no picture). Windows that are gone,
// too small or cannot be read are missing from the answer. permitted() on the main thread;
// capture() on any thread, and several at once.
class WindowCaptureHost {
public:
    using Sizer = std::function<std::optional<QSize>(Size windowSize)>;

    virtual ~WindowCaptureHost() = default;
    // Whether the system lets the program read other windows' pictures; never asks the person.
    virtual bool permitted() = 0;
    virtual std::map<std::uint32_t, QImage> capture(const std::vector<std::uint32_t>& windows, const Sizer& sizer) = 0;
};

} // namespace pelmora
