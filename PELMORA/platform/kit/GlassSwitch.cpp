// SPDX-License-Identifier: MIT
#include "platform/kit/GlassSwitch.h"

#include "platform/kit/FloatingGlass.h"
#include "platform/kit/Palette.h"
#include "platform/kit/Spinner.h"
#include "platform/kit/SpringAnimation.h"

#include <QLinearGradient>
#include <QPainter>

#include <cmath>

namespace pelmora {

GlassSwitch::GlassSwitch(RunLoop& loop, bool isOn, std::function<void()> action, bool busy,
                         QWidget* parent)
    : QAbstractButton(parent), m_on(isOn), m_busy(busy), m_action(std::move(action)),
      m_knob(new SpringAnimation(
          Animation::panelSpring(), isOn ? 1 : 0,
          [this] {
              placeSpinner();
              update();
          },
          this)),
      m_spinner(new Spinner(loop, 11, Palette::onLight(), this)) {
    setFixedSize(sizeHint());
    setCheckable(true); // so assistive tools read the on/off state
    setChecked(isOn);
    setEnabled(!busy);
    m_spinner->setVisible(busy);
    placeSpinner();
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (!m_busy && m_action)
            m_action();
    });
}

QSize GlassSwitch::sizeHint() const {
    return {int(kWidth), int(kHeight)};
}

void GlassSwitch::setOn(bool on) {
    if (on == m_on)
        return;
    m_on = on;
    setChecked(on);
    m_knob->setTarget(on ? 1 : 0, isVisible());
    update();
}

void GlassSwitch::setBusy(bool busy) {
    m_busy = busy;
    setEnabled(!busy);
    m_spinner->setVisible(busy);
    update();
}

QRectF GlassSwitch::knobRect() const {
    const double d = kHeight - 2 * kKnobInset;
    const double travel = kWidth - 2 * kKnobInset - d;
    return {kKnobInset + travel * m_knob->value(), kKnobInset, d, d};
}

void GlassSwitch::placeSpinner() {
    const QPointF c = knobRect().center();
    m_spinner->move(int(std::lround(c.x() - m_spinner->width() / 2.0)),
                    int(std::lround(c.y() - m_spinner->height() / 2.0)));
}

void GlassSwitch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track(0, 0, kWidth, kHeight);
    const GlassShape capsule = GlassShape::capsule();
    const double on = std::clamp(m_knob->value(), 0.0, 1.0);
    // The fill and border cross over as the knob travels.
    QLinearGradient gradient(track.topLeft(), track.bottomLeft());
    gradient.setColorAt(0, Palette::accent());
    gradient.setColorAt(1, Palette::accentDeep());
    p.save();
    p.setOpacity(1 - on);
    p.fillPath(capsule.path(track), Palette::white(0.14));
    strokeInside(p, capsule, track, 0.8, {Palette::white(0.12)});
    p.setOpacity(on);
    p.fillPath(capsule.path(track), gradient);
    strokeInside(p, capsule, track, 0.8, {Palette::white(0.3)});
    p.restore();

    const QRectF knob = knobRect();
    QImage disc(knob.size().toSize() * devicePixelRatioF(), QImage::Format_ARGB32_Premultiplied);
    disc.setDevicePixelRatio(devicePixelRatioF());
    disc.fill(Qt::transparent);
    {
        QPainter dp(&disc);
        dp.setRenderHint(QPainter::Antialiasing);
        dp.setPen(Qt::NoPen);
        dp.setBrush(Qt::white);
        dp.drawEllipse(QRectF(QPointF(0, 0), knob.size()));
    }
    paintShadow(p, disc, knob, 0.3, 2, QPointF(0, 1));
    p.drawImage(knob.topLeft(), disc);
}

bool GlassSwitch::hitButton(const QPoint& pos) const {
    return GlassShape::capsule()
        .path(QRectF(0, 0, kWidth, kHeight))
        .contains(QPointF(pos) + QPointF(0.5, 0.5));
}

} // namespace pelmora
