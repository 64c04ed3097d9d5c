// SPDX-License-Identifier: MIT
#pragma once

#include <QImage>
#include <QWidget>

#include <algorithm>

class QPainter;

namespace pelmora {

// The value kept within [low, high]: the greater of it and low, then the smaller of that and
// high (so a reversed range gives high rather than undefined behaviour).
template <typename T> T clamped(const T& value, const T& low, const T& high) {
    return std::min(std::max(value, low), high);
}

// The cover of a track as a rounded square: the picture filling it (cropped to the centre,
// never letterboxed), or a faint gradient with a music note when there is none.
class Artwork : public QWidget {
public:
    Artwork(QImage image, double size, double radius, QWidget* parent = nullptr);

    void setImage(QImage image);
    const QImage& image() const { return m_image; }
    double side() const { return m_size; }
    double radius() const { return m_radius; }
    // The note's point size without a picture.
    static double noteSize(double size) { return 0.42 * size; }
    static void paint(QPainter& painter, const QRectF& square, const QImage& image, double radius);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_image;
    double m_size;
    double m_radius;
};

} // namespace pelmora
