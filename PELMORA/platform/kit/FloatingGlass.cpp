// SPDX-License-Identifier: MIT
#include "platform/kit/FloatingGlass.h"

#include "platform/kit/Palette.h"

#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <vector>

namespace pelmora {

QPainterPath GlassShape::path(const QRectF& bounds, double inset) const {
    const QRectF r = bounds.adjusted(inset, inset, -inset, -inset);
    QPainterPath p;
    if (r.width() <= 0 || r.height() <= 0)
        return p;
    switch (kind) {
    case Kind::Circle: {
        const double d = std::min(r.width(), r.height());
        p.addEllipse(QRectF(r.center().x() - d / 2, r.center().y() - d / 2, d, d));
        break;
    }
    case Kind::Capsule: {
        const double rad = std::min(r.width(), r.height()) / 2;
        p.addRoundedRect(r, rad, rad);
        break;
    }
    case Kind::RoundedRect: {
        const double rad = std::clamp(radius - inset, 0.0, std::min(r.width(), r.height()) / 2);
        p.addRoundedRect(r, rad, rad);
        break;
    }
    }
    return p;
}

void strokeInside(QPainter& painter, const GlassShape& shape, const QRectF& bounds, double width,
                  std::initializer_list<QColor> stops) {
    QLinearGradient g(bounds.topLeft(), bounds.bottomRight());
    const int n = int(stops.size());
    int i = 0;
    for (const QColor& c : stops)
        g.setColorAt(n > 1 ? double(i++) / (n - 1) : 0.0, c);
    painter.save();
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QBrush(g), width));
    painter.drawPath(shape.path(bounds, width / 2));
    painter.restore();
}

void FloatingGlass::paintLayers(QPainter& painter, const QRectF& bounds) const {
    const QPainterPath outline = shape.path(bounds);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.fillPath(outline, Palette::black(kMaterialOpacity));
    painter.fillPath(outline, Palette::white(0.06 * strength));
    QLinearGradient sheen(bounds.topLeft(), bounds.bottomLeft());
    sheen.setColorAt(0, Palette::white(0.14 * strength));
    sheen.setColorAt(1, Palette::white(0));
    painter.fillPath(outline, sheen);
    painter.restore();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    strokeInside(painter, shape, bounds, kBorderWidth,
                 {Palette::white(0.42), Palette::white(0.07), Palette::white(0.2)});
    painter.restore();
}

void FloatingGlass::paint(QPainter& painter, const QRectF& bounds) const {
    if (!shadow || bounds.isEmpty()) {
        paintLayers(painter, bounds);
        return;
    }
    // The shadow is cast by the glass as one picture. The material stand-in is translucent where
    // real material is not, so the silhouette casts it, and it is kept from showing through.
    const double dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    QImage silhouette(
        QSize(int(std::ceil(bounds.width() * dpr)), int(std::ceil(bounds.height() * dpr))),
        QImage::Format_ARGB32_Premultiplied);
    silhouette.setDevicePixelRatio(dpr);
    silhouette.fill(Qt::transparent);
    {
        QPainter p(&silhouette);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(shape.path(QRectF(QPointF(0, 0), bounds.size())), Qt::black);
    }
    painter.save();
    QPainterPath outside;
    outside.addRect(bounds.adjusted(-4 * kShadowRadius, -4 * kShadowRadius, 4 * kShadowRadius,
                                    4 * kShadowRadius));
    painter.setClipPath(outside.subtracted(shape.path(bounds)), Qt::IntersectClip);
    paintShadow(painter, silhouette, bounds, kShadowOpacity, kShadowRadius,
                QPointF(0, kShadowOffsetY));
    painter.restore();
    paintLayers(painter, bounds);
}

namespace {

void boxBlur(std::vector<float>& a, int w, int h, int r, bool horizontal) {
    if (r <= 0)
        return;
    std::vector<float> out(a.size());
    const int len = horizontal ? w : h, lines = horizontal ? h : w;
    const float scale = 1.0f / float(2 * r + 1);
    for (int line = 0; line < lines; ++line) {
        auto at = [&](int i) -> float& {
            return horizontal ? a[size_t(line) * w + i] : a[size_t(i) * w + line];
        };
        auto put = [&](int i) -> float& {
            return horizontal ? out[size_t(line) * w + i] : out[size_t(i) * w + line];
        };
        float sum = 0;
        for (int i = -r; i <= r; ++i)
            sum += (i >= 0 && i < len) ? at(i) : 0.0f;
        for (int i = 0; i < len; ++i) {
            put(i) = sum * scale;
            const int add = i + r + 1, drop = i - r;
            sum += (add < len ? at(add) : 0.0f) - (drop >= 0 ? at(drop) : 0.0f);
        }
    }
    a.swap(out);
}

} // namespace

void blurAlpha(QImage& image, double radius) {
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int w = image.width(), h = image.height();
    std::vector<float> a(size_t(w) * h);
    for (int y = 0; y < h; ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < w; ++x)
            a[size_t(y) * w + x] = float(qAlpha(row[x]));
    }
    // A Gaussian of σ = radius ⁄ 2 as three box passes.
    const double sigma = std::max(radius, 0.0) * image.devicePixelRatioF() / 2;
    const int box = int(std::lround(std::sqrt(12.0 * sigma * sigma / 3 + 1) - 1) / 2);
    for (int pass = 0; pass < 3; ++pass) {
        boxBlur(a, w, h, box, true);
        boxBlur(a, w, h, box, false);
    }
    for (int y = 0; y < h; ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x)
            row[x] = qRgba(0, 0, 0, std::clamp(int(std::lround(a[size_t(y) * w + x])), 0, 255));
    }
}

void paintShadow(QPainter& painter, const QImage& picture, const QRectF& target, double opacity,
                 double radius, QPointF offset) {
    if (opacity <= 0 || picture.isNull())
        return;
    const double dpr = picture.devicePixelRatioF();
    const int pad = int(std::ceil(radius * 1.5 * dpr)) + 1;
    QImage shadow(picture.width() + 2 * pad, picture.height() + 2 * pad,
                  QImage::Format_ARGB32_Premultiplied);
    shadow.setDevicePixelRatio(dpr);
    shadow.fill(Qt::transparent);
    {
        QPainter p(&shadow);
        p.drawImage(QPointF(pad / dpr, pad / dpr), picture);
    }
    blurAlpha(shadow, radius);
    shadow.setDevicePixelRatio(dpr);
    painter.save();
    painter.setOpacity(painter.opacity() * opacity);
    painter.drawImage(target.topLeft() + offset - QPointF(pad / dpr, pad / dpr), shadow);
    painter.restore();
}

} // namespace pelmora
