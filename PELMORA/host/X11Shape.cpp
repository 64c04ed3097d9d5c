// SPDX-License-Identifier: MIT
#include "host/X11Shape.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

#include <cmath>
#include <string>

namespace pelmora::X11Shape {

bool setInput(X11Display& display, X11Display::Window window, const std::vector<Rect>& areas) {
    if (!display.connected() || window == 0)
        return false;
    Display* d = display.display();
    int event = 0, error = 0;
    if (!XShapeQueryExtension(d, &event, &error))
        return false;
    std::vector<XRectangle> rects;
    for (const Rect& r : areas) {
        if (r.isEmpty())
            continue;
        const double x = std::floor(r.minX()), y = std::floor(r.minY());
        rects.push_back({static_cast<short>(x), static_cast<short>(y),
                         static_cast<unsigned short>(std::ceil(r.maxX() - x)),
                         static_cast<unsigned short>(std::ceil(r.maxY() - y))});
    }
    const bool ok = display.checked([&] {
        XShapeCombineRectangles(d, window, ShapeInput, 0, 0, rects.data(), static_cast<int>(rects.size()), ShapeSet,
                                Unsorted);
    });
    XFlush(d);
    return ok;
}

bool takesInputAt(X11Display& display, X11Display::Window window, Point rootPoint) {
    if (!display.connected() || window == 0)
        return true;
    Display* d = display.display();
    int event = 0, error = 0;
    if (!XShapeQueryExtension(d, &event, &error))
        return true;
    int x = 0, y = 0;
    ::Window child = 0;
    XWindowAttributes attributes;
    if (!XTranslateCoordinates(d, display.root(), window, int(std::floor(rootPoint.x)), int(std::floor(rootPoint.y)), &x,
                               &y, &child) ||
        !XGetWindowAttributes(d, window, &attributes))
        return true;
    // The window manager's decorations around it take their own presses.
    if (x < 0 || y < 0 || x >= attributes.width || y >= attributes.height)
        return true;
    int count = 0, ordering = 0;
    XRectangle* rects = XShapeGetRectangles(d, window, ShapeInput, &count, &ordering);
    bool inside = false;
    for (int i = 0; i < count && !inside; ++i)
        inside = x >= rects[i].x && x < rects[i].x + rects[i].width && y >= rects[i].y && y < rects[i].y + rects[i].height;
    if (rects)
        XFree(rects);
    return inside;
}

bool compositing(X11Display& display) {
    if (!display.connected())
        return false;
    Display* d = display.display();
    const std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(d));
    return XGetSelectionOwner(d, display.atom(name.c_str())) != 0;
}

} // namespace pelmora::X11Shape
