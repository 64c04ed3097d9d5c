// SPDX-License-Identifier: MIT
#include "platform/kit/ToggleRow.h"

#include "platform/kit/GlassSwitch.h"
#include "platform/kit/KitFont.h"
#include "platform/kit/Palette.h"
#include "platform/kit/RowIcon.h"
#include "platform/kit/ValueRow.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace pelmora {

namespace {
QFont titleFont() {
    return KitFont::system(13.5, KitFont::Medium);
}
QFont detailFont() {
    return KitFont::system(11.5);
}
constexpr double kGap = 10; // the least room between the texts and the switch
} // namespace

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

QStringList ToggleRow::titleLines(double width) const {
    QStringList lines = wrapText(QString::fromStdString(m_title), titleFont(), textRoom(width), 0);
    if (lines.isEmpty())
        lines << QString();
    return lines;
}

int ToggleRow::heightForWidth(int width) const {
    const auto lines = detailLines(width);
    double text = linesHeight(int(titleLines(width).size()), titleFont());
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
    const auto title = titleLines(width());
    const double titleHeight = linesHeight(int(title.size()), titleFont());
    double h = titleHeight;
    if (!lines.isEmpty())
        h += 2 + linesHeight(int(lines.size()), detailFont());
    double y = mid - h / 2;
    drawLines(p, title, titleFont(), Palette::ink(), QRectF(left, y, room, titleHeight), Qt::AlignLeft);
    y += titleHeight + 2;
    drawLines(p, lines, detailFont(), Palette::secondary(), QRectF(left, y, room, h),
              Qt::AlignLeft);
}

} // namespace pelmora
