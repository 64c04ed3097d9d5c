// SPDX-License-Identifier: MIT
#include "WidgetParts.h"

#include "Tone.h"

#include "platform/kit/Symbols.h"

#include <QFontMetricsF>
#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace pelmora::widgets::WidgetParts {

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

// The lines of the text in the width, at most `lines`, the last elided when text is left over.
std::vector<QString> wrap(const QString& text, const QFont& font, double width, int lines) {
    std::vector<QString> out;
    if (text.isEmpty() || lines < 1)
        return out;
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    std::vector<std::pair<int, int>> spans;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        spans.emplace_back(line.textStart(), line.textLength());
    }
    layout.endLayout();
    const QFontMetricsF metrics(font);
    for (std::size_t i = 0; i < spans.size() && int(i) < lines; ++i) {
        const bool last = int(i) == lines - 1;
        // The last line allowed takes the rest of the text, cut with an ellipsis where it is long.
        QString piece = last ? text.mid(spans[i].first) : text.mid(spans[i].first, spans[i].second);
        if (last)
            piece = metrics.elidedText(piece.simplified(), Qt::ElideRight, width);
        out.push_back(piece.trimmed());
    }
    return out;
}

} // namespace

std::vector<std::string> lines(const std::string& text, const QFont& font, double width, int count) {
    std::vector<std::string> out;
    for (const QString& line : wrap(qs(text), font, width, count))
        out.push_back(line.toStdString());
    return out;
}

QFont font(const QPainter& painter, double size, QFont::Weight weight) {
    QFont made;
    const QPaintDevice* device = painter.device();
    const double dpi = device ? device->logicalDpiY() : 96;
    made.setPointSizeF(std::max(0.5, size * 72.0 / (dpi > 0 ? dpi : 96)));
    made.setWeight(weight);
    made.setHintingPreference(QFont::PreferNoHinting);
    return made;
}

double height(const QPainter&, const std::string& text, const QFont& font, double width, int lines) {
    const auto wrapped = wrap(qs(text), font, width, lines);
    const QFontMetricsF metrics(font);
    return double(std::max<std::size_t>(wrapped.size(), 1)) * metrics.height();
}

double width(const QPainter&, const std::string& text, const QFont& font) {
    return QFontMetricsF(font).horizontalAdvance(qs(text));
}

double text(QPainter& painter, const QRectF& box, const std::string& text, const QFont& font, const QColor& color,
            int lines, Qt::Alignment align) {
    const auto wrapped = wrap(qs(text), font, box.width(), lines);
    const QFontMetricsF metrics(font);
    painter.save();
    painter.setFont(font);
    painter.setPen(color);
    double y = box.top();
    for (const QString& line : wrapped) {
        painter.drawText(QRectF(box.left(), y, box.width(), metrics.height()), int(align | Qt::AlignVCenter), line);
        y += metrics.height();
    }
    painter.restore();
    return double(std::max<std::size_t>(wrapped.size(), 1)) * metrics.height();
}

void symbol(QPainter& painter, std::string_view name, QPointF centre, double size, const QColor& color) {
    Symbols::paint(painter, name, centre, size, color);
}

void clipRounded(QPainter& painter, const QRectF& box, double radius) {
    QPainterPath path;
    path.addRoundedRect(box, radius, radius);
    painter.setClipPath(path, Qt::IntersectClip);
}

void shadow(QPainter& painter, const QRectF& box, double radius, double blur, QPointF offset, double opacity) {
    painter.save();
    painter.setPen(Qt::NoPen);
    // Layers growing outwards, each fainter, stand in for a Gaussian blur.
    const int steps = 6;
    for (int i = steps; i >= 1; --i) {
        const double grow = blur * double(i) / steps;
        QColor colour(0, 0, 0);
        colour.setAlphaF(float(opacity / steps));
        painter.setBrush(colour);
        painter.drawRoundedRect(box.translated(offset).adjusted(-grow / 2, -grow / 2, grow / 2, grow / 2),
                                radius + grow / 2, radius + grow / 2);
    }
    painter.restore();
}

void empty(QPainter& painter, const QRectF& box, std::string_view symbolName, const std::string& title,
           const std::string& detail) {
    symbol(painter, symbolName, box.topLeft() + QPointF(11, 11), 22, Tone::accent());
    const QFont titleFont = font(painter, 13.5, QFont::DemiBold);
    const QFont detailFont = font(painter, 11, QFont::Normal);
    const double detailHeight = height(painter, detail, detailFont, box.width(), 3);
    const double titleHeight = height(painter, title, titleFont, box.width(), 2);
    const double top = std::max(box.top() + 22 + 4, box.bottom() - detailHeight - 4 - titleHeight);
    text(painter, QRectF(box.left(), top, box.width(), titleHeight), title, titleFont, Tone::ink(), 2);
    text(painter, QRectF(box.left(), top + titleHeight + 4, box.width(), detailHeight), detail, detailFont,
         Tone::secondary(), 3);
}

void ring(QPainter& painter, QPointF centre, double value, const QColor& color, std::optional<std::string> symbolName,
          double size, double line, const std::string& centreText, double centreSize) {
    painter.save();
    const QRectF circle(centre.x() - size / 2, centre.y() - size / 2, size, size);
    QColor faint(255, 255, 255);
    faint.setAlphaF(0.1f);
    QPen track(faint, line, Qt::SolidLine, Qt::FlatCap);
    painter.setPen(track);
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(circle);
    const double fill = std::max(std::min(std::isfinite(value) ? value : 0.0, 1.0), 0.02);
    QLinearGradient gradient(circle.topLeft(), circle.bottomLeft());
    QColor top = color;
    top.setAlphaF(color.alphaF() * 0.75f);
    gradient.setColorAt(0, top);
    gradient.setColorAt(1, color);
    QPen arc(QBrush(gradient), line, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(arc);
    // Qt counts sixteenths of a degree, anticlockwise from three o'clock.
    painter.drawArc(circle, 90 * 16, -int(std::lround(fill * 360 * 16)));
    const QFont numberFont = font(painter, centreSize, QFont::Bold);
    const QFontMetricsF metrics(numberFont);
    const double symbolSize = symbolName ? size * 0.14 : 0;
    const double total = symbolSize + metrics.height();
    double y = centre.y() - total / 2;
    if (symbolName) {
        symbol(painter, *symbolName, QPointF(centre.x(), y + symbolSize / 2), symbolSize, color);
        y += symbolSize;
    }
    painter.restore();
    text(painter, QRectF(centre.x() - size / 2, y, size, metrics.height()), centreText, numberFont, Tone::ink(), 1,
         Qt::AlignHCenter);
}

void badge(QPainter& painter, QPointF centre, std::string_view kind, double size, bool lit) {
    const Tone::AgentMark mark = Tone::agent(kind);
    painter.save();
    const QRectF circle(centre.x() - size / 2, centre.y() - size / 2, size, size);
    QColor fill = mark.color;
    if (!lit)
        fill.setAlphaF(0.16f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawEllipse(circle);
    QColor glyph(0, 0, 0);
    glyph.setAlphaF(0.8f);
    symbol(painter, mark.symbol, centre, size * 0.44, lit ? glyph : mark.color);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Tone::ground(), 1.5));
    painter.drawEllipse(circle.adjusted(0.75, 0.75, -0.75, -0.75));
    painter.restore();
}

} // namespace pelmora::widgets::WidgetParts
