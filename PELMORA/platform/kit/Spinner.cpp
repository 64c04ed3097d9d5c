// SPDX-License-Identifier: MIT
#include "platform/kit/Spinner.h"

#include "platform/kit/Environment.h"

#include <QPainter>

#include <chrono>
#include <cmath>

namespace pelmora {

namespace {
// 1 January 2001, 00:00:00 UTC: the reference all spinners keep time from.
constexpr std::chrono::seconds kReference{978307200};
} // namespace

Spinner::Spinner(RunLoop& loop, double size, QColor color, QWidget* parent)
    : QWidget(parent), m_loop(loop), m_size(size), m_color(color) {
    const int edge = int(std::ceil(size));
    setFixedSize(edge, edge);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void Spinner::setColor(const QColor& color) {
    m_color = color;
    update();
}

double Spinner::angleAt(base::WallTime t) {
    const double seconds = std::chrono::duration<double>(t.time_since_epoch() - kReference).count();
    double phase = std::fmod(seconds, kTurnSeconds);
    if (phase < 0)
        phase += kTurnSeconds;
    return 360.0 * phase / kTurnSeconds;
}

void Spinner::refresh() {
    const bool run = isVisible() && !Environment::motionPaused(this);
    if (run && !m_frames.active()) {
        m_frames =
            Timer(m_loop, m_loop.every(std::chrono::microseconds(33334), [this] { update(); }));
        update();
    } else if (!run) {
        m_frames.cancel();
    }
}

bool Spinner::event(QEvent* e) {
    switch (e->type()) {
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::ParentChange:
        refresh();
        break;
    default:
        if (e->type() == Environment::changeEvent())
            refresh();
        break;
    }
    return QWidget::event(e);
}

void Spinner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double r = m_size / 2 - kLineWidth / 2;
    const QRectF circle(m_size / 2 - r, m_size / 2 - r, 2 * r, 2 * r);
    QPen pen(m_color, kLineWidth);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    // Qt counts angles anticlockwise from 3 o'clock; the arc runs clockwise from 12 % to 82 %.
    const double start = -(0.12 * 360 + angle());
    p.drawArc(circle, int(std::lround(start * 16)), int(std::lround(-0.70 * 360 * 16)));
}

} // namespace pelmora
