// SPDX-License-Identifier: MIT
#include "platform/ScreenSpace.h"

#include "platform/PlatformHosts.h"

namespace pelmora::ScreenSpace {

namespace {

ScreenHost& host() { return *platformHosts().screens; }

double heightOf(const std::vector<ScreenInfo>& list) { return list.empty() ? 0.0 : list.front().frame.height(); }

Rect flip(const Rect& r, double height) { return Rect(r.minX(), height - r.maxY(), r.width(), r.height()); }

} // namespace

double primaryHeight() { return heightOf(host().screens()); }

Rect toAX(const Rect& r) { return flip(r, primaryHeight()); }
Rect toAppKit(const Rect& r) { return flip(r, primaryHeight()); }
Point toAX(Point p) { return Point{p.x, primaryHeight() - p.y}; }
Point toAppKit(Point p) { return Point{p.x, primaryHeight() - p.y}; }

bool mouseInRect(Point p, const Rect& r) {
    return p.x >= r.minX() && p.x < r.maxX() && p.y > r.minY() && p.y <= r.maxY();
}

ScreenInfo mouseScreen() {
    const auto list = host().screens();
    if (list.empty())
        return ScreenInfo{};
    if (auto mouse = host().pointer())
        for (const ScreenInfo& s : list)
            if (mouseInRect(*mouse, s.frame))
                return s;
    if (auto main = host().mainScreen(); main && *main < list.size())
        return list[*main];
    return list.front();
}

ScreenInfo screen(const Rect& topLeft) {
    const auto list = host().screens();
    if (list.empty())
        return ScreenInfo{};
    const Rect r = flip(topLeft, heightOf(list));
    std::size_t best = 0;
    double bestArea = r.overlapArea(list.front().frame);
    for (std::size_t i = 1; i < list.size(); ++i) {
        const double area = r.overlapArea(list[i].frame);
        if (area > bestArea) {
            best = i;
            bestArea = area;
        }
    }
    return list[best];
}

std::optional<ScreenInfo> notchScreen() {
    for (const ScreenInfo& s : host().screens())
        if (s.safeAreaTop > 0 && s.auxiliaryTopLeft)
            return s;
    return std::nullopt;
}

} // namespace pelmora::ScreenSpace
