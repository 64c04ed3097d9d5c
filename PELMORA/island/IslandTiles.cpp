// SPDX-License-Identifier: MIT
#include "island/IslandTiles.h"

#include "platform/kit/KitFont.h"
#include "platform/kit/Palette.h"
#include "platform/kit/PressableStyle.h"
#include "platform/kit/QtText.h"
#include "platform/kit/Symbols.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace pelmora {

namespace {


constexpr double kLabelSymbolFrame = 20, kLabelGap = 9;

QFont labelTitleFont() { return KitFont::system(12, KitFont::Semibold); }
QFont labelDetailFont() { return KitFont::system(10.5); }
QFont actionTitleFont() { return KitFont::system(11, KitFont::Semibold); }
constexpr double kActionSymbol = 9.5, kActionGap = 4;

} // namespace

IslandTile::IslandTile(QWidget* content, QWidget* parent) : QWidget(parent), m_content(content) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(insetX, insetY, insetX, insetY);
    layout->setSpacing(0);
    // Content that can grow takes the whole width; content that cannot sits at the leading edge.
    const bool grows = (content->sizePolicy().horizontalPolicy() & QSizePolicy::GrowFlag) &&
                       content->maximumWidth() >= QWIDGETSIZE_MAX;
    layout->addWidget(content, 1, grows ? Qt::Alignment() : Qt::AlignLeft | Qt::AlignVCenter);
}

void IslandTile::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The edge is stroked inside the card, so half the line width comes off each side.
    const QRectF r = QRectF(rect()).adjusted(0.3, 0.3, -0.3, -0.3);
    p.setPen(QPen(Palette::white(0.06), 0.6));
    p.setBrush(Palette::white(0.06));
    p.drawRoundedRect(r, radius, radius);
}

TileLabel::TileLabel(std::string symbol, QColor tint, std::string title, std::optional<std::string> detail,
                     QWidget* parent)
    : QWidget(parent), m_symbol(std::move(symbol)), m_tint(std::move(tint)), m_title(std::move(title)),
      m_detail(std::move(detail)) {}

QSize TileLabel::sizeHint() const {
    const QFontMetricsF tm(labelTitleFont()), dm(labelDetailFont());
    double w = tm.horizontalAdvance(qs(m_title));
    double h = tm.height();
    if (m_detail) {
        w = std::max(w, dm.horizontalAdvance(qs(*m_detail)));
        h += 1 + dm.height();
    }
    return {int(std::ceil(kLabelSymbolFrame + kLabelGap + w)), int(std::ceil(std::max(h, 16.0)))};
}

QSize TileLabel::minimumSizeHint() const { return {int(kLabelSymbolFrame + kLabelGap), sizeHint().height()}; }

void TileLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double mid = height() / 2.0;
    Symbols::paint(p, m_symbol, {kLabelSymbolFrame / 2, mid}, 13, m_tint);
    const QFontMetricsF tm(labelTitleFont()), dm(labelDetailFont());
    const double x = kLabelSymbolFrame + kLabelGap, w = std::max(0.0, width() - x);
    const double block = tm.height() + (m_detail ? 1 + dm.height() : 0);
    double y = mid - block / 2;
    p.setFont(labelTitleFont());
    p.setPen(Palette::ink());
    p.drawText(QRectF(x, y, w, tm.height()), Qt::AlignLeft | Qt::AlignVCenter,
               elideText(qs(m_title), labelTitleFont(), w));
    if (m_detail) {
        y += tm.height() + 1;
        p.setFont(labelDetailFont());
        p.setPen(Palette::tertiary());
        p.drawText(QRectF(x, y, w, dm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   elideText(qs(*m_detail), labelDetailFont(), w));
    }
}

IslandButton::IslandButton(std::function<void()> action, QWidget* parent)
    : QWidget(parent), m_action(std::move(action)), m_press(new PressableStyle(this, [this] { update(); })) {
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
}

IslandButton::~IslandButton() { delete m_press; }

void IslandButton::enterEvent(QEnterEvent*) {
    m_hover = true;
    update();
}

void IslandButton::leaveEvent(QEvent*) {
    m_hover = false;
    update();
}

void IslandButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    m_press->setPressed(true, true);
    event->accept();
}

void IslandButton::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    m_press->setPressed(false, true);
    event->accept();
    if (rect().contains(event->position().toPoint()))
        clicked();
}

void IslandButton::clicked() {
    // The action may remove this button (its block is rebuilt): run a copy.
    if (auto action = m_action)
        action();
}

void IslandButton::applyPress(QPainter& painter) const { m_press->apply(painter, rect()); }

SmallAction::SmallAction(std::string title, std::optional<std::string> symbol, std::function<void()> action,
                         QWidget* parent)
    : IslandButton(std::move(action), parent), m_title(std::move(title)), m_symbol(std::move(symbol)) {
    setFixedHeight(height);
}

QSize SmallAction::sizeHint() const {
    double w = QFontMetricsF(actionTitleFont()).horizontalAdvance(qs(m_title));
    if (m_symbol)
        w += kActionSymbol + kActionGap;
    return {int(std::ceil(w)) + 2 * inset, height};
}

void SmallAction::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    applyPress(p);
    const QRectF r = rect();
    p.setPen(Qt::NoPen);
    p.setBrush(hovered() ? Palette::ink() : Palette::accent());
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    const QFontMetricsF fm(actionTitleFont());
    const double titleWidth = std::min(fm.horizontalAdvance(qs(m_title)), std::max(0.0, r.width() - 2 * inset));
    const double content = titleWidth + (m_symbol ? kActionSymbol + kActionGap : 0);
    double x = std::max(double(inset), (r.width() - content) / 2);
    if (m_symbol) {
        Symbols::paint(p, *m_symbol, {x + kActionSymbol / 2, r.center().y()}, kActionSymbol, Palette::onLight());
        x += kActionSymbol + kActionGap;
    }
    p.setFont(actionTitleFont());
    p.setPen(Palette::onLight());
    p.drawText(QRectF(x, 0, titleWidth + 1, r.height()), Qt::AlignLeft | Qt::AlignVCenter,
               elideText(qs(m_title), actionTitleFont(), titleWidth + 1));
}

RoundIcon::RoundIcon(std::string symbol, const std::string& help, std::function<void()> action, QWidget* parent)
    : IslandButton(std::move(action), parent), m_symbol(std::move(symbol)) {
    setFixedSize(side, side);
    setToolTip(qs(help));
}

void RoundIcon::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    applyPress(p);
    p.setPen(Qt::NoPen);
    p.setBrush(Palette::white(hovered() ? 0.14 : 0.07));
    p.drawEllipse(QRectF(rect()));
    Symbols::paint(p, m_symbol, QRectF(rect()).center(), 9.5, hovered() ? Palette::ink() : Palette::secondary());
}

} // namespace pelmora
