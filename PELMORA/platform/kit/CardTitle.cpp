// SPDX-License-Identifier: MIT
#include "platform/kit/CardTitle.h"

#include "platform/kit/KitFont.h"
#include "platform/kit/Palette.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace pelmora {

namespace {
QFont titleFont() {
    return KitFont::system(13, KitFont::Semibold);
}
QFont footFont() {
    return KitFont::system(11.5);
}
constexpr double kFootSpacing = 1.5;
} // namespace

CardTitle::CardTitle(std::string text, QWidget* trailing, QWidget* parent)
    : QWidget(parent), m_text(std::move(text)), m_trailing(trailing) {
    if (m_trailing)
        m_trailing->setParent(this);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(sizeHint().height());
}

void CardTitle::setText(std::string text) {
    m_text = std::move(text);
    updateGeometry();
    update();
}

QSize CardTitle::sizeHint() const {
    const QSize t = m_trailing ? m_trailing->sizeHint() : QSize();
    const double w = textWidth(QString::fromStdString(m_text), titleFont()) + 8 + t.width();
    return {int(std::ceil(w)), int(std::max<double>(lineHeight(titleFont()), t.height()))};
}

void CardTitle::resizeEvent(QResizeEvent*) {
    if (m_trailing) {
        const QSize t = m_trailing->sizeHint();
        m_trailing->setGeometry(width() - t.width(), (height() - t.height()) / 2, t.width(),
                                t.height());
    }
}

void CardTitle::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const double trailing = m_trailing ? m_trailing->sizeHint().width() + 8 : 0;
    const double room = width() - trailing;
    p.setFont(titleFont());
    p.setPen(Palette::ink());
    p.drawText(QRectF(0, 0, room, height()), Qt::AlignLeft | Qt::AlignVCenter,
               elideText(QString::fromStdString(m_text), titleFont(), room));
}

Footnote::Footnote(std::string text, QWidget* parent) : QWidget(parent), m_text(std::move(text)) {
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void Footnote::setText(std::string text) {
    m_text = std::move(text);
    updateGeometry();
    update();
}

int Footnote::heightForWidth(int width) const {
    const auto lines = wrapText(QString::fromStdString(m_text), footFont(), width, 0);
    return int(std::ceil(linesHeight(int(lines.size()), footFont(), kFootSpacing)));
}

QSize Footnote::sizeHint() const {
    return {240, heightForWidth(240)};
}

void Footnote::resizeEvent(QResizeEvent*) {
    update();
}

void Footnote::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const auto lines = wrapText(QString::fromStdString(m_text), footFont(), width(), 0);
    drawLines(p, lines, footFont(), Palette::tertiary(), QRectF(rect()), Qt::AlignLeft,
              kFootSpacing);
}

Hairline::Hairline(double inset, QWidget* parent) : QWidget(parent), m_inset(inset) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(1);
}

void Hairline::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(QRectF(m_inset, 0, std::max(width() - m_inset, 0.0), 0.5), Palette::hairline());
}

} // namespace pelmora
