// SPDX-License-Identifier: MIT
#include "platform/kit/IconRenderer.h"

#include "platform/kit/FloatingGlass.h"
#include "platform/kit/Mark.h"
#include "platform/kit/PictureFile.h"
#include "platform/kit/SeededRandom.h"

#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <utility>
#include <vector>

namespace pelmora {

namespace {

QColor rgb(double r, double g, double b, double a = 1) {
    return QColor::fromRgbF(float(r), float(g), float(b), float(a));
}

// A linear gradient over bounds along angle (degrees, anticlockwise from +x in y-up terms):
// the first colour where the direction starts, the last where it leaves the bounds.
QLinearGradient angled(const QRectF& bounds, double degrees, const QColor& from, const QColor& to) {
    const double rad = degrees * std::numbers::pi / 180;
    const QPointF d(std::cos(rad), std::sin(rad));
    const QPointF c = bounds.center();
    double reach = 0;
    for (const QPointF& corner :
         {bounds.topLeft(), bounds.topRight(), bounds.bottomLeft(), bounds.bottomRight()})
        reach = std::max(reach, (corner - c).x() * d.x() + (corner - c).y() * d.y());
    QLinearGradient g(c - d * reach, c + d * reach);
    g.setColorAt(0, from);
    g.setColorAt(1, to);
    return g;
}

QPainterPath roundedPath(const QRectF& r, double radius) {
    QPainterPath p;
    const double rad = std::clamp(radius, 0.0, std::min(r.width(), r.height()) / 2);
    p.addRoundedRect(r, rad, rad);
    return p;
}

void drawSlabShadow(QPainter& device, int n, const QRectF& slab, double radius, double s) {
    QImage mask(n, n, QImage::Format_ARGB32_Premultiplied);
    mask.fill(Qt::transparent);
    {
        QPainter p(&mask);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(roundedPath(slab, radius), Qt::black);
    }
    // The slab is symmetric about the middle, so its y-down outline is the same rectangle; the
    // shadow falls 12 units down the picture.
    paintShadow(device, mask, QRectF(0, 0, n, n), 0.38, 26 * s, QPointF(0, 12 * s));
}

void draw(QPainter& device, int n, const IconRenderer::Slab& slab) {
    const double s = n / 1024.0;
    const QRectF R(slab.inset * s, slab.inset * s, (1024 - 2 * slab.inset) * s,
                   (1024 - 2 * slab.inset) * s);
    const QPainterPath P = roundedPath(R, slab.radius * s);
    device.setRenderHint(QPainter::Antialiasing);
    if (slab.shadow)
        drawSlabShadow(device, n, R, slab.radius * s, s);

    // From here on, y runs up as in the drawing's design.
    QPainter& p = device;
    p.save();
    p.translate(0, n);
    p.scale(1, -1);
    p.setPen(Qt::NoPen);
    if (slab.shadow)
        p.fillPath(P, Qt::black);

    p.save();
    p.setClipPath(P);
    p.fillPath(P, angled(R, -90, rgb(0.2, 0.19, 0.18), rgb(0.045, 0.043, 0.04)));
    SeededRandom random(IconRenderer::kFleckSeed);
    const QColor gold = rgb(0.84, 0.73, 0.52, 0.42);
    const QColor chalk = rgb(1, 1, 1, 0.09);
    for (int i = 0; i < slab.flecks; ++i) {
        const double r1 = random.next(), r2 = random.next(), r3 = random.next(), r4 = random.next();
        const double x = R.left() + R.width() * r1;
        const double y = R.top() + R.height() * r2;
        const double d = (0.8 + 2.4 * r3) * s;
        p.setBrush(r4 > 0.68 ? gold : chalk);
        p.drawEllipse(QRectF(x, y, d, d));
    }
    QPainterPath sheen;
    sheen.moveTo(R.left(), R.bottom());
    sheen.lineTo(R.left() + 0.66 * R.width(), R.bottom());
    sheen.lineTo(R.left(), R.top() + 0.36 * R.height());
    sheen.closeSubpath();
    p.fillPath(sheen, angled(sheen.boundingRect(), -50, rgb(1, 1, 1, 0.15), rgb(1, 1, 1, 0)));
    p.restore();

    const double F = slab.mark;
    const double L = 0.6 * F * s;
    const QRectF markRect(512 * s - 0.5 * F * s, 512 * s - 0.5 * L, F * s, L);
    for (const QRectF& tile : Mark::rects(markRect))
        p.fillPath(roundedPath(tile, F * 12 / 500 * s),
                   angled(tile, -90, rgb(0.99, 0.97, 0.93), rgb(0.83, 0.76, 0.64)));

    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(rgb(1, 1, 1, 0.13), 3 * s));
    p.drawPath(roundedPath(R.adjusted(2 * s, 2 * s, -2 * s, -2 * s), slab.radius * s - 2 * s));
    p.restore();
}

int writeAll(const QString& folder,
             const std::vector<std::pair<QString, std::pair<int, IconRenderer::Slab>>>& rows) {
    std::error_code ignored;
    std::filesystem::create_directories(folder.toStdString(), ignored);
    int written = 0;
    for (const auto& [name, size] : rows) {
        const auto image = IconRenderer::render(size.first, size.second);
        if (!image)
            continue;
        // Whole or not at all: a half-written icon never replaces a good one.
        if (!writePicture(*image, std::filesystem::path((folder + "/" + name + ".png").toStdString())))
            continue;
        ++written;
    }
    return written;
}

int runMode(int argc, char** argv, const std::string& folder, int (*write)(const QString&)) {
    // Drawing needs no screen: never ask for one, so the modes run on machines without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    write(QString::fromStdString(folder));
    return 0;
}

} // namespace

