// SPDX-License-Identifier: MIT
#pragma once

#include "windows/WindowEntry.h"

#include <QImage>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pelmora {

// What the dock preview panel shows: the hovered application and one tile per window, in a row
// for a dock along the bottom edge and in a column for one on a side. Main thread.
struct DockPreviewModel {
    std::string appName;
    std::optional<std::string> appPath;
    std::vector<WindowEntry> entries;
    std::map<std::uint32_t, QImage> thumbnails;
    Size tile{220, 150};
    bool previews = true;
    bool horizontal = true;
    // Told after each change the panel should draw.
    std::function<void()> onChange;
    void changed() const {
        if (onChange)
            onChange();
    }
};

} // namespace pelmora
