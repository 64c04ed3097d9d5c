// SPDX-License-Identifier: MIT
#include "windows/SwitcherModel.h"

#include <algorithm>
#include <cmath>

namespace pelmora::SwitcherGeometry {

int select(int steps, int count, int current) {
    if (count == 0)
        return current;
    if (count == 1)
        return 0;
    return ((steps % count) + count) % count;
}

int step(int selection, int delta, int count) {
    if (count <= 0)
        return selection;
    return ((selection + delta) % count + count) % count;
}

Layout layout(Size frame, int count, bool previews) {
    const int n = std::max(count, 1);
    double w = previews ? 228 : 136;
    double h = previews ? 176 : 140;
    if (n > 12) {
        w *= 0.82;
        h *= 0.82;
    }
    if (n > 24) {
        w *= 0.8;
        h *= 0.8;
    }
    const double availW = frame.width * 0.9 - 36 + 10;
    const double availH = frame.height * 0.82 - 90;
    const auto truncated = [](double v) {
        // A screen too small for one tile gives zero or less; columns stay at least one.
        return v < 1 ? 0 : v > 1e6 ? 1'000'000 : int(std::trunc(v));
    };
    const int fit = truncated(availW / (w + 10));
    int columns = n <= 7 ? n : std::max(1, std::min(n, fit));
    int rows = (n + columns - 1) / columns;
    while (availH < (h + 10) * rows && w > 90) {
        w *= 0.88;
        columns = std::max(1, std::min(n, truncated(availW / (w + 10))));
        rows = (n + columns - 1) / columns;
        h *= 0.88;
    }
    return Layout{Size{std::round(w), std::round(h)}, columns};
}

Size panelSize(bool loaded, int count, Size tile, int columns, bool titled) {
    if (!loaded)
        return Size{kLoadingWidth, kLoadingHeight};
    const int n = std::max(count, 1);
    const int c = std::max(columns, 1);
    const int rows = (n + c - 1) / c;
    double width = (tile.width + kGap) * std::min(c, n) - kGap + 2 * kPadding;
    double height = (tile.height + kGap) * rows - kGap + 2 * kPadding + kHint + (titled ? kTitle : 0);
    return Size{std::max(width, kLoadingWidth), std::max(height, kLoadingHeight)};
}

Rect panelFrame(const Rect& visible, Size size) {
    const double midX = visible.origin.x + visible.size.width / 2;
    const double midY = visible.origin.y + visible.size.height / 2;
    return Rect(midX - size.width / 2, midY - size.height / 2 + visible.size.height * 0.04, size.width, size.height);
}

} // namespace pelmora::SwitcherGeometry
