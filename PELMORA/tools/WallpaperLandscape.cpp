// SPDX-License-Identifier: MIT
#include "tools/WallpaperLandscape.h"

#include <algorithm>

namespace pelmora {

std::string_view rawValue(WallpaperLandscape landscape) {
    switch (landscape) {
    case WallpaperLandscape::bonsai:
        return "bonsai";
    case WallpaperLandscape::hill:
        return "hill";
    case WallpaperLandscape::bonsaiHill:
        return "bonsaiHill";
    case WallpaperLandscape::custom:
        return "custom";
    }
    return "bonsai";
}

std::optional<WallpaperLandscape> landscapeFromRaw(std::string_view raw) {
    for (WallpaperLandscape landscape : kAllWallpaperLandscapes)
        if (rawValue(landscape) == raw)
            return landscape;
    return std::nullopt;
}

Copy copyKey(WallpaperLandscape landscape) {
    switch (landscape) {
    case WallpaperLandscape::bonsai:
        return Copy::wpBonsai;
    case WallpaperLandscape::hill:
        return Copy::wpHill;
    case WallpaperLandscape::bonsaiHill:
        return Copy::wpBonsaiHill;
    case WallpaperLandscape::custom:
        return Copy::wpCustom;
    }
    return Copy::wpBonsai;
}

double LandscapeArt::groundY(double x) const {
    if (ground.empty())
        return 1;
    if (x <= ground.front().x)
        return ground.front().y;
    if (x >= ground.back().x || ground.size() == 1)
        return ground.back().y;
    for (std::size_t i = 0; i + 1 < ground.size(); ++i) {
        const Point a = ground[i];
        const Point b = ground[i + 1];
        if (x >= a.x && x <= b.x)
            return a.y + (x - a.x) * (b.y - a.y) / std::max(b.x - a.x, 0.0001);
    }
    return ground.back().y;
}

namespace {

LandscapeArt make(std::string resource, Rect sway, double swayAmount, Point focus, double landingSpread,
                  double grassTop, double halo, Point haloCenter, std::vector<CanopyEllipse> canopy,
                  std::vector<Point> ground) {
    LandscapeArt art;
    art.resource = std::move(resource);
    art.sway = sway;
    art.swayAmount = swayAmount;
    art.focus = focus;
    art.landingSpread = landingSpread;
    art.grassTop = grassTop;
    art.halo = halo;
    art.haloCenter = haloCenter;
    art.canopy = std::move(canopy);
    art.ground = std::move(ground);
    return art;
}

CanopyEllipse e(double cx, double cy, double rx, double ry) { return {{cx, cy}, {rx, ry}}; }

} // namespace

LandscapeArt LandscapeArt::of(WallpaperLandscape landscape, WallpaperPlacement placement, const std::string& custom) {
    const bool panel = placement == WallpaperPlacement::panel;
    switch (landscape) {
    case WallpaperLandscape::bonsai:
        if (panel)
            return make("sakura-bonsai-tall", {0.02, 0.3, 0.97, 0.42}, 0.007, {0.5, 0.5}, 0.01, 2, 1, {0.5, 0.45},
                        {e(0.5, 0.42, 0.32, 0.09), e(0.25, 0.55, 0.18, 0.06), e(0.75, 0.55, 0.18, 0.06)},
                        {{0, 0.96}, {0.049, 0.96}, {0.05, 0.84}, {0.88, 0.84}, {0.881, 0.96}, {1, 0.96}});
        return make("sakura-bonsai-wide", {0.22, 0.04, 0.58, 0.62}, 0.0035, {0.5, 0.5}, 0.01, 2, 1, {0.5, 0.35},
                    {e(0.5, 0.28, 0.18, 0.15), e(0.38, 0.5, 0.1, 0.08), e(0.66, 0.48, 0.09, 0.08)},
                    {{0, 0.97}, {0.299, 0.97}, {0.3, 0.86}, {0.7, 0.86}, {0.701, 0.97}, {1, 0.97}});
    case WallpaperLandscape::hill:
        if (panel)
            return make("sakura-hill-tall", {0.04, 0.15, 0.92, 0.41}, 0.007, {0.5, 0.5}, 0.32, 0.6, 0, {0.5, 0.45},
                        {e(0.5, 0.3, 0.36, 0.1), e(0.25, 0.42, 0.15, 0.07), e(0.75, 0.42, 0.15, 0.07)},
                        {{0, 0.64}, {0.3, 0.61}, {0.52, 0.6}, {0.75, 0.61}, {1, 0.64}});
        return make("sakura-hill-wide", {0.3, 0.06, 0.64, 0.54}, 0.0035, {0.6, 0.5}, 0.2, 0.7, 0, {0.5, 0.45},
                    {e(0.62, 0.3, 0.25, 0.17), e(0.45, 0.42, 0.1, 0.08), e(0.8, 0.42, 0.1, 0.07)},
                    {{0, 0.75}, {0.3, 0.73}, {0.62, 0.71}, {0.85, 0.73}, {1, 0.75}});
    case WallpaperLandscape::bonsaiHill:
        if (panel)
            return make("sakura-bonsai-hill-tall", {0.2, 0.38, 0.64, 0.3}, 0.006, {0.5, 0.5}, 0.1, 0.62, 0, {0.5, 0.45},
                        {e(0.5, 0.48, 0.25, 0.07), e(0.38, 0.57, 0.12, 0.05), e(0.65, 0.57, 0.12, 0.05)},
                        {{0, 0.86}, {0.149, 0.86}, {0.15, 0.72}, {0.85, 0.72}, {0.851, 0.86}, {1, 0.86}});
        return make("sakura-bonsai-hill-wide", {0.27, 0.3, 0.46, 0.36}, 0.003, {0.5, 0.5}, 0.08, 0.64, 0, {0.5, 0.45},
                    {e(0.5, 0.42, 0.17, 0.08), e(0.42, 0.55, 0.09, 0.05), e(0.6, 0.54, 0.08, 0.05)},
                    {{0, 0.9}, {0.309, 0.9}, {0.31, 0.8}, {0.72, 0.8}, {0.721, 0.9}, {1, 0.9}});
    case WallpaperLandscape::custom:
        break;
    }
    return make(custom, {}, 0, {0.5, 0.5}, 0, 2, 0, {0.5, 0.45}, {}, {{0, 1.05}, {1, 1.05}});
}

} // namespace pelmora