int IconRenderer::runIconsetMode(int argc, char** argv, const std::string& folder) {
    return runMode(argc, argv, folder, &IconRenderer::writeIconset);
}

int IconRenderer::runExtensionIconsMode(int argc, char** argv, const std::string& folder) {
    return runMode(argc, argv, folder, &IconRenderer::writeExtensionIcons);
}

std::optional<QImage> IconRenderer::render(int pixels) {
    return render(pixels, Slab());
}

std::optional<QImage> IconRenderer::render(int pixels, const Slab& slab) {
    if (pixels < 1 || pixels > kMaxPixels)
        return std::nullopt;
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return std::nullopt;
    image.fill(Qt::transparent);
    Slab safe = slab;
    safe.flecks = std::max(slab.flecks, 0);
    QPainter painter(&image);
    if (!painter.isActive())
        return std::nullopt;
    draw(painter, pixels, safe);
    painter.end();
    return image;
}

int IconRenderer::writeIconset(const QString& folder) {
    const Slab slab;
    return writeAll(folder, {{"icon_16x16", {16, slab}},
                             {"icon_16x16@2x", {32, slab}},
                             {"icon_32x32", {32, slab}},
                             {"icon_32x32@2x", {64, slab}},
                             {"icon_128x128", {128, slab}},
                             {"icon_128x128@2x", {256, slab}},
                             {"icon_256x256", {256, slab}},
                             {"icon_256x256@2x", {512, slab}},
                             {"icon_512x512", {512, slab}},
                             {"icon_512x512@2x", {1024, slab}}});
}

int IconRenderer::writeExtensionIcons(const QString& folder) {
    return writeAll(folder, {{"icon16", {16, Slab{0, 230, 780, false, 0}}},
                             {"icon32", {32, Slab{16, 220, 720, false, 0}}},
                             {"icon48", {48, Slab{48, 210, 620, false, 200}}},
                             {"icon128", {128, Slab{64, 200, 560, true, 520}}}});
}

} // namespace pelmora
