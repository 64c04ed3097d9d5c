// SPDX-License-Identifier: MIT
#include "platform/kit/KeyCaps.h"

#include "platform/kit/FloatingGlass.h"
#include "platform/kit/KitFont.h"
#include "platform/kit/Palette.h"

#include <QPainter>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>

namespace pelmora {

namespace {

int graphemes(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

} // namespace

KeyCaps::KeyCaps(std::vector<std::string> keys, double size, QWidget* parent)
    : QWidget(parent), m_keys(std::move(keys)), m_size(size) {
    setFixedSize(sizeHint());
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

std::vector<QRectF> KeyCaps::capRects() const {
    const QFont font = KitFont::rounded(m_size * 0.5, KitFont::Semibold);
    std::vector<QRectF> out;
    double x = 0;
    for (const std::string& key : m_keys) {
        const QString text = QString::fromStdString(key);
        const double margin = graphemes(text) >= 2 ? kMargin : 0;
        const double w = std::max(m_size, textWidth(text, font) + 2 * margin);
        out.emplace_back(x, 0, w, m_size);
        x += w + kSpacing;
    }
    return out;
}

QSize KeyCaps::sizeHint() const {
    const auto caps = capRects();
    const double w = caps.empty() ? 0 : caps.back().right();
    return {int(std::ceil(w)), int(std::ceil(m_size))};
}

void KeyCaps::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QFont font = KitFont::rounded(m_size * 0.5, KitFont::Semibold);
    const GlassShape shape = GlassShape::rounded(m_size * 0.3);
    const auto caps = capRects();
    for (size_t i = 0; i < caps.size(); ++i) {
        p.fillPath(shape.path(caps[i]), Palette::white(0.08));
        strokeInside(p, shape, caps[i], 0.6, {Palette::white(0.14)});
        p.setFont(font);
        p.setPen(Palette::ink());
        p.drawText(caps[i], Qt::AlignCenter, QString::fromStdString(m_keys[i]));
    }
}

} // namespace pelmora
