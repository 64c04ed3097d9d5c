// SPDX-License-Identifier: MIT
#pragma once

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QString>

#include <optional>
#include <string_view>

class QPainter;

namespace pelmora {

class IconTheme;

// The system symbols the views name ("arrow.up.right", "checkmark.circle.fill", ...), drawn from
// the symbolic icons of the installed Adwaita theme through one name table. A name the table
// lacks, or whose icon is not installed, draws the generic glyph instead. Main thread only.
struct Symbols {
    // The theme icon a symbol maps to ("emblem-ok-symbolic"), or none for an unknown name.
    static std::optional<QString> themeName(std::string_view symbol);
    // The icon file drawn for the symbol, or none when the generic glyph is drawn.
    static std::optional<QString> file(std::string_view symbol, const IconTheme& theme);

    // The symbol in one colour on a transparent square of pointSize × dpr pixels.
    static QImage image(std::string_view symbol, double pointSize, const QColor& color,
                        double dpr = 1.0);
    static QImage image(std::string_view symbol, double pointSize, const QColor& color, double dpr,
                        const IconTheme& theme);
    // Draws the symbol centred on centre, pointSize points square.
    static void paint(QPainter& painter, std::string_view symbol, QPointF centre, double pointSize,
                      const QColor& color);
    // The glyph of an unknown symbol: a dashed rounded square with a dot.
    static QImage genericGlyph(int pixels, const QColor& color);
};

} // namespace pelmora
