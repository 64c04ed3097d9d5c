// SPDX-License-Identifier: MIT
#pragma once

#include "commands/RadialMenu.h"

#include <QImage>
#include <QWidget>

#include <functional>

namespace pelmora {

class SpringAnimation;

// The radial menu's drawing, 360 × 360: a dark glass disc, the arc over the lit slice, the lit
// action's symbol and title in the centre, and the slices as round buttons 118 points out, slice
// 0 straight up. It grows in from 0.6 and fades while the state shows and hides. Clicking a
// slice calls pick.
class RadialView : public QWidget {
public:
    RadialView(RadialState& state, std::function<void(std::size_t)> pick, QWidget* parent = nullptr);

    // The view as it is drawn now, at scale 2.
    QImage picture();
    // The slice whose button holds the point (view coordinates), if any.
    std::optional<std::size_t> sliceAt(QPointF point) const;
    // Whether a point of the view lies on the drawn disc.
    static bool onDisc(QPointF point);

    // The pointer moved over the view.
    std::function<void()> onPointerMove;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    void stateChanged();

    RadialState& m_state;
    std::function<void(std::size_t)> m_pick;
    SpringAnimation* m_appear;
    std::optional<std::size_t> m_pressed;
};

} // namespace pelmora
