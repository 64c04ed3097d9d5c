// SPDX-License-Identifier: MIT
#pragma once

#include <QIcon>
#include <QImage>
#include <QRectF>

#include <array>

namespace pelmora {

// The application's mark, drawn in code: a wide bar, a narrow bar and two stacked blocks.
struct Mark {
    // The four tiles laid out in r, in y-up terms: tile 4 sits h3 + gap above tile 3.
    static std::array<QRectF, 4> rects(const QRectF& r);

    struct StatusImage {
        QImage image;    // 20 × 16 points at the requested pixel ratio
        bool isTemplate; // tinted by the desktop unless recording
        QString description;
        QIcon icon() const;
    };
    // The tray image: the mark, an underline while the lid-awake mode is on, a red dot while a
    // screen recording runs. labelColor is the desktop's text colour, used while recording.
    static StatusImage statusImage(bool awake, bool recording, double pixelRatio = 2.0,
                                   const QColor& labelColor = QColor(255, 255, 255, 217));

    // A black rounded square of (2r + 1) points with corner radius r; stretched without
    // touching its corners by stretchedMask.
    static QImage roundedMask(double radius);
    // The mask stretched to size: the r-wide edges keep their shape, the middle is stretched.
    static QImage stretchedMask(double radius, QSize size);
};

} // namespace pelmora
