// SPDX-License-Identifier: MIT
#include "commands/RadialView.h"

#include "commands/SuiteActions.h"
#include "platform/kit/KitFont.h"
#include "platform/kit/Palette.h"
#include "platform/kit/SpringAnimation.h"
#include "platform/kit/Symbols.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QToolTip>

#include <cmath>

namespace pelmora {

namespace {

constexpr double kRadialSide = RadialGeometry::size;
constexpr double kRadialDisc = 2 * RadialGeometry::radius + 82;   // 318
constexpr double kRadialArc = 2 * RadialGeometry::radius + 64;    // 300
constexpr double kRadialCentre = 112;
constexpr double kRadialButton = 56;

QPointF radialMiddle() { return {kRadialSide / 2, kRadialSide / 2}; }

QPointF radialSliceCentre(std::size_t i, std::size_t n) {
    const Point offset = RadialGeometry::sliceOffset(i, n);
    return radialMiddle() + QPointF(offset.x, offset.y);
}

QString radialText(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

void radialDisc(QPainter& p) {
    const QPointF c = radialMiddle();
    const double r = kRadialDisc / 2;
    // The shadow under the disc: black at 0.45, blurred 24 points, 10 points down.
    QRadialGradient shadow(c + QPointF(0, 10), r + 24);
    shadow.setColorAt(r / (r + 24) - 0.08, Palette::black(0.45));
    shadow.setColorAt(1, Palette::black(0));
    p.setPen(Qt::NoPen);
    p.setBrush(shadow);
    p.drawEllipse(c + QPointF(0, 10), r + 24, r + 24);
    // A thin dark glass: the material's grey under black at 0.42.
    p.setBrush(QColor::fromRgbF(0.2f, 0.21f, 0.24f, 0.78f));
    p.drawEllipse(c, r, r);
    p.setBrush(Palette::black(0.42));
    p.drawEllipse(c, r, r);
    QLinearGradient rim(c.x(), c.y() - r, c.x(), c.y() + r);
    rim.setColorAt(0, Palette::white(0.35));
    rim.setColorAt(1, Palette::white(0.06));
    p.setPen(QPen(QBrush(rim), 1));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(c, r - 0.5, r - 0.5);
}

} // namespace

RadialView::RadialView(RadialState& state, std::function<void(std::size_t)> pick, QWidget* parent)
    : QWidget(parent), m_state(state), m_pick(std::move(pick)),
      m_appear(new SpringAnimation(Spring{0.3, 0.72, 0}, state.shown() ? 1 : 0, [this] { update(); }, this)) {
    setFixedSize(static_cast<int>(kRadialSide), static_cast<int>(kRadialSide));
    setAttribute(Qt::WA_TranslucentBackground);
    setMouseTracking(true);
    m_state.onChange = [this] { stateChanged(); };
}

void RadialView::stateChanged() {
    // Showing springs in; hiding is quicker and settles before the window goes.
    m_appear->setTarget(m_state.shown() ? 1 : 0, isVisible());
    update();
}

bool RadialView::onDisc(QPointF point) {
    const QPointF d = point - radialMiddle();
    return std::hypot(d.x(), d.y()) <= kRadialDisc / 2;
}

std::optional<std::size_t> RadialView::sliceAt(QPointF point) const {
    const std::size_t n = m_state.actions().size();
    for (std::size_t i = 0; i < n; ++i) {
        const QPointF d = point - radialSliceCentre(i, n);
        if (std::hypot(d.x(), d.y()) <= kRadialButton / 2)
            return i;
    }
    return std::nullopt;
}

void RadialView::mousePressEvent(QMouseEvent* event) {
    m_pressed = event->button() == Qt::LeftButton ? sliceAt(event->position()) : std::nullopt;
}

void RadialView::mouseReleaseEvent(QMouseEvent* event) {
    const auto pressed = m_pressed;
    m_pressed.reset();
    if (pressed && event->button() == Qt::LeftButton && sliceAt(event->position()) == pressed && m_pick)
        m_pick(*pressed);
}

void RadialView::mouseMoveEvent(QMouseEvent*) {
    if (onPointerMove)
        onPointerMove();
}

bool RadialView::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        if (const auto i = sliceAt(help->pos()))
            QToolTip::showText(help->globalPos(), radialText(SuiteActions::title(m_state.actions()[*i])), this);
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}

void RadialView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const double appear = std::clamp(m_appear->value(), 0.0, 1.2);
    if (appear <= 0.001)
        return;
    p.setOpacity(std::min(appear, 1.0));
    const double scale = 0.6 + 0.4 * appear;
    const QPointF c = radialMiddle();
    p.translate(c);
    p.scale(scale, scale);
    p.translate(-c);

