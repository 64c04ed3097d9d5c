// SPDX-License-Identifier: MIT
#pragma once

#include <QGraphicsOpacityEffect>

namespace pelmora {

// An opacity mask over a widget and its children that draws only the region being painted: Qt's
// own effect renders the whole widget into a picture at every paint, so a small repaint of what
// lies beneath (the live wallpaper's moving petals) rendered a whole pane each frame. The pixels
// are those of QGraphicsOpacityEffect with the same mask and opacity. Main thread.
class RegionFade final : public QGraphicsOpacityEffect {
public:
    using QGraphicsOpacityEffect::QGraphicsOpacityEffect;

protected:
    void draw(QPainter* painter) override;
};

} // namespace pelmora
