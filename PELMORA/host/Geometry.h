// SPDX-License-Identifier: MIT
#pragma once

#include <algorithm>

namespace pelmora {

// Points and sizes of the desktop, in points. Which way y grows depends on the
// convention the caller names; these types carry none of their own.
struct Point {
    double x = 0;
    double y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
    double width = 0;
    double height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
    Point origin;
    Size size;

    Rect() = default;
    Rect(double x, double y, double width, double height) : origin{x, y}, size{width, height} {}
    Rect(Point o, Size s) : origin(o), size(s) {}

    double minX() const { return origin.x; }
    double minY() const { return origin.y; }
    double maxX() const { return origin.x + size.width; }
    double maxY() const { return origin.y + size.height; }
    double width() const { return size.width; }
    double height() const { return size.height; }
    bool isEmpty() const { return size.width <= 0 || size.height <= 0; }

    // The area two rectangles share; 0 when they do not meet.
    double overlapArea(const Rect& other) const {
        const double w = std::min(maxX(), other.maxX()) - std::max(minX(), other.minX());
        const double h = std::min(maxY(), other.maxY()) - std::max(minY(), other.minY());
        return (w > 0 && h > 0) ? w * h : 0.0;
    }
    friend bool operator==(const Rect&, const Rect&) = default;
};

} // namespace pelmora
