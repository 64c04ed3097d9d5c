// SPDX-License-Identifier: MIT
#pragma once

#include "windows/WindowEntry.h"

#include <QImage>

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace pelmora {

// Everything the window switcher's panel shows. The switcher writes it and calls changed();
// the view repaints on onChange. Main thread.
struct SwitcherModel {
    std::vector<WindowEntry> entries;
    int selection = 0;
    std::map<std::uint32_t, QImage> thumbnails;
    bool previews = true;
    std::optional<std::string> onlyApp; // shown as the panel's title
    Size tile{220, 168};
    int columns = 5;
    bool loading = true;

    std::function<void()> onChange;
    void changed() const {
        if (onChange)
            onChange();
    }
};

// The switcher's arithmetic, kept apart so it can be checked by itself.
namespace SwitcherGeometry {

constexpr double kPadding = 18, kGap = 10, kHint = 26, kTitle = 30;
constexpr double kLoadingWidth = 300, kLoadingHeight = 120;

// The selection once the list has arrived after steps steps (n entries; the current one kept
// when there are none).
int select(int steps, int count, int current);
// The selection moved by delta, wrapping at both ends.
int step(int selection, int delta, int count);
struct Layout {
    Size tile;
    int columns = 1;
};
// Tile size and columns for count entries on a screen's visible frame.
Layout layout(Size visibleFrame, int count, bool previews);
// The panel's size: the loading size until the list arrived, then the grid's.
Size panelSize(bool loaded, int count, Size tile, int columns, bool titled);
// The panel's frame (bottom-left convention) a little above the middle of the visible frame.
Rect panelFrame(const Rect& visibleFrame, Size size);

} // namespace SwitcherGeometry

} // namespace pelmora
