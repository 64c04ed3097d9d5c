// SPDX-License-Identifier: MIT
#include "platform/kit/ValueRow.h"

#include "platform/kit/KitFont.h"
#include "platform/kit/RowIcon.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace pelmora {

namespace {
QFont titleFont() {
    return KitFont::system(13.5, KitFont::Medium);
}
QFont valueFont() {
    return KitFont::system(12.5);
}
constexpr double kGap = 10; // the least room between the texts and the trailing item
} // namespace

ValueRow::ValueRow(std::string symbol, std::string title, std::string value, QColor tint,
                   QWidget* parent)
    : QWidget(parent), m_symbol(std::move(symbol)), m_title(std::move(title)),
      m_value(std::move(value)), m_tint(tint) {
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void ValueRow::setValue(std::string value) {
    m_value = std::move(value);
    updateGeometry();
    update();
}

void ValueRow::setTitle(std::string title) {
    m_title = std::move(title);
    updateGeometry();
    update();
}

double ValueRow::titleWidth(double width) const {
    const double natural = textWidth(QString::fromStdString(m_title), titleFont());
    const double room = width - kTile - kSpacing - kGap;
    // The title keeps its width unless it would leave the value less than a third of the row.
    return std::clamp(
        natural, 0.0,
        std::max(room * 2 / 3, room - textWidth(QString::fromStdString(m_value), valueFont())));
}

QStringList ValueRow::linesFor(double width) const {
    const double room = width - kTile - kSpacing - titleWidth(width) - kGap;
    return wrapText(QString::fromStdString(m_value), valueFont(), std::max(room, 1.0), 2);
}

QStringList ValueRow::valueLines() const {
    return linesFor(width());
}

int ValueRow::heightForWidth(int width) const {
    const double content = std::max(
        {kTile, lineHeight(titleFont()), linesHeight(int(linesFor(width).size()), valueFont())});
    return int(std::ceil(content + 2 * kPad));
}

QSize ValueRow::sizeHint() const {
    return {320, heightForWidth(320)};
}

void ValueRow::resizeEvent(QResizeEvent*) {
    update();
}

void ValueRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const double mid = height() / 2.0;
    RowIcon::paint(p, QRectF(0, mid - kTile / 2, kTile, kTile), m_symbol, m_tint);
    const double tw = titleWidth(width());
    p.setFont(titleFont());
    p.setPen(Palette::ink());
    p.drawText(QRectF(kTile + kSpacing, 0, tw + 1, height()), Qt::AlignLeft | Qt::AlignVCenter,
               elideText(QString::fromStdString(m_title), titleFont(), tw + 1));
    const QStringList lines = valueLines();
    const double h = linesHeight(int(lines.size()), valueFont());
    const double left = kTile + kSpacing + tw + kGap;
    drawLines(p, lines, valueFont(), Palette::secondary(),
              QRectF(left, mid - h / 2, width() - left, h), Qt::AlignRight);
}

} // namespace pelmora
