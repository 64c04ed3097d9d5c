// SPDX-License-Identifier: MIT
#include "platform/kit/GlassSegmented.h"

#include "platform/kit/FloatingGlass.h"
#include "platform/kit/KitFont.h"
#include "platform/kit/Palette.h"
#include "platform/kit/SpringAnimation.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace pelmora {

namespace {
QFont titleFont(bool selected, double scale = 1) {
    return KitFont::system(12 * scale, selected ? KitFont::Semibold : KitFont::Medium);
}
} // namespace

GlassSegmented::GlassSegmented(std::vector<SegmentItem> items, std::string selection,
                               std::function<void(const std::string&)> onSelect, QWidget* parent)
    : QWidget(parent), m_items(std::move(items)), m_selection(std::move(selection)),
      m_onSelect(std::move(onSelect)),
      m_slide(new SpringAnimation(
          Animation::panelSpring(), 0, [this] { update(); }, this)) {
    m_slide->setTarget(std::max(indexOf(m_selection), 0), false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(int(kSegmentHeight + 2 * kInset));
}

QSize GlassSegmented::sizeHint() const {
    double w = 0;
    for (const auto& item : m_items)
        w = std::max(w, textWidth(QString::fromStdString(item.title), titleFont(true)) + 16);
    const double n = double(m_items.size());
    return {int(std::ceil(w * n + kSpacing * std::max(n - 1, 0.0) + 2 * kInset)),
            int(kSegmentHeight + 2 * kInset)};
}

int GlassSegmented::indexOf(const std::string& value) const {
    for (size_t i = 0; i < m_items.size(); ++i)
        if (m_items[i].value == value)
            return int(i);
    return -1;
}

void GlassSegmented::setItems(std::vector<SegmentItem> items) {
    m_items = std::move(items);
    m_slide->setTarget(std::max(indexOf(m_selection), 0), false);
    updateGeometry();
    update();
}

void GlassSegmented::setSelection(const std::string& value) {
    m_selection = value;
    const int index = indexOf(value);
    if (index >= 0)
        m_slide->setTarget(index, isVisible());
    update();
}

QRectF GlassSegmented::segmentRect(int index) const {
    const int n = int(m_items.size());
    if (n == 0)
        return {};
    const double w = (width() - 2 * kInset - kSpacing * (n - 1)) / n;
    return {kInset + index * (w + kSpacing), kInset, std::max(w, 0.0), kSegmentHeight};
}

QRectF GlassSegmented::highlightRect() const {
    if (indexOf(m_selection) < 0)
        return {};
    const QRectF first = segmentRect(0);
    return first.translated(m_slide->value() * (first.width() + kSpacing), 0);
}

QString GlassSegmented::shownTitle(int index, double* fontScale) const {
    const bool selected = m_items[size_t(index)].value == m_selection;
    const QString title = QString::fromStdString(m_items[size_t(index)].title);
    const double room = segmentRect(index).width();
    const double natural = textWidth(title, titleFont(selected));
    // Shrinks down to 80 % before cutting.
    const double scale = natural > room && natural > 0 ? std::max(0.8, room / natural) : 1.0;
    if (fontScale)
        *fontScale = scale;
    return elideText(title, titleFont(selected, scale), room);
}

void GlassSegmented::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    FloatingGlass{GlassShape::capsule(), false, 1.0}.paint(p, QRectF(rect()));
    const QRectF highlight = highlightRect();
    if (!highlight.isEmpty())
        p.fillPath(GlassShape::capsule().path(highlight), Palette::ink());
    for (int i = 0; i < int(m_items.size()); ++i) {
        const bool selected = m_items[size_t(i)].value == m_selection;
        double scale = 1;
        const QString title = shownTitle(i, &scale);
        p.setFont(titleFont(selected, scale));
        p.setPen(selected ? Palette::onLight() : Palette::secondary());
        p.drawText(segmentRect(i), Qt::AlignCenter, title);
    }
}

int GlassSegmented::segmentAt(QPointF pos) const {
    for (int i = 0; i < int(m_items.size()); ++i)
        if (GlassShape::capsule().path(segmentRect(i)).contains(pos))
            return i;
    return -1;
}

void GlassSegmented::mousePressEvent(QMouseEvent* event) {
    m_pressed = event->button() == Qt::LeftButton ? segmentAt(event->position()) : -1;
}

void GlassSegmented::mouseReleaseEvent(QMouseEvent* event) {
    const int index = segmentAt(event->position());
    if (event->button() == Qt::LeftButton && index >= 0 && index == m_pressed && m_onSelect)
        m_onSelect(m_items[size_t(index)].value);
    m_pressed = -1;
}

} // namespace pelmora
