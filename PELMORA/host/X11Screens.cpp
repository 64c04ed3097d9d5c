// SPDX-License-Identifier: MIT
#include "host/X11Screens.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace pelmora {

std::vector<std::pair<std::string, Rect>> X11Screens::monitors() {
    std::vector<std::pair<std::string, Rect>> out;
    if (!m_display->connected())
        return out;
    Display* d = m_display->display();
    int eventBase = 0, errorBase = 0, count = 0;
    XRRMonitorInfo* list = nullptr;
    m_display->checked([&] {
        if (XRRQueryExtension(d, &eventBase, &errorBase))
            list = XRRGetMonitors(d, m_display->root(), True, &count);
    });
    for (int i = 0; i < count; ++i) {
        std::string name;
        if (char* n = list[i].name ? XGetAtomName(d, list[i].name) : nullptr) {
            name = n;
            XFree(n);
        }
        auto entry = std::make_pair(name, Rect(list[i].x, list[i].y, list[i].width, list[i].height));
        if (list[i].primary)
            out.insert(out.begin(), entry);
        else
            out.push_back(entry);
    }
    if (list)
        XRRFreeMonitors(list);
    if (out.empty()) {
        // A server without monitor information still has its one screen.
        Screen* s = DefaultScreenOfDisplay(d);
        out.emplace_back("screen", Rect(0, 0, WidthOfScreen(s), HeightOfScreen(s)));
    }
    return out;
}

std::vector<ScreenInfo> X11Screens::screens() {
    std::vector<ScreenInfo> out;
    const auto list = monitors();
    if (list.empty())
        return out;
    const Rect primary = list.front().second;
    for (const auto& [name, r] : list) {
        ScreenInfo info;
        info.name = name;
        // Root coordinates grow down from the root's corner; the frame grows up from the
        // primary screen's bottom-left corner.
        info.frame = Rect(r.minX() - primary.minX(), primary.height() - (r.maxY() - primary.minY()), r.width(),
                          r.height());
        out.push_back(info);
    }
    return out;
}

std::optional<std::size_t> X11Screens::mainScreen() {
    auto active = m_display->activeWindow();
    if (!active)
        return std::nullopt;
    auto frame = m_display->frame(*active);
    if (!frame)
        return std::nullopt;
    const auto list = monitors();
    std::optional<std::size_t> best;
    double bestArea = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const double area = frame->overlapArea(list[i].second);
        if (area > bestArea) {
            best = i;
            bestArea = area;
        }
    }
    return best;
}

std::optional<Point> X11Screens::pointer() {
    if (!m_display->connected())
        return std::nullopt;
    const auto list = monitors();
    if (list.empty())
        return std::nullopt;
    ::Window rootReturn = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned int mask = 0;
    if (!XQueryPointer(m_display->display(), m_display->root(), &rootReturn, &child, &rx, &ry, &wx, &wy, &mask))
        return std::nullopt;
    const Rect primary = list.front().second;
    return Point{rx - primary.minX(), primary.height() - (ry - primary.minY())};
}

} // namespace pelmora
