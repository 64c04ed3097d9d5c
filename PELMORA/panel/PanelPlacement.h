// SPDX-License-Identifier: MIT
#pragma once

#include "host/DefaultsStore.h"
#include "host/Geometry.h"

#include <optional>
#include <vector>

namespace pelmora {

// Where the person dragged the panel and how large they made it, in the standard defaults.
// The top-left corner is in the desktop's coordinates (y grows downwards).
struct PanelPlacement {
    static constexpr const char* kWidth = "panelWidth";
    static constexpr const char* kHeight = "panelHeight";
    static constexpr const char* kLeft = "panelLeft";
    static constexpr const char* kTop = "panelTop";

    // Both stored values above 0 (and finite): clamped to 400…640 × 520…1120; else 400 × 656.
    static Size size(const DefaultsStore& store);
    static void setSize(DefaultsStore& store, Size size);
    // None unless a number is stored under "panelLeft".
    static std::optional<Point> topLeft(const DefaultsStore& store);
    // A point writes both keys; none removes both.
    static void setTopLeft(DefaultsStore& store, std::optional<Point> topLeft);
};

// The panel's geometry rules, in the desktop's coordinates (y grows downwards).
struct PanelGeometry {
    // How far the panel hangs from the tray icon, keeps from the screen's sides, and sits
    // from the top right corner when there is no icon to hang from.
    static constexpr double kHang = 6;
    static constexpr double kSideRoom = 8;
    static constexpr double kCornerRight = 12;
    static constexpr double kCornerTop = 10;
    // A drag released this close to home slides back and forgets the placement.
    static constexpr double kSnapBack = 44;

    // Centred on the tray icon, 6 below it (above it when the icon sits in the lower half of
    // its screen), 8 from the screen's sides; without a visible icon, the top right corner of
    // the main screen's visible area, or of (0, 0, 1440, 900) without any screen.
    static Rect homeFrame(Size panel, std::optional<Rect> icon, std::optional<Rect> iconScreen,
                          std::optional<Rect> mainVisible);
    // The remembered corner clamped into the first visible area it touches (the right and top
    // edges win on a screen too small); home when it touches none or none is remembered.
    static Rect targetFrame(Size panel, std::optional<Point> remembered, const std::vector<Rect>& visibleAreas,
                            const Rect& home);
    // A wanted size clamped to 400…640 wide and 520…min(1120, room down to 8 above the
    // visible area's bottom) high, the top left corner kept.
    static Rect resized(const Rect& current, Size wanted, std::optional<Rect> visible);
    // Whether a released drag is close enough to home to slide back.
    static bool snapsBack(Point topLeft, Point home);
};

} // namespace pelmora
