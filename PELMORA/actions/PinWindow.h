// SPDX-License-Identifier: MIT
#pragma once

#include "host/Geometry.h"

#include <QImage>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pelmora {

// A picture pinned above ordinary windows until the person closes it: moved by dragging,
// zoomed with the wheel, copied with Ctrl+C, closed with Escape, Ctrl+W or a double click.
// Any number may be open; each lives in `open()` until dismissed. Main thread.
class PinWindow : public QWidget {
    Q_OBJECT
public:
    // Pins the picture by the pointer on the screen under it.
    static PinWindow* pin(const QImage& image, std::optional<std::string> title);
    static const std::vector<PinWindow*>& open();
    // Told after a copy (the program shows its notice).
    static std::function<void()>& onCopied();

    // The pin's size for a picture of w × h: the longer side at most 320, never enlarged.
    static QSizeF pinSize(double width, double height);
    // The origin that centres the pin on the pointer, at least 12 inside the visible frame.
    static QPointF origin(QSizeF size, QPointF pointer, QRectF visible);
    // The width after one wheel step: precise deltas count 0.004, line steps 0.04; 80…2400.
    static double zoomedWidth(double width, double delta, bool precise);

    const QImage& image() const { return m_image; }
    double aspect() const { return m_aspect; }
    void copyImage();
    void dismiss();

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    explicit PinWindow(const QImage& image);

    QImage m_image;
    double m_aspect = 1;
    bool m_hover = false;
    QPoint m_dragOffset;
    // Where the pin was put, until the person first presses on it.
    std::optional<QPoint> m_placedAt;
};

} // namespace pelmora
