// SPDX-License-Identifier: MIT
#pragma once

#include <QColor>
#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QResizeEvent>
#include <QWidget>

#include <cmath>

namespace pelmora::test {

// The widget (and its children) drawn on a transparent picture at one pixel per point.
inline QImage picture(QWidget& widget, QSize size = {}) {
    if (size.isValid())
        widget.resize(size);
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// Resizes a hidden widget and delivers the resize at once, as showing it would.
inline void layOut(QWidget& widget, QSize size) {
    widget.resize(size);
    QResizeEvent event(size, size);
    QCoreApplication::sendEvent(&widget, &event);
}

// The same picture over an opaque backdrop, so blended colours can be compared.
inline QImage pictureOver(QWidget& widget, const QColor& backdrop, QSize size = {}) {
    QImage top = picture(widget, size);
    QImage out(top.size(), QImage::Format_ARGB32_Premultiplied);
    out.fill(backdrop);
    QPainter p(&out);
    p.drawImage(0, 0, top);
    return out;
}

// src drawn at opacity over an opaque dst, per channel (0…255).
inline QColor over(const QColor& dst, const QColor& src, double opacity) {
    auto mix = [&](int d, int s) { return int(std::lround(d + (s - d) * opacity)); };
    return QColor(mix(dst.red(), src.red()), mix(dst.green(), src.green()),
                  mix(dst.blue(), src.blue()));
}

inline bool near(const QColor& a, const QColor& b, int tolerance = 3) {
    return std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance &&
           std::abs(a.alpha() - b.alpha()) <= tolerance;
}

// How many pixels in rect are within tolerance of colour (alpha included).
inline int countNear(const QImage& image, const QRect& rect, const QColor& color,
                     int tolerance = 8) {
    int n = 0;
    const QRect r = rect.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            n += near(image.pixelColor(x, y), color, tolerance) ? 1 : 0;
    return n;
}

inline int opaqueCount(const QImage& image, const QRect& rect, int minAlpha = 32) {
    int n = 0;
    const QRect r = rect.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            n += qAlpha(image.pixel(x, y)) >= minAlpha ? 1 : 0;
    return n;
}

} // namespace pelmora::test

#define EXPECT_COLOR_NEAR(actual, expected, tol)                                                   \
    EXPECT_TRUE(::pelmora::test::near((actual), (expected), (tol)))                                \
        << "got " << (actual).name(QColor::HexArgb).toStdString() << " want "                      \
        << (expected).name(QColor::HexArgb).toStdString()
