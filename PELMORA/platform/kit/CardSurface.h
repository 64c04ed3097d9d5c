// SPDX-License-Identifier: MIT
#pragma once

#include "platform/kit/Metrics.h"

#include <QWidget>

namespace pelmora {

// The card behind a pane's content: full width offered, content at the leading edge, inset by
// padding, on a glass rounded rectangle that darkens where the wallpaper shows behind it.
class CardSurface : public QWidget {
public:
    explicit CardSurface(QWidget* content, double radius = Metrics::cardRadius, double padding = 16,
                         QWidget* parent = nullptr);

    // The content takes the card's whole inner width instead of its own preferred width.
    void fillWidth();

    double radius() const { return m_radius; }
    double padding() const { return m_padding; }

    // The card's layers in bounds (the content is not drawn).
    static void paint(QPainter& painter, const QRectF& bounds, double radius, bool wallpaperBehind);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    QWidget* m_content;
    double m_radius;
    double m_padding;
};

} // namespace pelmora
