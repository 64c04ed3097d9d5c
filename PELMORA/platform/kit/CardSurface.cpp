// SPDX-License-Identifier: MIT
#include "platform/kit/CardSurface.h"

#include "platform/kit/Environment.h"
#include "platform/kit/FloatingGlass.h"
#include "platform/kit/Overlay.h"
#include "platform/kit/Palette.h"

#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>

namespace pelmora {

CardSurface::CardSurface(QWidget* content, double radius, double padding, QWidget* parent)
    : QWidget(parent), m_content(content), m_radius(radius), m_padding(padding) {
    auto* layout = new QHBoxLayout(this);
    const int m = int(padding);
    layout->setContentsMargins(m, m, m, m);
    layout->setSpacing(0);
    if (content)
        layout->addWidget(content, 0, Qt::AlignLeft | Qt::AlignVCenter);
    layout->addStretch(1);
    // Not capped at its preferred height: that is measured at the width the content prefers, and
    // a wrapped text laid out narrower needs more lines than it counts.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void CardSurface::fillWidth() {
    auto* box = static_cast<QHBoxLayout*>(layout());
    for (int i = box->count() - 1; i >= 0; --i)
        if (box->itemAt(i)->spacerItem())
            delete box->takeAt(i);
    if (m_content) {
        box->setAlignment(m_content, Qt::AlignVCenter);
        box->setStretchFactor(m_content, 1);
    }
}

void CardSurface::paint(QPainter& painter, const QRectF& bounds, double radius,
                        bool wallpaperBehind) {
    const GlassShape shape = GlassShape::rounded(radius);
    const QPainterPath outline = shape.path(bounds);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The live wallpaper is painted in the window, where nothing blurs it: the card's dark
    // backing is as opaque as a sharp, busy picture behind needs to leave no more than a trace
    // beside its texts, as the floating glass over a compositor that blends without blur.
    if (wallpaperBehind)
        painter.fillPath(outline, QColor::fromRgbF(0.05f, 0.05f, 0.06f, float(Glass::plateOpacity(Glass::Backdrop::blended))));
    painter.fillPath(outline, Palette::white(0.055));
    QLinearGradient top(bounds.topLeft(), QPointF(bounds.left(), bounds.center().y()));
    top.setColorAt(0, Palette::white(0.06));
    top.setColorAt(1, Palette::white(0));
    QPainterPath upper;
    upper.addRect(QRectF(bounds.left(), bounds.top(), bounds.width(), bounds.height() / 2));
    painter.fillPath(outline.intersected(upper), top);
    strokeInside(painter, shape, bounds, 0.8,
                 {Palette::white(0.2), Palette::white(0.05), Palette::white(0.09)});
    painter.restore();
}

void CardSurface::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paint(p, QRectF(rect()), m_radius, Environment::wallpaperBehind(this));
}

bool CardSurface::event(QEvent* event) {
    if (event->type() == Environment::changeEvent() || event->type() == QEvent::ParentChange)
        update();
    return QWidget::event(event);
}

} // namespace pelmora
