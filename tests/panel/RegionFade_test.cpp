// SPDX-License-Identifier: MIT
// The pane's fade, drawn region by region, against Qt's own opacity effect with the same mask:
// the same widgets over a ground that changes under them, repainted in the small pieces the
// live wallpaper asks for, in one large piece and whole, give the same pixels: a piece painted
// at another time leaves no seam against the rest.
#include "panel/RegionFade.h"

#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

using namespace pelmora;

namespace {

// What lies under the faded widget: a gradient and squares that move with each step.
class Ground : public QWidget {
public:
    using QWidget::QWidget;
    int step = 0;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QLinearGradient base(0, 0, width(), height());
        base.setColorAt(0, QColor(40, 60, 90));
        base.setColorAt(1, QColor(200, 120, 80));
        p.fillRect(rect(), base);
        p.setRenderHint(QPainter::Antialiasing);
        for (int i = 0; i < 12; ++i) {
            p.setBrush(QColor::fromHsv((i * 30 + step * 7) % 360, 180, 240, 200));
            p.setPen(Qt::NoPen);
            p.drawEllipse(QPointF((i * 53 + step * 11) % width(), (i * 97 + step * 5) % height()), 9.5, 6.25);
        }
    }
};

// A translucent rounded card with a line of text, as the panes' rows are.
class Card : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
        p.fillPath(path, QColor(255, 255, 255, 38));
        p.setPen(QColor(255, 255, 255, 90));
        p.drawPath(path);
        p.setPen(Qt::white);
        p.drawText(rect().adjusted(12, 0, -12, 0), Qt::AlignVCenter, QStringLiteral("Wi-Fi · Bluetooth · 42 %"));
    }
};

struct Scene {
    explicit Scene(bool regionFade) {
        window.resize(300, 420);
        window.setAttribute(Qt::WA_TranslucentBackground);
        ground = new Ground(&window);
        ground->setGeometry(window.rect());
        content = new QWidget(&window);
        content->setAttribute(Qt::WA_TranslucentBackground);
        content->setGeometry(0, 60, 300, 360);
        for (int i = 0; i < 6; ++i)
            (new Card(content))->setGeometry(12, 8 + i * 58, 276, 50);
        auto* label = new QLabel(QStringLiteral("The pane's last line, under the fade"), content);
        label->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, 200)"));
        label->setGeometry(16, 340, 260, 18);
        QLinearGradient fade(0, 0, 0, 360);
        fade.setColorAt(0, Qt::transparent);
        fade.setColorAt(18.0 / 360, Qt::black);
        fade.setColorAt(1 - 40.0 / 360, Qt::black);
        fade.setColorAt(1 - 8.0 / 360, Qt::transparent);
        fade.setColorAt(1, Qt::transparent);
        QGraphicsOpacityEffect* effect = regionFade ? new RegionFade(content) : new QGraphicsOpacityEffect(content);
        effect->setOpacity(1);
        effect->setOpacityMask(fade);
        content->setGraphicsEffect(effect);
    }
    QWidget window;
    Ground* ground = nullptr;
    QWidget* content = nullptr;
};

QImage frameOf(Scene& scene, const QImage& before, const QRegion& region) {
    QImage image = before;
    // render() puts the region's bounding rectangle at the offset given.
    scene.window.render(&image, region.boundingRect().topLeft(), region, QWidget::DrawChildren);
    return image;
}

// The largest difference of a channel between two pictures.
int largestDifference(const QImage& a, const QImage& b) {
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* p = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* q = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x)
            for (int shift = 0; shift < 32; shift += 8)
                largest = std::max(largest, std::abs(int((p[x] >> shift) & 0xff) - int((q[x] >> shift) & 0xff)));
    }
    return largest;
}

} // namespace

TEST(RegionFade, DrawsWhatQtsOpacityEffectDrawsInEveryRepaintedRegion) {
    Scene qt(false), ours(true);
    QImage blank(300, 420, QImage::Format_ARGB32_Premultiplied);
    blank.fill(Qt::transparent);
    QImage was = frameOf(qt, blank, QRegion(qt.window.rect()));
    QImage mine = frameOf(ours, blank, QRegion(ours.window.rect()));
    ASSERT_EQ(was, mine) << "the whole window";
    // Rectangles as the wallpaper's petals ask for (8-row bands, tens of pixels), one tall piece
    // across the fade's edges, and the whole window again.
    std::vector<QRegion> regions;
    for (int step = 1; step <= 6; ++step) {
        QRegion petals;
        for (int i = 0; i < 14; ++i)
            petals += QRect((i * 41 + step * 13) % 270, ((i * 67 + step * 29) % 400) / 8 * 8, 22 + i % 3 * 5, 24);
        regions.push_back(petals);
    }
    regions.push_back(QRegion(40, 50, 210, 370));
    regions.push_back(QRegion(0, 380, 300, 40));
    regions.push_back(QRegion(qt.window.rect()));
    int step = 0;
    for (const QRegion& region : regions) {
        qt.ground->step = ours.ground->step = ++step;
        was = frameOf(qt, was, region);
        mine = frameOf(ours, mine, region);
        // The mask's gradient worked out from another origin rounds a level or two otherwise.
        EXPECT_EQ(largestDifference(was, mine), 0) << "step " << step << ", " << region.rectCount() << " rectangles";
    }
}
