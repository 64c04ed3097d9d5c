// SPDX-License-Identifier: MIT
#include "island/DownloadRing.h"

#include "island/IslandAnimation.h"
#include "island/Spinning.h"
#include "platform/kit/Palette.h"
#include "platform/kit/SpringAnimation.h"
#include "platform/kit/Symbols.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace pelmora {

namespace {

std::optional<double> held(std::optional<double> progress) {
    if (!progress || !std::isfinite(*progress))
        return std::nullopt;
    return std::clamp(*progress, 0.0, 1.0);
}

} // namespace

DownloadRing::DownloadRing(std::optional<double> progress, double size, QWidget* parent)
    : QWidget(parent), m_size(std::isfinite(size) && size > 0 ? size : 0), m_progress(held(progress)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    const int side = int(std::ceil(m_size));
    setFixedSize(side, side);
    m_shown = std::make_unique<SpringAnimation>(islandQuick(), m_progress.value_or(0), [this] { update(); }, nullptr);
    if (!m_progress)
        m_spin = new Spinning(this);
}

DownloadRing::~DownloadRing() = default;

void DownloadRing::setProgress(std::optional<double> progress) {
    const std::optional<double> was = m_progress;
    m_progress = held(progress);
    if (m_progress) {
        delete m_spin;
        m_spin = nullptr;
        // From no fraction the arc starts at the new value; between fractions it glides.
        m_shown->setTarget(*m_progress, was.has_value() && isVisible());
    } else if (!m_spin) {
        m_spin = new Spinning(this);
    }
    update();
}

double DownloadRing::span() const { return m_progress ? std::clamp(m_shown->value(), 0.0, 1.0) : unknownSpan; }

bool DownloadRing::spinning() const { return m_spin && m_spin->running(); }

void DownloadRing::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = m_size;
    const QRectF box(lineWidth / 2, lineWidth / 2, s - lineWidth, s - lineWidth);
    p.setPen(QPen(Palette::white(0.16), lineWidth, Qt::SolidLine, Qt::FlatCap));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(box);
    const double arc = span();
    if (arc > 0) {
        // Qt counts angles anticlockwise from three o'clock, in sixteenths of a degree.
        const double start = m_progress ? 90 : -(m_spin ? m_spin->angle() : 0);
        p.setPen(QPen(Palette::positive(), lineWidth, Qt::SolidLine, Qt::RoundCap));
        p.drawArc(box, int(std::lround(start * 16)), int(std::lround(-arc * 360 * 16)));
    }
    Symbols::paint(p, "arrow.down", QRectF(0, 0, s, s).center(), 0.42 * s, Palette::positive());
}

} // namespace pelmora
