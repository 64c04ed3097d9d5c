// SPDX-License-Identifier: MIT
#include "phonelink/BeamReadyView.h"

#include "phonelink/BeamLandingModel.h"
#include "phonelink/CloudPhrases.h"
#include "phonelink/KeyframeTrack.h"

#include "platform/kit/KitFont.h"
#include "platform/kit/Palette.h"
#include "platform/kit/Symbols.h"

#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>

namespace pelmora {

namespace {

using Side = BeamItem::Side;
using Curve = KeyframeTrack::Curve;

QColor readyFaded(QColor c, double opacity) {
    c.setAlphaF(float(std::clamp(c.alphaF() * opacity, 0.0, 1.0)));
    return c;
}

QLinearGradient iridescentAlong(const QRectF& frame, bool vertical) {
    QLinearGradient g = vertical ? QLinearGradient(frame.topLeft(), frame.bottomLeft())
                                 : QLinearGradient(frame.topLeft(), frame.topRight());
    const auto& colours = BeamColours::iridescent();
    for (std::size_t i = 0; i < colours.size(); ++i)
        g.setColorAt(double(i) / double(colours.size() - 1), colours[i]);
    return g;
}

} // namespace

void BeamReadyModel::setSide(BeamItem::Side side) {
    if (side == m_side)
        return;
    m_side = side;
    if (onChange)
        onChange();
}

void BeamReadyModel::setCloseness(double closeness, base::WallTime now, double seconds) {
    closeness = std::isfinite(closeness) ? std::clamp(closeness, 0.0, 1.0) : 0.0;
    if (closeness == m_closeness)
        return;
    m_from = seconds > 0 ? shownCloseness(now) : closeness;
    m_since = now;
    m_seconds = std::max(seconds, 0.0);
    m_closeness = closeness;
    if (onChange)
        onChange();
}

double BeamReadyModel::shownCloseness(base::WallTime now) const {
    if (m_seconds <= 0)
        return m_closeness;
    // A clock set back shows where the fade began, never beyond it.
    const double t = std::clamp(std::chrono::duration<double>(now - m_since).count() / m_seconds, 0.0, 1.0);
    return m_from + (m_closeness - m_from) * KeyframeTrack::ease(Curve::easeOut, t);
}

BeamReadyView::BeamReadyView(RunLoop& loop, BeamReadyModel& model, QWidget* parent)
    : QWidget(parent), m_loop(loop), m_model(model), m_shown(loop.now()), m_pill(model.closeness() > 0.2),
      m_pillFrom(m_pill ? 1 : 0), m_pillAt(loop.now()) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    resize(int(std::ceil(model.size().width)), int(std::ceil(model.size().height)));
    m_model.onChange = [this] { changed(); };
    // The breathing runs on its own; 30 frames a second is plenty for a 1.3 s pulse.
    m_frames = Timer(m_loop, m_loop.every(std::chrono::microseconds(33334), [this] { update(); }));
}

BeamReadyView::~BeamReadyView() { m_model.onChange = nullptr; }

void BeamReadyView::setStill(bool still) {
    m_still = still;
    update();
}

void BeamReadyView::changed() {
    const bool pill = m_model.closeness() > 0.2;
    if (pill != m_pill) {
        m_pillFrom = pillOpacity();
        m_pill = pill;
        m_pillAt = m_loop.now();
    }
    update();
}

Size BeamReadyView::glowSize() const {
    const double c = shown();
    const double along = 520 * c + 380, across = 260 * c + 160;
    return BeamItem::vertical(m_model.side()) ? Size{across, along} : Size{along, across};
}

double BeamReadyView::glowOpacity() const {
    const double base = 0.25 + 0.75 * shown();
    if (m_still)
        return base;
    // 0.82 → 1.0 → 0.82 …, each step eased over 1.3 s.
    const double t = std::chrono::duration<double>(m_loop.now() - m_shown).count();
    const double step = std::fmod(std::max(0.0, t), 2.6);
    const double f = step < 1.3 ? KeyframeTrack::ease(Curve::easeInOut, step / 1.3)
                                : 1 - KeyframeTrack::ease(Curve::easeInOut, (step - 1.3) / 1.3);
    return base * (0.82 + 0.18 * f);
}

