// SPDX-License-Identifier: MIT
#pragma once

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QString>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QPainter;

namespace pelmora {

class IconTheme;

// The system symbols the views name ("arrow.up.right", "checkmark.circle.fill", ...), drawn from
// the symbolic icons of the installed Adwaita theme through one name table, and a few the theme
// has no picture for drawn here. A name known to neither, or whose icon is not installed, draws
// the generic glyph instead. Main thread only.
struct Symbols {
    // The theme icon a symbol maps to ("emblem-ok-symbolic"), or none for an unknown name.
    static std::optional<QString> themeName(std::string_view symbol);
    // Whether the symbol is drawn here rather than taken from the theme.
    static bool drawn(std::string_view symbol);
    // Every symbol name known, from the theme table and drawn here, in order.
    static std::vector<std::string_view> names();
    // The theme's icon file drawn for the symbol, or none when it is drawn here or falls back.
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

    // How often each symbol was drawn as the generic glyph through image() or paint() since the
    // start or the last clear, so a missing name shows up by name rather than as a dashed square.
    static const std::map<std::string, int, std::less<>>& fallbacks();
    static void clearFallbacks();
    // Counts a stand-in drawn elsewhere (an application's icon no theme has) among the above.
    static void noteFallback(std::string_view name);
};

} // namespace pelmora