    radialDisc(p);

    const auto& actions = m_state.actions();
    const std::size_t n = std::max<std::size_t>(actions.size(), 1);
    const double step = 360.0 / static_cast<double>(n);
    const auto lit = m_state.highlighted();
    const bool hasLit = lit && *lit < actions.size();

    if (hasLit) {
        // The arc over the lit slice; Qt's angles run anticlockwise from three o'clock.
        const QRectF box(c.x() - kRadialArc / 2, c.y() - kRadialArc / 2, kRadialArc, kRadialArc);
        const double startClockwise = -90 - step / 2 + static_cast<double>(*lit) * step;
        QColor glow = Palette::withOpacity(Palette::accent(), 0.6);
        for (int blur = 8; blur > 0; blur -= 2) {
            glow.setAlphaF(static_cast<float>(0.6 * 0.18));
            p.setPen(QPen(glow, 5 + blur, Qt::SolidLine, Qt::RoundCap));
            p.drawArc(box, static_cast<int>(std::lround(-startClockwise * 16)), static_cast<int>(std::lround(-step * 16)));
        }
        p.setPen(QPen(Palette::withOpacity(Palette::accent(), 0.85), 5, Qt::SolidLine, Qt::RoundCap));
        p.drawArc(box, static_cast<int>(std::lround(-startClockwise * 16)), static_cast<int>(std::lround(-step * 16)));
    }

    // The centre: the lit action, or the pie's own mark.
    p.setPen(Qt::NoPen);
    p.setBrush(Palette::white(0.06));
    p.drawEllipse(c, kRadialCentre / 2, kRadialCentre / 2);
    if (hasLit) {
        const ActionDefinition& action = actions[*lit];
        const QFont font = KitFont::system(12, KitFont::Semibold);
        const QStringList lines = wrapText(radialText(SuiteActions::title(action)), font, kRadialCentre - 12, 2);
        const double textHeight = linesHeight(static_cast<int>(lines.size()), font);
        const double total = 20 + 4 + textHeight;
        const double top = c.y() - total / 2;
        Symbols::paint(p, action.symbol, QPointF(c.x(), top + 10), 20, action.tint);
        drawLines(p, lines, font, Palette::ink(), QRectF(c.x() - (kRadialCentre - 12) / 2, top + 24, kRadialCentre - 12, textHeight),
                  Qt::AlignHCenter);
    } else {
        Symbols::paint(p, "circle.grid.cross", c, 18, Palette::tertiary());
    }

    // The slices.
    for (std::size_t i = 0; i < actions.size(); ++i) {
        const ActionDefinition& action = actions[i];
        const bool on = hasLit && *lit == i;
        const QPointF at = radialSliceCentre(i, actions.size());
        const double r = kRadialButton / 2 * (on ? 1.16 : 1.0);
        p.setPen(QPen(on ? Palette::white(0.5) : Palette::white(0.14), 0.8));
        p.setBrush(on ? Palette::accent() : Palette::white(0.1));
        p.drawEllipse(at, r - 0.4, r - 0.4);
        Symbols::paint(p, action.symbol, at, 19 * (on ? 1.16 : 1.0), on ? Palette::onLight() : action.tint);
    }
}

QImage RadialView::picture() {
    QImage image(size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::transparent);
    render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

} // namespace pelmora
