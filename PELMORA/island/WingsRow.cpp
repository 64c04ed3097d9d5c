// SPDX-License-Identifier: MIT
#include "island/WingsRow.h"

#include "island/LiveRow.h"
#include "platform/kit/KitFont.h"
#include "platform/kit/Palette.h"
#include "platform/kit/Symbols.h"
#include "spine/Say.h"
#include "spine/Suite.h"

#include <QPainter>

#include <chrono>
#include <cmath>

namespace pelmora {

namespace {

using Kind = IslandActivity::Kind;

constexpr auto kCountdownEvery = std::chrono::milliseconds(500);
constexpr auto kLiveEvery = std::chrono::seconds(1);

} // namespace

WingsRow::WingsRow(Suite& suite, QWidget* parent) : QWidget(parent), m_suite(suite) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void WingsRow::setActivity(const IslandActivity& activity, IslandModel::Size notch) {
    const bool changed = !(activity == m_activity);
    m_activity = activity;
    m_notch = notch;
    if (changed) {
        m_timeline.cancel();
        delete m_ring;
        m_ring = nullptr;
        if (const auto item = live()) {
            m_ring = new LiveRing(item, 20, this);
            m_ring->show();
        }
    }
    placeRing();
    tick(isVisible());
    update();
}

const IslandTimer* WingsRow::timer() const {
    if (m_activity.kind != Kind::timer && m_activity.kind != Kind::ringing)
        return nullptr;
    for (const IslandTimer& t : m_suite.timers().timers())
        if (t.id == m_activity.id)
            return &t;
    return nullptr;
}

std::shared_ptr<LiveActivity> WingsRow::live() const {
    if (m_activity.kind != Kind::live)
        return nullptr;
    for (const auto& item : m_suite.live().items())
        if (item->id() == m_activity.id)
            return item;
    return nullptr;
}

std::string WingsRow::valueText() const {
    if (const auto item = live())
        return LiveValue::text(*item, m_suite.loop().now());
    const IslandTimer* t = timer();
    if (!t)
        return {};
    if (t->ringing)
        return "0:00";
    const double left = t->pausedRemaining ? *t->pausedRemaining : t->remaining(m_suite.loop().now());
    // Rounded up: 59.2 s left reads 1:00, 0.4 s reads 0:01.
    return Say::clock(std::ceil(std::max(0.0, left) - 1e-9));
}

QRectF WingsRow::leftCell() const { return {padding, 0, IslandModel::wing, double(height())}; }

QRectF WingsRow::rightCell() const {
    return {width() - padding - IslandModel::wing, 0, IslandModel::wing, double(height())};
}

void WingsRow::tick(bool on) {
    // Countdowns redraw twice a second, a live activity's value once (its clock when unmeasured).
    const bool moving = timer() || live();
    if (on && moving) {
        if (!m_timeline.active())
            m_timeline = Timer(m_suite.loop(), m_suite.loop().every(timer() ? kCountdownEvery : kLiveEvery,
                                                                     [this] { update(); }));
    } else {
        m_timeline.cancel();
    }
}

void WingsRow::placeRing() {
    if (!m_ring)
        return;
    const QPointF c = leftCell().center();
    m_ring->move(int(c.x() - 10), int(c.y() - 10));
}

void WingsRow::resizeEvent(QResizeEvent*) { placeRing(); }
void WingsRow::showEvent(QShowEvent*) { tick(true); }
void WingsRow::hideEvent(QHideEvent*) { tick(false); }

void WingsRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF left = leftCell(), right = rightCell();
    switch (m_activity.kind) {
    case Kind::ringing:
    case Kind::timer: {
        Symbols::paint(p, "timer", left.center(), 14, Palette::accent());
        const IslandTimer* t = timer();
        if (!t)
            break;
        p.setOpacity(t->pausedRemaining ? 0.55 : 1);
        p.setFont(KitFont::rounded(11.5, KitFont::Semibold));
        p.setPen(t->ringing ? Palette::danger() : Palette::ink());
        p.drawText(right, Qt::AlignCenter, QString::fromStdString(valueText()));
        p.setOpacity(1);
        break;
    }
    case Kind::live:
        if (const auto item = live()) {
            p.setFont(KitFont::rounded(11.5, KitFont::Semibold));
            p.setPen(item->tint());
            p.drawText(right, Qt::AlignCenter, QString::fromStdString(valueText()));
        }
        break;
    case Kind::micMuted:
        Symbols::paint(p, "mic.slash.fill", left.center(), 13, Palette::danger());
        break;
    default:
        break;
    }
}

} // namespace pelmora
