// SPDX-License-Identifier: MIT
#pragma once

#include "spine/Phrase.h"

#include <QImage>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QWidget>

#include <functional>
#include <optional>

namespace pelmora {

// The area of the screen a screenshot takes, picked on a still of the screen: the still covers
// the whole screen, dimmed, with a hint; the area dragged over shows undimmed and its part of the
// still is the shot. Escape or the right button gives it up. It holds the keyboard and the
// pointer only while it is shown. Main thread.
class AreaPicker final : public QWidget {
public:
    using Done = std::function<void(std::optional<QImage>)>;
    // Shows the picker over the screens; `done` once, with the picked part of the still, or none
    // when the person gave up or no screen could be read (then at once).
    static void pick(Done done);
    // The rectangle two corners span, as wide as they are apart.
    static QRect span(QPoint from, QPoint to);

    static const Phrase hint;
    static constexpr int kDim = 110; // the still's dimming, of 255

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    AreaPicker(QPixmap still, QRect geometry, Done done);
    void hold();
    void finish(std::optional<QImage> image);

    QPixmap m_still;
    Done m_done;
    std::optional<QPoint> m_from;
    QPoint m_to;
    int m_tries = 0;
};

} // namespace pelmora
