// SPDX-License-Identifier: MIT
#pragma once

#include "host/Geometry.h"
#include "spine/Copy.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelmora {

// The painting the live wallpaper shows; the raw values are what the settings store.
enum class WallpaperLandscape { bonsai, hill, bonsaiHill, custom };

// Where a scene runs: behind the main panel (tall painting) or on the desktop (wide painting).
enum class WallpaperPlacement { panel, desktop };

inline constexpr std::array<WallpaperLandscape, 4> kAllWallpaperLandscapes{
    WallpaperLandscape::bonsai, WallpaperLandscape::hill, WallpaperLandscape::bonsaiHill, WallpaperLandscape::custom};

std::string_view rawValue(WallpaperLandscape landscape);
std::optional<WallpaperLandscape> landscapeFromRaw(std::string_view raw);
Copy copyKey(WallpaperLandscape landscape);

// One ellipse of a tree's canopy, in fractions of the painting (y downwards).
struct CanopyEllipse {
    Point centre;
    Size radii;
};

// One painting in one placement. Every position is a fraction of the painting as displayed:
// x from the left edge, y from the top edge (downwards).
struct LandscapeArt {
    std::string resource;
    Rect sway;
    double swayAmount = 0;
    Point focus{0.5, 0.5};
    std::vector<CanopyEllipse> canopy;
    std::vector<Point> ground;
    double landingSpread = 0;
    double grassTop = 2;
    double halo = 0;
    Point haloCenter{0.5, 0.45};

    // The ground line's y at x, interpolated between its points; 1 without points.
    double groundY(double x) const;

    // The painting geometry of a landscape; the custom one shows `custom`.
    static LandscapeArt of(WallpaperLandscape landscape, WallpaperPlacement placement, const std::string& custom);
};

} // namespace pelmora
