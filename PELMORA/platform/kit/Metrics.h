// SPDX-License-Identifier: MIT
#pragma once

#include <QSizeF>

namespace pelmora {

// Layout constants of the main panel and its cards, in points.
struct Metrics {
    static constexpr double panelWidth = 400;
    static constexpr double panelHeight = 656;
    static constexpr double panelMinHeight = 520;
    static constexpr double panelMaxWidth = 640;
    static constexpr double panelMaxHeight = 1120;
    static constexpr double panelRadius = 26;
    static constexpr double cardRadius = 20;
    static constexpr double gutter = 14;
    static QSizeF panelMaxSize() { return {panelMaxWidth, panelMaxHeight}; }
};

} // namespace pelmora