Size BeamReadyView::lineSize() const {
    const double length = 360 * shown() + 140;
    return BeamItem::vertical(m_model.side()) ? Size{3, length} : Size{length, 3};
}

QString BeamReadyView::pillText() const {
    const auto& phrase = m_model.closeness() > 0.8 ? CloudPhrases::beamTouchNow : CloudPhrases::beamBringHere;
    return QString::fromStdString(std::string(phrase.text()));
}

double BeamReadyView::pillOpacity() const {
    const double t = std::chrono::duration<double>(m_loop.now() - m_pillAt).count();
    const double to = m_pill ? 1 : 0;
    return m_pillFrom + (to - m_pillFrom) * KeyframeTrack::ease(Curve::easeOut, t / 0.3);
}

Point BeamReadyView::pillCentre() const {
    const Point a = anchor();
    const Size s = m_model.size();
    switch (m_model.side()) {
    case Side::bottom: return {a.x, s.height - 70};
    case Side::top: return {a.x, 70};
    case Side::right: return {s.width - 150, a.y};
    case Side::left: return {150, a.y};
    }
    return a;
}

void BeamReadyView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintReady(painter);
}

void BeamReadyView::paintReady(QPainter& p) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const Point a = anchor();
    const bool vertical = BeamItem::vertical(m_model.side());

    {
        const Size g = glowSize();
        p.save();
        p.translate(a.x, a.y);
        p.scale(g.width / 2, g.height / 2);
        QRadialGradient gradient(QPointF(0, 0), 1);
        gradient.setColorAt(0, readyFaded(BeamColours::light(), 0.85));
        gradient.setColorAt(0.5, readyFaded(Palette::accent(), 0.3));
        gradient.setColorAt(1, readyFaded(Palette::accent(), 0));
        p.setOpacity(glowOpacity());
        p.setPen(Qt::NoPen);
        p.setBrush(gradient);
        p.drawEllipse(QPointF(0, 0), 1.0, 1.0);
        p.restore();
    }

    if (const double c = lineOpacity(); c > 0) {
        const Size l = lineSize();
        QRectF frame(0, 0, l.width, l.height);
        frame.moveCenter(QPointF(a.x, a.y));
        p.save();
        p.setOpacity(c);
        p.setPen(Qt::NoPen);
        for (int i = 3; i >= 1; --i) {
            p.setBrush(readyFaded(BeamColours::light(), 0.15));
            p.drawRoundedRect(frame.adjusted(-i * 2.7, -i * 2.7, i * 2.7, i * 2.7), 1.5 + i * 2.7, 1.5 + i * 2.7);
        }
        p.setBrush(iridescentAlong(frame, vertical));
        p.drawRoundedRect(frame, 1.5, 1.5);
        p.restore();
    }

    if (const double opacity = pillOpacity(); opacity > 0.001) {
        const QFont font = KitFont::system(13, KitFont::Semibold);
        const QString text = pillText();
        const double width = 14 + 12 + 7 + textWidth(text, font) + 14;
        QRectF pill(0, 0, width, 30);
        const Point c = pillCentre();
        pill.moveCenter(QPointF(c.x, c.y));
        p.save();
        p.setOpacity(opacity);
        p.setPen(Qt::NoPen);
        p.setBrush(Palette::black(0.55));
        p.drawRoundedRect(pill, 15, 15);
        QLinearGradient rim = iridescentAlong(pill, false);
        p.setOpacity(opacity * 0.6);
        p.setPen(QPen(QBrush(rim), 0.8));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(pill.adjusted(0.4, 0.4, -0.4, -0.4), 14.6, 14.6);
        p.setOpacity(opacity);
        Symbols::paint(p, "iphone.gen3.radiowaves.left.and.right", QPointF(pill.left() + 14 + 6, pill.center().y()), 12,
                       Palette::white(0.94));
        drawLines(p, {text}, font, Palette::white(0.94),
                  QRectF(pill.left() + 14 + 12 + 7, pill.center().y() - lineHeight(font) / 2, width, lineHeight(font)),
                  Qt::AlignLeft);
        p.restore();
    }
    p.restore();
}

} // namespace pelmora
