// SPDX-License-Identifier: MIT
#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QStringList>

class QPainter;
class QRectF;

namespace pelmora {

// The system font at a size in points (one point is one logical pixel on screen).
struct KitFont {
    enum Weight {
        Regular = QFont::Normal,
        Medium = QFont::Medium,
        Semibold = QFont::DemiBold,
        Bold = QFont::Bold
    };
    static QFont system(double points, Weight weight = Regular);
    static QFont monospaced(double points, Weight weight = Regular);
    static QFont rounded(double points, Weight weight = Regular);
};

// Text broken into lines within a width, at most maxLines (0: no limit); the last kept line is
// cut with an ellipsis when text remains.
QStringList wrapText(const QString& text, const QFont& font, double width, int maxLines);
// The text with what reads as one held together where lines break: a number and the word after it
// ("4 steps", "кроків: 4"), and a path or a hyphenated name ("~/data/servers.json", "spd-conf"). It looks the
// same; wrapText applies it itself.
QString keptTogether(const QString& text);
// One line that fits width whole, or cut after its last whole word that fits, with an ellipsis
// (the commas or stops before the cut dropped); a first word wider than width is cut anywhere.
QString elideText(const QString& text, const QFont& font, double width);
double textWidth(const QString& text, const QFont& font);
double lineHeight(const QFont& font);

// Draws wrapped lines from the top of box, aligned left or right, with extra spacing between lines.
void drawLines(QPainter& painter, const QStringList& lines, const QFont& font, const QColor& color,
               const QRectF& box, Qt::Alignment align, double spacing = 0);
// Height taken by n lines with that spacing.
double linesHeight(int n, const QFont& font, double spacing = 0);

} // namespace pelmora
