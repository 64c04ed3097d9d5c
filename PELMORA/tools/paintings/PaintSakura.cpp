// SPDX-License-Identifier: MIT
// Paints the live wallpaper's six landscapes from their geometry, so the tree stands in its sway
// region, blossom fills the canopy ellipses, the ground follows the ground line and the grass is
// clearly green below the grass line. Run by the build: pelmora-paint-sakura <folder>.
#include "platform/kit/SeededRandom.h"
#include "tools/WallpaperLandscape.h"

#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>
#include <cstdio>
#include <filesystem>

using namespace pelmora;

namespace {

QColor rgb(double r, double g, double b, double a = 1) { return QColor::fromRgbF(float(r), float(g), float(b), float(a)); }

struct Canvas {
    QPainter& p;
    double w;
    double h;
    QPointF at(double x, double y) const { return {x * w, y * h}; }
    QPointF at(Point point) const { return at(point.x, point.y); }
};

// Night-blue sky with a pale moon and two bands of blue hills: never tree-like (blue leads red).
void paintSky(const Canvas& c, SeededRandom& random, bool hills) {
    QLinearGradient sky(c.at(0, 0), c.at(0, 1));
    sky.setColorAt(0, rgb(0.07, 0.11, 0.24));
    sky.setColorAt(0.55, rgb(0.2, 0.28, 0.46));
    sky.setColorAt(1, rgb(0.3, 0.36, 0.52));
    c.p.fillRect(QRectF(0, 0, c.w, c.h), sky);
    for (int i = 0; i < 90; ++i) {
        const QPointF star = c.at(random.next(), random.next() * 0.5);
        c.p.setPen(Qt::NoPen);
        c.p.setBrush(rgb(0.75, 0.82, 0.98, 0.3 + 0.5 * random.next()));
        const double r = 0.6 + 1.4 * random.next();
        c.p.drawEllipse(star, r, r);
    }
    QRadialGradient moon(c.at(0.82, 0.12), 0.07 * std::min(c.w, c.h) * 2.2);
    moon.setColorAt(0, rgb(0.78, 0.86, 0.99, 0.5));
    moon.setColorAt(1, rgb(0.4, 0.5, 0.8, 0));
    c.p.setBrush(moon);
    c.p.drawEllipse(c.at(0.82, 0.12), 0.15 * std::min(c.w, c.h), 0.15 * std::min(c.w, c.h));
    c.p.setBrush(rgb(0.8, 0.87, 0.99));
    c.p.drawEllipse(c.at(0.82, 0.12), 0.04 * std::min(c.w, c.h), 0.04 * std::min(c.w, c.h));
    if (!hills)
        return;
    for (int band = 0; band < 2; ++band) {
        QPainterPath ridge(c.at(0, 1));
        const double top = 0.5 + 0.07 * band;
        for (int i = 0; i <= 24; ++i) {
            const double x = i / 24.0;
            ridge.lineTo(c.at(x, top - 0.05 * std::sin(x * 5.3 + band * 2.1) - 0.03 * std::sin(x * 13 + band)));
        }
        ridge.lineTo(c.at(1, 1));
        ridge.closeSubpath();
        c.p.fillPath(ridge, band == 0 ? rgb(0.16, 0.24, 0.4) : rgb(0.12, 0.2, 0.34));
    }
}

// The ground below the ground line: grass where it moves, a dark floor and a wooden stand where
// the ground line steps (the bonsai's table).
void paintGround(const Canvas& c, const LandscapeArt& art, SeededRandom& random, bool stand) {
    QPainterPath land(c.at(0, 1.01));
    for (const Point& point : art.ground)
        land.lineTo(c.at(point));
    land.lineTo(c.at(1, 1.01));
    land.closeSubpath();
    if (!stand || art.grassTop <= 1) {
        QLinearGradient grass(c.at(0, art.ground.front().y - 0.08), c.at(0, 1));
        grass.setColorAt(0, rgb(0.24, 0.5, 0.22));
        grass.setColorAt(1, rgb(0.1, 0.3, 0.12));
        c.p.fillPath(land, grass);
        // Blades: strokes of lighter and darker green, all clearly green.
        c.p.save();
        c.p.setClipPath(land);
        for (int i = 0; i < int(c.w * 0.9); ++i) {
            const double x = random.next();
            const double y = art.groundY(x) + random.next() * (1.02 - art.groundY(x));
            const double length = (0.006 + 0.018 * random.next()) * c.h * (0.5 + y);
            const double lean = (random.next() - 0.5) * 0.5;
            const double tone = random.next();
            c.p.setPen(QPen(rgb(0.12 + 0.14 * tone, 0.36 + 0.26 * tone, 0.12 + 0.1 * tone), std::max(1.0, c.w / 900)));
            const QPointF foot = c.at(x, y);
            c.p.drawLine(foot, foot + QPointF(lean * length, -length));
        }
        c.p.restore();
    } else {
        c.p.fillPath(land, rgb(0.1, 0.08, 0.1));
    }
    if (!stand)
        return;
    // The raised middle of the ground line is the stand's top.
    double left = 0;
    double right = 1;
    double top = 1;
    for (std::size_t i = 0; i + 1 < art.ground.size(); ++i)
        if (art.ground[i + 1].y < art.ground[i].y - 0.01) {
            left = art.ground[i + 1].x;
            top = art.ground[i + 1].y;
        } else if (art.ground[i + 1].y > art.ground[i].y + 0.01) {
            right = art.ground[i].x;
        }
    QRectF board(c.at(left, top), c.at(right, std::min(1.0, top + 0.035)));
    QLinearGradient wood(board.topLeft(), board.bottomLeft());
    wood.setColorAt(0, rgb(0.36, 0.22, 0.14));
    wood.setColorAt(1, rgb(0.22, 0.13, 0.09));
    c.p.fillRect(board, wood);
    c.p.fillRect(QRectF(c.at(left + 0.02, top + 0.035), c.at(left + 0.05, 1.01)), rgb(0.2, 0.12, 0.08));
    c.p.fillRect(QRectF(c.at(right - 0.05, top + 0.035), c.at(right - 0.02, 1.01)), rgb(0.2, 0.12, 0.08));
}

// The trunk from its foot to each canopy ellipse, and blossom clusters filling the ellipses.
void paintTree(const Canvas& c, const LandscapeArt& art, SeededRandom& random, Point foot, double girth) {
    c.p.setPen(Qt::NoPen);
    const Point crown = art.canopy.front().centre;
    for (std::size_t i = 0; i < art.canopy.size(); ++i) {
        const Point to = art.canopy[i].centre;
        const double width = (i == 0 ? girth : girth * 0.55) * c.w;
        const Point from = i == 0 ? foot : Point{crown.x, (crown.y + foot.y) / 2};
        QPainterPath limb(c.at(from));
        limb.cubicTo(c.at(from.x + (to.x - from.x) * 0.1, from.y - (from.y - to.y) * 0.5),
                     c.at(to.x - (to.x - from.x) * 0.4, to.y + 0.05), c.at(to));
        c.p.strokePath(limb, QPen(rgb(0.3, 0.18, 0.14), width, Qt::SolidLine, Qt::RoundCap));
        c.p.strokePath(limb, QPen(rgb(0.4, 0.25, 0.2), width * 0.35, Qt::SolidLine, Qt::RoundCap));
        // Twigs reaching out into the ellipse.
        for (int t = 0; t < 6; ++t) {
            const double angle = random.next() * 6.283;
            const Point tip{to.x + art.canopy[i].radii.width * 0.8 * std::cos(angle),
                            to.y + art.canopy[i].radii.height * 0.8 * std::sin(angle)};
            QPainterPath twig(c.at(to));
            twig.lineTo(c.at(tip));
            c.p.strokePath(twig, QPen(rgb(0.28, 0.17, 0.13), width * 0.18, Qt::SolidLine, Qt::RoundCap));
        }
    }
    const QColor blossom[] = {rgb(0.98, 0.76, 0.83), rgb(0.95, 0.62, 0.72), rgb(1, 0.87, 0.91), rgb(0.86, 0.5, 0.62)};
    for (const CanopyEllipse& ellipse : art.canopy) {
        const int clusters = int(2200 * ellipse.radii.width * ellipse.radii.height * 40);
        for (int i = 0; i < std::max(clusters, 120); ++i) {
            const double angle = random.next() * 6.283;
            const double r = std::sqrt(random.next());
            const Point at{ellipse.centre.x + ellipse.radii.width * r * std::cos(angle),
                           ellipse.centre.y + ellipse.radii.height * r * std::sin(angle)};
            const double size = (0.004 + 0.012 * random.next()) * c.w;
            QColor colour = blossom[int(random.next() * 4) % 4];
            colour.setAlphaF(float(0.55 + 0.45 * random.next()));
            c.p.setBrush(colour);
            c.p.drawEllipse(c.at(at), size, size);
        }
    }
}

QImage paint(WallpaperLandscape landscape, WallpaperPlacement placement) {
    const bool tall = placement == WallpaperPlacement::panel;
    QImage image(tall ? 800 : 2560, tall ? 1312 : 1440, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const Canvas c{p, double(image.width()), double(image.height())};
    const LandscapeArt art = LandscapeArt::of(landscape, placement, {});
    SeededRandom random(std::hash<std::string>{}(art.resource));
    const bool bonsai = landscape != WallpaperLandscape::hill;
    paintSky(c, random, landscape != WallpaperLandscape::bonsai);
    paintGround(c, art, random, bonsai);
    const Point crown = art.canopy.front().centre;
    if (bonsai) {
        // A pot on the stand, the trunk rising from it.
        const double groundTop = art.groundY(crown.x);
        const double potHeight = tall ? 0.05 : 0.07;
        QRectF pot(c.at(crown.x - 0.12, groundTop - potHeight), c.at(crown.x + 0.12, groundTop));
        QLinearGradient glaze(pot.topLeft(), pot.bottomLeft());
        glaze.setColorAt(0, rgb(0.42, 0.24, 0.2));
        glaze.setColorAt(1, rgb(0.26, 0.14, 0.12));
        p.setPen(Qt::NoPen);
        p.setBrush(glaze);
        p.drawRoundedRect(pot, pot.height() * 0.2, pot.height() * 0.2);
        paintTree(c, art, random, {crown.x - 0.02, groundTop - potHeight}, tall ? 0.05 : 0.03);
    } else {
        paintTree(c, art, random, {crown.x, art.groundY(crown.x) + 0.01}, tall ? 0.05 : 0.028);
    }
    return image;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: pelmora-paint-sakura <folder>\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const std::filesystem::path folder = argv[1];
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    for (WallpaperLandscape landscape : {WallpaperLandscape::bonsai, WallpaperLandscape::hill, WallpaperLandscape::bonsaiHill})
        for (WallpaperPlacement placement : {WallpaperPlacement::panel, WallpaperPlacement::desktop}) {
            const LandscapeArt art = LandscapeArt::of(landscape, placement, {});
            const std::filesystem::path file = folder / (art.resource + ".png");
            if (!paint(landscape, placement).save(QString::fromStdString(file.string()), "PNG")) {
                std::fprintf(stderr, "pelmora-paint-sakura: cannot write %s\n", file.c_str());
                return 1;
            }
        }
    return 0;
}
