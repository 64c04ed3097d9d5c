// SPDX-License-Identifier: MIT
#include "platform/kit/ToastView.h"

#include "platform/kit/FloatingGlass.h"
#include "platform/kit/KitFont.h"
#include "platform/kit/Palette.h"
#include "platform/kit/Symbols.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace pelmora {

namespace {
QFont textFont() {
    return KitFont::system(12.5, KitFont::Medium);
}
} // namespace

ToastView::ToastView(Toast toast, QWidget* parent) : QWidget(parent), m_toast(std::move(toast)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void ToastView::setToast(Toast toast) {
    m_toast = std::move(toast);
    updateGeometry();
    update();
}

QStringList ToastView::linesFor(double width) const {
    const double room = width - 2 * kOuterMargin - 2 * kPadH - kSymbolSize - kSpacing;
    return wrapText(QString::fromStdString(m_toast.text), textFont(), std::max(room, 1.0), 2);
}

double ToastView::capsuleHeight(int lineCount) const {
    return 2 * kPadV + std::max(linesHeight(std::max(lineCount, 1), textFont()), kSymbolSize);
}

int ToastView::heightForWidth(int width) const {
    return int(std::ceil(kShadowTop + capsuleHeight(int(linesFor(width).size())) + kShadowBottom));
}

QSize ToastView::sizeHint() const {
    const double natural = textWidth(QString::fromStdString(m_toast.text), textFont());
    const int w = int(std::ceil(std::min(natural, 480.0) + kSymbolSize + kSpacing + 2 * kPadH +
                                2 * kOuterMargin));
    return {w, heightForWidth(w)};
}

QStringList ToastView::lines() const {
    return linesFor(width());
}

QRectF ToastView::capsuleRect() const {
    const QStringList shown = lines();
    double textW = 0;
    for (const QString& line : shown)
        textW = std::max(textW, textWidth(line, textFont()));
    const double w =
        std::min(kSymbolSize + kSpacing + textW + 2 * kPadH, width() - 2 * kOuterMargin);
    return {(width() - w) / 2, kShadowTop, std::max(w, 0.0), capsuleHeight(int(shown.size()))};
}

void ToastView::resizeEvent(QResizeEvent*) {
    update();
}

void ToastView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF capsule = capsuleRect();
    FloatingGlass{GlassShape::capsule(), true, 1.3}.paint(p, capsule);
    const QStringList shown = lines();
    const double x = capsule.left() + kPadH;
    Symbols::paint(p, m_toast.symbol, QPointF(x + kSymbolSize / 2, capsule.center().y()),
                   kSymbolSize, m_toast.color());
    const double textH = linesHeight(int(shown.size()), textFont());
    const QRectF box(x + kSymbolSize + kSpacing, capsule.center().y() - textH / 2,
                     capsule.right() - kPadH - (x + kSymbolSize + kSpacing) + 1, textH);
    drawLines(p, shown, textFont(), Palette::ink(), box, Qt::AlignLeft);
}

} // namespace pelmora
