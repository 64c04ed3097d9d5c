// SPDX-License-Identifier: MIT
#include "island/Breathing.h"

#include "platform/kit/Environment.h"

#include <QEasingCurve>
#include <QEvent>
#include <QVariantAnimation>
#include <QWidget>

#include <cmath>

namespace pelmora {

namespace {

constexpr int kBreathMs = 1800;

// Ease in and out: slow at both ends of each half breath.
double eased(double x) {
    static const QEasingCurve curve = [] {
        QEasingCurve c(QEasingCurve::BezierSpline);
        c.addCubicBezierSegment(QPointF(0.42, 0), QPointF(0.58, 1), QPointF(1, 1));
        return c;
    }();
    return curve.valueForProgress(x);
}

} // namespace

Breathing::Breathing(QWidget* view) : QObject(view), m_view(view), m_clock(new QVariantAnimation(this)) {
    // One loop is a whole breath, in and out; the value only paces the frames.
    m_clock->setStartValue(0.0);
    m_clock->setEndValue(1.0);
    m_clock->setDuration(kBreathMs);
    m_clock->setLoopCount(-1);
    connect(m_clock, &QVariantAnimation::valueChanged, this, [this] { m_view->update(); });
    view->installEventFilter(this);
    follow();
}

double Breathing::opacityAfter(double seconds) {
    if (!std::isfinite(seconds) || seconds <= 0)
        return dim;
    const double phase = std::fmod(seconds, 2 * halfSeconds);
    const double x = phase <= halfSeconds ? phase / halfSeconds : (2 * halfSeconds - phase) / halfSeconds;
    return dim + (1 - dim) * eased(x);
}

double Breathing::opacity() const { return opacityAfter(m_clock->currentLoopTime() / 1000.0); }

bool Breathing::running() const { return m_clock->state() == QAbstractAnimation::Running; }

void Breathing::follow() {
    const bool run = m_view->isVisible() && !Environment::motionPaused(m_view);
    if (run && !running()) {
        m_clock->start();
    } else if (!run && running()) {
        // Shown again, the breath starts dim.
        m_clock->stop();
        m_clock->setCurrentTime(0);
    }
}

bool Breathing::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_view) {
        const QEvent::Type type = event->type();
        if (type == QEvent::Show || type == QEvent::Hide || type == QEvent::ParentChange ||
            type == Environment::changeEvent())
            follow();
    }
    return QObject::eventFilter(watched, event);
}

} // namespace pelmora
