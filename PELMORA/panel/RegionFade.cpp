// SPDX-License-Identifier: MIT
#include "panel/RegionFade.h"

#include <QPaintEngine>
#include <QPainter>
#include <QPixmap>
#include <QWidget>

namespace pelmora {

void RegionFade::draw(QPainter* painter) {
    auto* widget = qobject_cast<QWidget*>(parent());
    const QTransform world = painter->worldTransform();
    QPaintEngine* engine = painter->paintEngine();
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatio() : 1.0;
    // Where the region cannot be read plainly (a transform that is more than a move, a scaled
    // screen, no engine), Qt's own way.
    if (!widget || widget->graphicsEffect() != this || !engine || ratio != 1.0 || world.type() > QTransform::TxTranslate ||
        opacity() <= 0.0 || opacity() > 1.0) {
        QGraphicsOpacityEffect::draw(painter);
        return;
    }
    // The widget's rectangle on the device, and the part of it being painted now.
    const QRect bounds = world.mapRect(QRectF(widget->rect())).toAlignedRect();
    QRegion painted(bounds);
    if (const QRegion system = engine->systemClip(); !system.isEmpty())
        painted &= system;
    if (painter->hasClipping())
        painted &= world.map(painter->clipRegion());
    if (painted.isEmpty())
        return;
    // The widget and its children rendered once into a transparent picture of the region's
    // bounds, only where the region lies; masked as QGraphicsOpacityEffect masks its picture of
    // the whole widget, and drawn where it lies. The mask and the drawing go rectangle by
    // rectangle: Qt splits a fill of more than about a hundred spans across its worker threads,
    // and waking them costs more than the fill of a few rows.
    // The picture starts where the widget does, as Qt's does: the mask's gradient is then worked
    // out from the same origin, to the same levels.
    const QRect area = painted.boundingRect().united(QRect(bounds.topLeft(), QSize(1, 1)));
    QPixmap pixmap(area.size());
    pixmap.fill(Qt::transparent);
    // render() puts the region's bounding rectangle at the target offset.
    widget->render(&pixmap, painted.boundingRect().topLeft() - area.topLeft(), painted.translated(-bounds.topLeft()),
                   QWidget::DrawChildren);
    const QPointF shift(world.dx(), world.dy());
    {
        QPainter mask(&pixmap);
        mask.setRenderHints(painter->renderHints());
        mask.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        mask.setWorldTransform(world * QTransform::fromTranslate(-area.x(), -area.y()));
        for (const QRect& piece : painted)
            mask.fillRect(QRectF(piece).translated(-shift), opacityMask());
    }
    painter->save();
    painter->setOpacity(opacity());
    painter->setWorldTransform(QTransform());
    for (const QRect& piece : painted)
        painter->drawPixmap(piece.topLeft(), pixmap, piece.translated(-area.topLeft()));
    painter->restore();
}

} // namespace pelmora
