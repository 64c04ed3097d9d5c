// SPDX-License-Identifier: MIT
#include "platform/kit/ValueRow.h"

#include "platform/kit/GlassSwitch.h"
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
QFont detailFont() {
    return KitFont::system(11.5);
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

ToggleRow::ToggleRow(RunLoop& loop, std::string symbol, QColor tint, std::string title, bool isOn,
                     std::function<void()> action, std::optional<std::string> detail, bool busy,
                     QWidget* parent)
    : QWidget(parent), m_symbol(std::move(symbol)), m_tint(tint), m_title(std::move(title)),
      m_detail(std::move(detail)),
      m_switch(new GlassSwitch(loop, isOn, std::move(action), busy, this)) {
    m_switch->setAccessibleName(QString::fromStdString(m_title));
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void ToggleRow::setOn(bool on) {
    m_switch->setOn(on);
}
void ToggleRow::setBusy(bool busy) {
    m_switch->setBusy(busy);
}

void ToggleRow::setDetail(std::optional<std::string> detail) {
    m_detail = std::move(detail);
    updateGeometry();
    update();
}

double ToggleRow::textRoom(double width) const {
    return std::max(width - ValueRow::kTile - ValueRow::kSpacing - kGap - GlassSwitch::kWidth, 1.0);
}

QStringList ToggleRow::detailLines(double width) const {
    if (!showsDetail())
        return {};
    return wrapText(QString::fromStdString(*m_detail), detailFont(), textRoom(width), 0);
}

int ToggleRow::heightForWidth(int width) const {
    const auto lines = detailLines(width);
    double text = lineHeight(titleFont());
    if (!lines.isEmpty())
        text += 2 + linesHeight(int(lines.size()), detailFont());
    return int(
        std::ceil(std::max({ValueRow::kTile, text, GlassSwitch::kHeight}) + 2 * ValueRow::kPad));
}

QSize ToggleRow::sizeHint() const {
    return {320, heightForWidth(320)};
}

void ToggleRow::resizeEvent(QResizeEvent*) {
    m_switch->move(int(width() - GlassSwitch::kWidth),
                   int(std::lround((height() - GlassSwitch::kHeight) / 2)));
    update();
}

void ToggleRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const double mid = height() / 2.0;
    RowIcon::paint(p, QRectF(0, mid - ValueRow::kTile / 2, ValueRow::kTile, ValueRow::kTile),
                   m_symbol, m_tint);
    const double left = ValueRow::kTile + ValueRow::kSpacing;
    const double room = textRoom(width());
    const auto lines = detailLines(width());
    double h = lineHeight(titleFont());
    if (!lines.isEmpty())
        h += 2 + linesHeight(int(lines.size()), detailFont());
    double y = mid - h / 2;
    drawLines(p, {elideText(QString::fromStdString(m_title), titleFont(), room)}, titleFont(),
              Palette::ink(), QRectF(left, y, room, lineHeight(titleFont())), Qt::AlignLeft);
    y += lineHeight(titleFont()) + 2;
    drawLines(p, lines, detailFont(), Palette::secondary(), QRectF(left, y, room, h),
              Qt::AlignLeft);
}

} // namespace pelmora
