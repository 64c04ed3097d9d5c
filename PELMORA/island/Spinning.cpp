// SPDX-License-Identifier: MIT
#include "island/Spinning.h"

#include "platform/kit/Environment.h"

#include <QEvent>
#include <QVariantAnimation>
#include <QWidget>

#include <cmath>

namespace pelmora {

namespace {
constexpr int kTurnMs = 1100;
} // namespace

Spinning::Spinning(QWidget* view) : QObject(view), m_view(view), m_clock(new QVariantAnimation(this)) {
    // The value only paces the frames; the angle is read from the loop's time.
    m_clock->setStartValue(0.0);
    m_clock->setEndValue(1.0);
    m_clock->setDuration(kTurnMs);
    m_clock->setLoopCount(-1);
    connect(m_clock, &QVariantAnimation::valueChanged, this, [this] { m_view->update(); });
    view->installEventFilter(this);
    follow();
}

double Spinning::angleAfter(double seconds) {
    if (!std::isfinite(seconds) || seconds <= 0)
        return 0;
    return 360.0 * std::fmod(seconds, turnSeconds) / turnSeconds;
}

double Spinning::angle() const { return angleAfter(m_clock->currentLoopTime() / 1000.0); }

bool Spinning::running() const { return m_clock->state() == QAbstractAnimation::Running; }

void Spinning::follow() {
    const bool run = m_view->isVisible() && !Environment::motionPaused(m_view);
    if (run && !running()) {
        m_clock->start();
    } else if (!run && running()) {
        // Shown again, the turn starts afresh from twelve o'clock.
        m_clock->stop();
        m_clock->setCurrentTime(0);
    }
}

bool Spinning::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_view) {
        const QEvent::Type type = event->type();
        if (type == QEvent::Show || type == QEvent::Hide || type == QEvent::ParentChange ||
            type == Environment::changeEvent())
            follow();
    }
    return QObject::eventFilter(watched, event);
}

} // namespace pelmora
