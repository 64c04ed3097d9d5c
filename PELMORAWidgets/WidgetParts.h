// SPDX-License-Identifier: MIT
#pragma once

#include <QColor>
#include <QFont>
#include <QPointF>
#include <QRectF>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QImage;
class QPainter;

namespace pelmora::widgets {

// The pieces the three widgets are drawn from: texts at a size in points, symbols, the
// placeholder, the round gauge and an agent's badge.
namespace WidgetParts {

// The system font at a size in points and a weight; the digits of equal width where the font has
// them.
QFont font(const QPainter& painter, double size, QFont::Weight weight);
// The lines the text takes in the width, at most `lines`; the last is cut at a grapheme boundary
// with an ellipsis when text is left over.
std::vector<std::string> lines(const std::string& text, const QFont& font, double width, int lines);
// The height the text takes in the width, wrapped over at most `lines` lines.
double height(const QPainter& painter, const std::string& text, const QFont& font, double width, int lines);
// The width of the text on one line.
double width(const QPainter& painter, const std::string& text, const QFont& font);
// Draws the text from the box's top, wrapped over at most `lines` lines, the last one elided at a
// grapheme boundary when it does not fit; gives the height used.
double text(QPainter& painter, const QRectF& box, const std::string& text, const QFont& font, const QColor& color,
            int lines, Qt::Alignment align = Qt::AlignLeft);
// A system symbol in a square of `size` points.
void symbol(QPainter& painter, std::string_view name, QPointF centre, double size, const QColor& color);
// Clips the painter to a rounded rectangle.
void clipRounded(QPainter& painter, const QRectF& box, double radius);
// A soft shadow under a rounded rectangle.
void shadow(QPainter& painter, const QRectF& box, double radius, double blur, QPointF offset, double opacity);

// The placeholder: the symbol at the top leading corner, title and detail at the bottom.
void empty(QPainter& painter, const QRectF& box, std::string_view symbol, const std::string& title,
           const std::string& detail);

// A round gauge: a faint full circle, the arc from twelve o'clock clockwise (at least 2 %, at most
// the whole circle), the symbol over the text in the centre.
void ring(QPainter& painter, QPointF centre, double value, const QColor& color, std::optional<std::string> symbol,
          double size, double line, const std::string& centreText, double centreSize);

// An agent's round mark; lit: filled in its colour.
void badge(QPainter& painter, QPointF centre, std::string_view kind, double size, bool lit);

} // namespace WidgetParts

} // namespace pelmora::widgets
