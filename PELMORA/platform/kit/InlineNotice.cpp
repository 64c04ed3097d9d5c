// SPDX-License-Identifier: MIT
#include "platform/kit/InlineNotice.h"

#include "platform/kit/FloatingGlass.h"
#include "platform/kit/KitFont.h"
#include "platform/kit/PillButton.h"
#include "platform/kit/RowIcon.h"
#include "platform/kit/Symbols.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>

namespace pelmora {

namespace {

QFont noticeFont() {
    return KitFont::system(12);
}
QFont calloutTitleFont() {
    return KitFont::system(13.5, KitFont::Semibold);
}
QFont messageFont() {
    return KitFont::system(12);
}
constexpr double kSymbol = 11.5;

// A rounded rectangle filled with tint at fill and outlined inside its edge with tint at line.
void tintedPlate(QPainter& p, const QRectF& r, double radius, const QColor& tint, double fill,
                 double line) {
    const GlassShape shape = GlassShape::rounded(radius);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(shape.path(r), Palette::withOpacity(tint, fill));
    strokeInside(p, shape, r, 0.6, {Palette::withOpacity(tint, line)});
    p.restore();
}

QSizePolicy wrapping() {
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    policy.setHeightForWidth(true);
    return policy;
}

} // namespace

InlineNotice::InlineNotice(std::string symbol, std::string text, QColor tint, QWidget* parent)
    : QWidget(parent), m_symbol(std::move(symbol)), m_text(std::move(text)), m_tint(tint) {
    setSizePolicy(wrapping());
}

QStringList InlineNotice::lines(double width) const {
    return wrapText(QString::fromStdString(m_text), noticeFont(),
                    std::max(width - 24 - kSymbol - 8, 1.0), 0);
}

int InlineNotice::heightForWidth(int width) const {
    return int(std::ceil(
        linesHeight(int(std::max<qsizetype>(lines(width).size(), 1)), noticeFont()) + 20));
}

QSize InlineNotice::sizeHint() const {
    // Layouts that ask for the hint alone get the height at the width last given.
    const int w = width() > 1 ? width() : 320;
    return {320, heightForWidth(w)};
}

void InlineNotice::resizeEvent(QResizeEvent* event) {
    if (event->oldSize().width() != width())
        updateGeometry();
    update();
}

void InlineNotice::paintEvent(QPaintEvent*) {
    QPainter p(this);
    tintedPlate(p, QRectF(rect()), 12, m_tint, 0.12, 0.22);
    // The symbol sits on the first line of text.
    const double firstLine = lineHeight(noticeFont());
    Symbols::paint(p, m_symbol, QPointF(12 + kSymbol / 2, 10 + firstLine / 2), kSymbol, m_tint);
    const QStringList shown = lines(width());
    drawLines(p, shown, noticeFont(), Palette::withOpacity(Palette::ink(), 0.88),
              QRectF(12 + kSymbol + 8, 10, width() - 24 - kSymbol - 8, height() - 20),
              Qt::AlignLeft);
}

PermissionCallout::PermissionCallout(std::string symbol, std::string title, std::string message,
                                     std::vector<CalloutAction> actions, QWidget* parent)
    : QWidget(parent), m_symbol(std::move(symbol)), m_title(std::move(title)),
      m_message(std::move(message)) {
    for (auto& action : actions)
        m_buttons.push_back(new PillButton(action.title, action.run, std::nullopt, action.prominent,
                                           Palette::ink(), this));
    setSizePolicy(wrapping());
}

QStringList PermissionCallout::messageLines(double width) const {
    return wrapText(QString::fromStdString(m_message), messageFont(),
                    std::max(width - 28 - 30 - 12, 1.0), 0);
}

double PermissionCallout::headerHeight(double width) const {
    const double text = lineHeight(calloutTitleFont()) + 3 +
                        linesHeight(int(messageLines(width).size()), messageFont());
    return std::max(30.0, text);
}

int PermissionCallout::heightForWidth(int width) const {
    const double buttons = m_buttons.empty() ? 0 : 10 + PillButton::kHeight;
    return int(std::ceil(14 + headerHeight(width) + buttons + 14));
}

QSize PermissionCallout::sizeHint() const {
    const int w = width() > 1 ? width() : 340;
    return {340, heightForWidth(w)};
}

void PermissionCallout::resizeEvent(QResizeEvent* event) {
    if (event->oldSize().width() != width())
        updateGeometry();
    double x = width() - 14;
    const int y = int(std::lround(14 + headerHeight(width()) + 10));
    for (auto it = m_buttons.rbegin(); it != m_buttons.rend(); ++it) {
        const int w = std::min((*it)->sizeHint().width(), int(width() - 28));
        x -= w;
        (*it)->setGeometry(int(std::lround(x)), y, w, int(PillButton::kHeight));
        x -= 8;
    }
    update();
}

void PermissionCallout::paintEvent(QPaintEvent*) {
    QPainter p(this);
    tintedPlate(p, QRectF(rect()), 16, Palette::warning(), 0.08, 0.22);
    RowIcon::paint(p, QRectF(14, 14, 30, 30), m_symbol, Palette::warning());
    const double left = 14 + 30 + 12;
    const double room = width() - left - 14;
    drawLines(p, {elideText(QString::fromStdString(m_title), calloutTitleFont(), room)},
              calloutTitleFont(), Palette::ink(),
              QRectF(left, 14, room, lineHeight(calloutTitleFont())), Qt::AlignLeft);
    drawLines(p, messageLines(width()), messageFont(), Palette::secondary(),
              QRectF(left, 14 + lineHeight(calloutTitleFont()) + 3, room, height()), Qt::AlignLeft);
}

} // namespace pelmora
