// SPDX-License-Identifier: MIT
#include "panel/PanelPlacement.h"

#include "platform/kit/Metrics.h"

#include <algorithm>
#include <cmath>

namespace pelmora {

Size PanelPlacement::size(const DefaultsStore& store) {
    const auto width = store.real(kWidth);
    const auto height = store.real(kHeight);
    if (!width || !height || !std::isfinite(*width) || !std::isfinite(*height) || *width <= 0 || *height <= 0)
        return {Metrics::panelWidth, Metrics::panelHeight};
    return {std::min(std::max(*width, Metrics::panelWidth), Metrics::panelMaxWidth),
            std::min(std::max(*height, Metrics::panelMinHeight), Metrics::panelMaxHeight)};
}

void PanelPlacement::setSize(DefaultsStore& store, Size size) {
    store.set(kWidth, size.width);
    store.set(kHeight, size.height);
}

std::optional<Point> PanelPlacement::topLeft(const DefaultsStore& store) {
    const auto left = store.real(kLeft);
    if (!left || !std::isfinite(*left))
        return std::nullopt;
    const auto top = store.real(kTop).value_or(0);
    return Point{*left, std::isfinite(top) ? top : 0};
}

void PanelPlacement::setTopLeft(DefaultsStore& store, std::optional<Point> topLeft) {
    if (!topLeft) {
        store.remove(kLeft);
        store.remove(kTop);
        return;
    }
    store.set(kLeft, topLeft->x);
    store.set(kTop, topLeft->y);
}

Rect PanelGeometry::homeFrame(Size panel, std::optional<Rect> icon, std::optional<Rect> iconScreen,
                              std::optional<Rect> mainVisible) {
    const double w = panel.width, h = panel.height;
    if (icon) {
        const Rect visible = iconScreen ? *iconScreen : mainVisible ? *mainVisible : Rect();
        double x = icon->minX() + icon->width() / 2 - w / 2;
        x = std::max(x, visible.minX() + kSideRoom);
        x = std::min(x, visible.maxX() - w - kSideRoom);
        const bool lowerHalf = !visible.isEmpty() && icon->minY() + icon->height() / 2 > visible.minY() + visible.height() / 2;
        double y;
        if (lowerHalf) {
            y = icon->minY() - h - kHang;
            y = std::max(y, visible.minY() + kSideRoom);
        } else {
            y = icon->maxY() + kHang;
            y = std::min(y, visible.maxY() - h - kSideRoom);
            // An icon inside a top panel's strip (or one whose place is not known yet) would hang
            // the panel over that panel.
            if (!visible.isEmpty())
                y = std::max(y, visible.minY());
        }
        return {x, y, w, h};
    }
    const Rect visible = mainVisible ? *mainVisible : Rect(0, 0, 1440, 900);
    return {visible.maxX() - w - kCornerRight, visible.minY() + kCornerTop, w, h};
}

Rect PanelGeometry::targetFrame(Size panel, std::optional<Point> remembered, const std::vector<Rect>& visibleAreas,
                                const Rect& home) {
    if (!remembered)
        return home;
    const double w = panel.width, h = panel.height;
    const Rect wanted(remembered->x, remembered->y, w, h);
    for (const Rect& area : visibleAreas) {
        if (wanted.overlapArea(area) <= 0)
            continue;
        double x = std::max(wanted.minX(), area.minX());
        x = std::min(x, area.maxX() - w);
        double y = std::min(wanted.minY(), area.maxY() - h);
        y = std::max(y, area.minY());
        return {x, y, w, h};
    }
    return home;
}

Rect PanelGeometry::resized(const Rect& current, Size wanted, std::optional<Rect> visible) {
    const auto finite = [](double v, double fallback) { return std::isfinite(v) ? v : fallback; };
    const double room = visible ? visible->maxY() - current.minY() - kSideRoom : Metrics::panelMaxHeight;
    double height = std::max(finite(wanted.height, Metrics::panelMinHeight), Metrics::panelMinHeight);
    height = std::min(height, std::min(Metrics::panelMaxHeight, room));
    double width = std::max(finite(wanted.width, Metrics::panelWidth), Metrics::panelWidth);
    width = std::min(width, Metrics::panelMaxWidth);
    return {current.minX(), current.minY(), width, height};
}

bool PanelGeometry::snapsBack(Point topLeft, Point home) {
    return std::hypot(topLeft.x - home.x, topLeft.y - home.y) < kSnapBack;
}

} // namespace pelmora
