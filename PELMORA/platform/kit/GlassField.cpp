// SPDX-License-Identifier: MIT
#include "platform/kit/GlassField.h"

#include "platform/kit/FloatingGlass.h"
#include "platform/kit/KitFont.h"
#include "platform/kit/Palette.h"
#include "platform/kit/Symbols.h"
#include "platform/kit/TextFit.h"

#include <QLineEdit>
#include <QPainter>

#include <cmath>

namespace pelmora {

GlassField::GlassField(std::string prompt, std::string text,
                       std::function<void(const std::string&)> onEdit, bool monospaced,
                       QWidget* parent)
    : QWidget(parent), m_edit(new QLineEdit(this)), m_onEdit(std::move(onEdit)) {
    m_edit->setFrame(false);
    m_edit->setAttribute(Qt::WA_TranslucentBackground);
    m_edit->setFont(monospaced ? KitFont::monospaced(12.5) : KitFont::system(13));
    QPalette palette = m_edit->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Window, Qt::transparent);
    palette.setColor(QPalette::Text, Palette::ink());
    palette.setColor(QPalette::PlaceholderText, Palette::tertiary());
    m_edit->setPalette(palette);
    m_edit->setPlaceholderText(QString::fromStdString(prompt));
    m_edit->setText(QString::fromStdString(text));
    QObject::connect(m_edit, &QLineEdit::textEdited, this, [this](const QString& t) {
        if (m_onEdit)
            m_onEdit(t.toStdString());
    });
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(int(kHeight));
}

void GlassField::setText(const std::string& text) {
    const QString t = QString::fromStdString(text);
    if (m_edit->text() != t)
        m_edit->setText(t);
}

std::string GlassField::text() const {
    return m_edit->text().toStdString();
}

void GlassField::resizeEvent(QResizeEvent*) {
    m_edit->setGeometry(12, 0, std::max(width() - 24, 1), height());
}

void GlassField::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const GlassShape shape = GlassShape::rounded(11);
    const QRectF r(rect());
    p.fillPath(shape.path(r), Palette::black(0.28));
    strokeInside(p, shape, r, 0.6, {Palette::white(0.12)});
}

CompactLabel::CompactLabel(std::string symbol, std::string title, QFont font, QColor color,
                           QWidget* parent)
    : QWidget(parent), m_symbol(std::move(symbol)), m_title(std::move(title)),
      m_font(std::move(font)), m_color(color) {}

void CompactLabel::setTitle(std::string title) {
    m_title = std::move(title);
    updateGeometry();
    update();
}

double CompactLabel::measure(const QString& title, const QFont& font, double fontSize) {
    return fontSize * kSymbolScale + kSpacing + textWidth(title, font);
}

double CompactLabel::paint(QPainter& p, double x, double midY, const std::string& symbol,
                           const QString& title, const QFont& font, double fontSize,
                           const QColor& color) {
    const double s = fontSize * kSymbolScale;
    Symbols::paint(p, symbol, QPointF(x + s / 2, midY), s, color);
    p.save();
    p.setFont(font);
    p.setPen(color);
    const double w = textWidth(title, font);
    const QRectF box(x + s + kSpacing, midY - lineHeight(font) / 2, w + 1, lineHeight(font));
    p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, title);
    TextFit::painted(p, box, title, font, Qt::AlignLeft | Qt::AlignVCenter);
    p.restore();
    return s + kSpacing + w;
}

QSize CompactLabel::sizeHint() const {
    const double size = m_font.pointSizeF() > 0 ? QFontInfo(m_font).pixelSize() : 12;
    return {int(std::ceil(measure(QString::fromStdString(m_title), m_font, size))),
            int(lineHeight(m_font))};
}

void CompactLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paint(p, 0, height() / 2.0, m_symbol, QString::fromStdString(m_title), m_font,
          QFontInfo(m_font).pixelSize(), m_color);
}

} // namespace pelmora
