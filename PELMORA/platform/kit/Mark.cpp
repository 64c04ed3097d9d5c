// SPDX-License-Identifier: MIT
#include "platform/kit/Mark.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <algorithm>
#include <cmath>

namespace pelmora {

std::array<QRectF, 4> Mark::rects(const QRectF& r) {
    const double x0 = r.x(), y0 = r.y(), W = r.width(), H = r.height();
    const double g = std::max(0.055 * W, 1.5);
    const double a = 0.28 * W;
    const double b = 0.12 * W;
    const double c = a + b + 2 * g;
    const double w3 = std::max(W - c, 1.0);
    const double h3 = std::max((H - g) * 0.5, 1.0);
    return {QRectF(x0, y0, a, H), QRectF(x0 + a + g, y0, b, H), QRectF(x0 + c, y0, w3, h3),
            QRectF(x0 + c, y0 + h3 + g, w3, h3)};
}

QIcon Mark::StatusImage::icon() const {
    QIcon icon(QPixmap::fromImage(image));
    icon.setIsMask(isTemplate);
    return icon;
}

Mark::StatusImage Mark::statusImage(bool awake, bool recording, double pixelRatio,
                                    const QColor& labelColor) {
    const double dpr =
        std::isfinite(pixelRatio) && pixelRatio > 0 ? std::min(pixelRatio, 16.0) : 1.0;
    QImage image(int(std::lround(20 * dpr)), int(std::lround(16 * dpr)),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Drawn in points with y up.
    p.scale(dpr, dpr);
    p.translate(0, 16);
    p.scale(1, -1);
    p.setPen(Qt::NoPen);
    p.setBrush(recording ? labelColor : QColor(Qt::black));
    for (const QRectF& tile : rects(QRectF(1.5, 3.5, 17, 10)))
        p.drawRoundedRect(tile, 0.8, 0.8);
    if (awake)
        p.drawRoundedRect(QRectF(1.5, 0.6, 17, 1.5), 0.75, 0.75);
    if (recording) {
        p.setBrush(QColor::fromRgbF(1.0f, 0.23f, 0.19f));
        p.drawEllipse(QRectF(13.5, 9.5, 6.5, 6.5));
    }
    p.end();
    image.setDevicePixelRatio(dpr);
    return {image, !recording, "PELMORA"};
}

QImage Mark::roundedMask(double radius) {
    const double r = std::isfinite(radius) ? std::clamp(radius, 0.0, 4096.0) : 0.0;
    const int edge = int(std::ceil(2 * r + 1));
    QImage image(edge, edge, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawRoundedRect(QRectF(0, 0, edge, edge), r, r);
    return image;
}

QImage Mark::stretchedMask(double radius, QSize size) {
    const QImage source = roundedMask(radius);
    QImage out(size.expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter p(&out);
    // Nine parts: corners copied, edges and centre stretched (cap insets r on every side).
    const int s = source.width();
    const int cap =
        std::min({int(std::floor(radius > 0 ? radius : 0)), out.width() / 2, out.height() / 2});
    const int xs[] = {0, cap, s - cap, s};
    const int ys[] = {0, cap, s - cap, s};
    const int xd[] = {0, cap, out.width() - cap, out.width()};
    const int yd[] = {0, cap, out.height() - cap, out.height()};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            p.drawImage(QRect(xd[i], yd[j], xd[i + 1] - xd[i], yd[j + 1] - yd[j]), source,
                        QRect(xs[i], ys[j], xs[i + 1] - xs[i], ys[j + 1] - ys[j]));
    return out;
}

} // namespace pelmora
