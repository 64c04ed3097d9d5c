// SPDX-License-Identifier: MIT
#include "island/Artwork.h"

#include "platform/kit/Palette.h"
#include "platform/kit/Symbols.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace pelmora {

Artwork::Artwork(QImage image, double size, double radius, QWidget* parent)
    : QWidget(parent), m_image(std::move(image)), m_size(size), m_radius(radius) {
    const int side = int(std::ceil(size));
    setFixedSize(side, side);
}

void Artwork::setImage(QImage image) {
    m_image = std::move(image);
    update();
}

void Artwork::paint(QPainter& p, const QRectF& square, const QImage& image, double radius) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(square, radius, radius);
    p.setClipPath(clip, Qt::IntersectClip);
    if (!image.isNull() && image.width() > 0 && image.height() > 0) {
        // Fill the square keeping the aspect ratio: the overflow is cut off on both sides.
        const double scale = std::max(square.width() / image.width(), square.height() / image.height());
        const QSizeF drawn(image.width() * scale, image.height() * scale);
        const QRectF target(square.center().x() - drawn.width() / 2, square.center().y() - drawn.height() / 2,
                            drawn.width(), drawn.height());
        p.drawImage(target, image);
    } else {
        QLinearGradient soft(square.topLeft(), square.bottomRight());
        soft.setColorAt(0, Palette::white(0.14));
        soft.setColorAt(1, Palette::white(0.05));
        p.fillRect(square, soft);
        Symbols::paint(p, "music.note", square.center(), noteSize(square.width()), Palette::tertiary());
    }
    p.restore();
}

void Artwork::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paint(p, QRectF(0, 0, m_size, m_size), m_image, m_radius);
}

} // namespace pelmora
