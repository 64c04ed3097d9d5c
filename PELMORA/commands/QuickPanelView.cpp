// SPDX-License-Identifier: MIT
#include "commands/QuickPanelView.h"

#include "commands/QuickPanel.h"
#include "commands/SuiteActions.h"
#include "platform/kit/KitFont.h"
#include "platform/kit/Palette.h"
#include "platform/kit/Symbols.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

namespace pelmora {

namespace {

using QuickGeometry::columns;
using QuickGeometry::spacing;
using QuickGeometry::tileHeight;
using QuickGeometry::tileWidth;

QString quickText(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

double quickGridLeft(double width) {
    const double grid = columns * tileWidth + (columns - 1) * spacing;
    return (width - grid) / 2;
}

} // namespace

QuickPanelView::QuickPanelView(Hooks hooks, QWidget* parent) : QWidget(parent), m_hooks(std::move(hooks)) {
    setAttribute(Qt::WA_TranslucentBackground);
    setMouseTracking(true);
    refresh();
}

void QuickPanelView::refresh() {
    m_actions = m_hooks.actions ? m_hooks.actions() : std::vector<ActionDefinition>{};
    if (m_hover && *m_hover >= m_actions.size())
        m_hover.reset();
    update();
}

QRectF QuickPanelView::headerRect() const { return {kPadding, kPadding, width() - 2 * kPadding, kHeader}; }

QRectF QuickPanelView::closeRect() const {
    const QRectF header = headerRect();
    return {header.right() - 20, header.center().y() - 10, 20, 20};
}

QRectF QuickPanelView::editRect() const {
    const QFont font = KitFont::system(11, KitFont::Semibold);
    const double w = textWidth(quickText(QuickPhrases::edit.text()), font);
    const QRectF close = closeRect();
    return {close.left() - 6 - w, headerRect().top(), w, kHeader};
}

QRectF QuickPanelView::tileRect(std::size_t index) const {
    const double top = kPadding + kHeader + 8;
    const auto row = static_cast<double>(index / columns);
    const auto column = static_cast<double>(index % columns);
    return {quickGridLeft(width()) + column * (tileWidth + spacing), top + row * (tileHeight + spacing), tileWidth,
            tileHeight};
}

std::optional<std::size_t> QuickPanelView::tileAt(QPointF point) const {
    for (std::size_t i = 0; i < m_actions.size(); ++i)
        if (tileRect(i).contains(point))
            return i;
    return std::nullopt;
}

void QuickPanelView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);

    // The header.
    const QRectF header = headerRect();
    double x = header.left();
    Symbols::paint(p, "line.3.horizontal", QPointF(x + 6, header.center().y()), 10, Palette::tertiary());
    x += 12 + 6;
    const QFont titleFont = KitFont::system(12, KitFont::Semibold);
    const QRectF edit = editRect();
    p.setFont(titleFont);
    p.setPen(Palette::secondary());
    p.drawText(QRectF(x, header.top(), edit.left() - 6 - x, kHeader), Qt::AlignLeft | Qt::AlignVCenter,
               elideText(quickText(QuickPhrases::title.text()), titleFont, edit.left() - 6 - x));
    p.setFont(KitFont::system(11, KitFont::Semibold));
    p.setPen(Palette::accent());
    p.drawText(edit, Qt::AlignCenter, quickText(QuickPhrases::edit.text()));
    const QRectF close = closeRect();
    p.setPen(Qt::NoPen);
    p.setBrush(Palette::white(0.08));
    p.drawEllipse(close);
    Symbols::paint(p, "xmark", close.center(), 9, Palette::secondary());

    // The tiles.
    const QFont tileFont = KitFont::system(10, KitFont::Medium);
    for (std::size_t i = 0; i < m_actions.size(); ++i) {
        const ActionDefinition& action = m_actions[i];
        const QRectF tile = tileRect(i);
        const bool hover = m_hover == i;
        if (hover) {
            p.setPen(Qt::NoPen);
            p.setBrush(Palette::white(0.08));
            p.drawRoundedRect(tile, 14, 14);
        }
        const double top = tile.top() + (tileHeight - (40 + 6 + 26)) / 2;
        const QPointF circle(tile.center().x(), top + 20);
        p.setPen(Qt::NoPen);
        p.setBrush(Palette::withOpacity(action.tint, hover ? 0.24 : 0.14));
        p.drawEllipse(circle, 20, 20);
        Symbols::paint(p, action.symbol, circle, 17, action.tint);
        const QStringList lines = wrapText(quickText(SuiteActions::title(action)), tileFont, tileWidth - 4, 2);
        drawLines(p, lines, tileFont, Palette::ink(), QRectF(tile.left() + 2, top + 46, tileWidth - 4, 26), Qt::AlignHCenter);
    }
}

void QuickPanelView::mousePressEvent(QMouseEvent* event) {
    m_pressed = Part::none;
    m_pressedTile.reset();
    if (event->button() != Qt::LeftButton)
        return;
    const QPointF at = event->position();
    if (closeRect().contains(at)) {
        m_pressed = Part::close;
    } else if (editRect().contains(at)) {
        m_pressed = Part::edit;
    } else if (headerRect().contains(at)) {
        m_pressed = Part::header;
        m_dragStart = event->globalPosition();
    } else if (const auto tile = tileAt(at)) {
        m_pressed = Part::tile;
        m_pressedTile = tile;
    }
}

void QuickPanelView::mouseMoveEvent(QMouseEvent* event) {
    if (m_pressed == Part::header) {
        const QPointF moved = event->globalPosition() - m_dragStart;
        if (m_hooks.drag)
            m_hooks.drag(moved.x(), moved.y(), false);
        return;
    }
    const auto hover = tileAt(event->position());
    if (hover != m_hover) {
        m_hover = hover;
        update();
    }
}

void QuickPanelView::mouseReleaseEvent(QMouseEvent* event) {
    const Part pressed = m_pressed;
    m_pressed = Part::none;
    const QPointF at = event->position();
    switch (pressed) {
    case Part::header:
        if (m_hooks.drag) {
            const QPointF moved = event->globalPosition() - m_dragStart;
            m_hooks.drag(moved.x(), moved.y(), true);
        }
        break;
    case Part::close:
        if (closeRect().contains(at) && m_hooks.close)
            m_hooks.close();
        break;
    case Part::edit:
        if (editRect().contains(at) && m_hooks.edit)
            m_hooks.edit();
        break;
    case Part::tile:
        if (m_pressedTile && tileAt(at) == m_pressedTile && *m_pressedTile < m_actions.size()) {
            // A copy: the action may change the favourites, and with them the tiles.
            const ActionDefinition action = m_actions[*m_pressedTile];
            action.run();
        }
        break;
    case Part::none:
        break;
    }
}

void QuickPanelView::leaveEvent(QEvent*) {
    if (m_hover) {
        m_hover.reset();
        update();
    }
}

bool QuickPanelView::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        if (const auto i = tileAt(help->pos()))
            QToolTip::showText(help->globalPos(), quickText(SuiteActions::title(m_actions[*i])), this);
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}

QImage QuickPanelView::picture() {
    QImage image(size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::transparent);
    render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

} // namespace pelmora
