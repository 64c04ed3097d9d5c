// SPDX-License-Identifier: MIT
#pragma once

#include <QRectF>

#include <functional>

class QObject;
class QPainter;

namespace pelmora {

class SpringAnimation;

// The pressed look of the kit's buttons: held down, the label shrinks to 94 % about its centre
// and dims to 86 %, springing back when released.
class PressableStyle {
public:
    PressableStyle(QObject* owner, std::function<void()> repaint);

    static constexpr double kPressedScale = 0.94;
    static constexpr double kPressedOpacity = 0.86;

    void setPressed(bool pressed, bool animate);
    double scale() const;
    double opacity() const;
    // Applies the current scale about bounds' centre and the opacity to painter.
    void apply(QPainter& painter, const QRectF& bounds) const;

private:
    SpringAnimation* m_progress; // 0 released, 1 pressed; owned by the owner
};

} // namespace pelmora
