// SPDX-License-Identifier: MIT
#include "island/LiveRow.h"

#include "platform/kit/KitFont.h"
#include "platform/kit/Palette.h"
#include "platform/kit/QtText.h"
#include "platform/kit/Symbols.h"
#include "spine/Say.h"

#include <QEasingCurve>
#include <QFontMetricsF>
#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>
#include <chrono>

namespace pelmora {

namespace {

constexpr double kLine = 2.2;
constexpr double kPad = 18;
constexpr double kSpacing = 12;
constexpr double kValueWidth = 40;
constexpr double kBar = 4;


bool measured(const LiveActivity& a) { return a.progress().has_value(); }

} // namespace

// ------------------------------------------------------------------ LiveRing

LiveRing::LiveRing(std::shared_ptr<LiveActivity> activity, double size, QWidget* parent)
    : QWidget(parent), m_activity(std::move(activity)), m_size(size), m_spin(new QVariantAnimation(this)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    resize(int(size), int(size));
    m_spin->setStartValue(0.0);
    m_spin->setEndValue(360.0);
    m_spin->setDuration(1100);
    m_spin->setLoopCount(-1);
    connect(m_spin, &QVariantAnimation::valueChanged, this, [this] { update(); });
    if (m_activity)
        m_observer = m_activity->observe([this] { follow(); });
}

LiveRing::~LiveRing() {
    if (m_activity)
        m_activity->unobserve(m_observer);
}

double LiveRing::arcSpan(std::optional<double> progress) {
    if (!progress)
        return 0.28;
    return std::clamp(std::max(*progress, 0.03), 0.0, 1.0);
}

bool LiveRing::spinning() const { return m_spin->state() == QAbstractAnimation::Running; }

void LiveRing::follow() {
    const bool spin = isVisible() && m_activity && !measured(*m_activity);
    if (spin && !spinning())
        m_spin->start();
    else if (!spin)
        m_spin->stop();
    update();
}

void LiveRing::showEvent(QShowEvent*) { follow(); }
void LiveRing::hideEvent(QHideEvent*) { m_spin->stop(); }

void LiveRing::paintEvent(QPaintEvent*) {
    if (!m_activity)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor tint = m_activity->tint();
    const QRectF box(kLine / 2, kLine / 2, m_size - kLine, m_size - kLine);
    p.setPen(QPen(Palette::withOpacity(tint, 0.22), kLine, Qt::SolidLine, Qt::FlatCap));
    p.drawEllipse(box);
    const double span = arcSpan(m_activity->progress());
    const double turn = measured(*m_activity) ? 0 : m_spin->currentValue().toDouble();
    p.setPen(QPen(tint, kLine, Qt::SolidLine, Qt::RoundCap));
    // Qt's angles run anticlockwise from three o'clock in sixteenths of a degree.
    p.drawArc(box, int((90 - turn) * 16), int(-span * 360 * 16));
    Symbols::paint(p, m_activity->symbol(), QPointF(m_size / 2, m_size / 2), 0.4 * m_size, tint);
}

// ------------------------------------------------------------------ LiveValue

std::string LiveValue::text(const LiveActivity& a, base::WallTime now) {
    if (a.progress())
        return Say::percent(*a.progress() * 100);
    const double seconds = std::chrono::duration<double>(now - a.started()).count();
    return Say::clock(std::max(0.0, seconds));
}

// ------------------------------------------------------------------ LiveRow

LiveRow::LiveRow(std::shared_ptr<LiveActivity> activity, RunLoop& loop, QWidget* parent)
    : QWidget(parent), m_activity(std::move(activity)), m_loop(loop), m_sweep(new QVariantAnimation(this)) {
    setFixedHeight(int(IslandModel::peekContent));
    m_ring = new LiveRing(m_activity, 30, this);
    m_sweep->setStartValue(0.0);
    m_sweep->setEndValue(0.7);
    m_sweep->setDuration(900);
    m_sweep->setEasingCurve(QEasingCurve::InOutSine);
    m_sweep->setLoopCount(-1);
    // Back and forth: each loop turns the direction round.
    connect(m_sweep, &QVariantAnimation::currentLoopChanged, this, [this](int loop) {
        m_sweep->setDirection(loop % 2 ? QAbstractAnimation::Backward : QAbstractAnimation::Forward);
    });
    connect(m_sweep, &QVariantAnimation::valueChanged, this, [this] { update(); });
    if (m_activity)
        m_observer = m_activity->observe([this] { follow(); });
}

LiveRow::~LiveRow() {
    if (m_activity)
        m_activity->unobserve(m_observer);
}

void LiveRow::follow() {
    const bool unmeasured = isVisible() && m_activity && !measured(*m_activity);
    if (unmeasured && !m_clock.active())
        m_clock = Timer(m_loop, m_loop.every(std::chrono::seconds(1), [this] { update(); }));
    else if (!unmeasured)
        m_clock.cancel();
    if (unmeasured && m_sweep->state() != QAbstractAnimation::Running)
        m_sweep->start();
    else if (!unmeasured)
        m_sweep->stop();
    update();
}

void LiveRow::showEvent(QShowEvent*) { follow(); }

void LiveRow::hideEvent(QHideEvent*) {
    m_clock.cancel();
    m_sweep->stop();
}

void LiveRow::resizeEvent(QResizeEvent*) { m_ring->move(int(kPad), int((height() - 30) / 2)); }

QRectF LiveRow::barRect() const {
    const double left = kPad + 30 + kSpacing;
    const double right = width() - kPad - kValueWidth - kSpacing;
    const QFontMetricsF tm(KitFont::system(13, KitFont::Semibold));
    const double top = (height() - (tm.height() + 4 + kBar)) / 2 + tm.height() + 4;
    return {left, top, std::max(0.0, right - left), kBar};
}

double LiveRow::fillWidth() const {
    const double w = barRect().width();
    if (!m_activity || !measured(*m_activity))
        return 0.3 * w;
    return std::min(w, std::max(*m_activity->progress() * w, 5.0));
}

void LiveRow::paintEvent(QPaintEvent*) {
    if (!m_activity)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor tint = m_activity->tint();
    const QRectF bar = barRect();
    const QFont titleFont = KitFont::system(13, KitFont::Semibold);
    const QFont detailFont = KitFont::system(11.5);
    const QFontMetricsF tm(titleFont), dm(detailFont);
    const QRectF line(bar.left(), bar.top() - 4 - tm.height(), bar.width(), tm.height());

    const QString title = qs(m_activity->title());
    double titleW = std::min(tm.horizontalAdvance(title), line.width());
    if (m_activity->detail())
        titleW = std::min(titleW, line.width() * 0.6);
    p.setFont(titleFont);
    p.setPen(Palette::ink());
    p.drawText(QRectF(line.left(), line.top(), titleW, line.height()), Qt::AlignLeft | Qt::AlignVCenter,
               elideText(title, titleFont, titleW));
    if (m_activity->detail()) {
        const double left = line.left() + titleW + 6;
        const double w = std::max(0.0, line.right() - left);
        p.setFont(detailFont);
        p.setPen(Palette::secondary());
        p.drawText(QRectF(left, line.top(), w, line.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   dm.elidedText(qs(*m_activity->detail()), Qt::ElideMiddle, w));
    }

    p.setPen(Qt::NoPen);
    p.setBrush(Palette::white(0.12));
    p.drawRoundedRect(bar, kBar / 2, kBar / 2);
    const double fill = fillWidth();
    if (measured(*m_activity)) {
        p.setBrush(tint);
        p.drawRoundedRect(QRectF(bar.left(), bar.top(), fill, kBar), kBar / 2, kBar / 2);
    } else {
        const double offset = m_sweep->currentValue().toDouble() * bar.width();
        p.setBrush(Palette::withOpacity(tint, 0.7));
        p.drawRoundedRect(QRectF(bar.left() + offset, bar.top(), fill, kBar), kBar / 2, kBar / 2);
    }

    p.setFont(KitFont::rounded(11.5, KitFont::Semibold));
    p.setPen(tint);
    const QRectF value(width() - kPad - kValueWidth, 0, kValueWidth, height());
    p.drawText(value, Qt::AlignRight | Qt::AlignVCenter, qs(LiveValue::text(*m_activity, m_loop.now())));
}

} // namespace pelmora
