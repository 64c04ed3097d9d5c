// SPDX-License-Identifier: MIT
#include "platform/kit/KitFont.h"

#include "platform/kit/TextFit.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace pelmora {

namespace {

double pointsFor(double logical) {
    // Qt sizes fonts in typographic points at the screen's logical DPI; the kit sizes in pixels.
    double dpi = 96;
    if (auto* screen = QGuiApplication::primaryScreen())
        dpi = screen->logicalDotsPerInchY();
    return std::max(1.0, logical) * 72.0 / (dpi > 0 ? dpi : 96);
}

QFont make(const QString& family, QFont::StyleHint hint, double points, KitFont::Weight weight) {
    QFont f = family.isEmpty() ? QGuiApplication::font() : QFont(family);
    f.setStyleHint(hint);
    f.setPointSizeF(pointsFor(points));
    f.setWeight(QFont::Weight(weight));
    return f;
}

} // namespace

QFont KitFont::system(double points, Weight weight) {
    return make({}, QFont::SansSerif, points, weight);
}
QFont KitFont::monospaced(double points, Weight weight) {
    return make("monospace", QFont::Monospace, points, weight);
}
QFont KitFont::rounded(double points, Weight weight) {
    return make({}, QFont::SansSerif, points, weight);
}

double textWidth(const QString& text, const QFont& font) {
    return QFontMetricsF(font).horizontalAdvance(text);
}

double lineHeight(const QFont& font) {
    return std::ceil(QFontMetricsF(font).height());
}

QString elideText(const QString& text, const QFont& font, double width) {
    const QFontMetricsF metrics(font);
    width = std::max(0.0, width);
    if (metrics.horizontalAdvance(text) <= width)
        return text;
    // After the last whole word that fits: a word cut part-way ("Quie…") reads as another one.
    const QChar ellipsis(0x2026);
    // The commas, stops and dashes before the cut go; a closing bracket or quote stays.
    const auto dropped = [ellipsis](QChar c) {
        return c.isSpace() || c == ellipsis ||
               (c.isPunct() && c.category() != QChar::Punctuation_Close && c.category() != QChar::Punctuation_FinalQuote);
    };
    for (qsizetype end = text.lastIndexOf(' '); end > 0; end = text.lastIndexOf(' ', end - 1)) {
        QString kept = text.left(end);
        while (!kept.isEmpty() && dropped(kept.back()))
            kept.chop(1);
        if (kept.isEmpty())
            break;
        kept += ellipsis;
        if (metrics.horizontalAdvance(kept) <= width)
            return kept;
    }
    // A first word wider than the room is cut where the room ends.
    const QString shown = metrics.elidedText(text, Qt::ElideRight, width);
    TextFit::shortened(text, shown);
    return shown;
}

namespace {
constexpr QChar kNoBreakSpace(0x00A0);
constexpr QChar kWordJoiner(0x2060);
} // namespace

QString keptTogether(const QString& text) {
    QString out;
    out.reserve(text.size() + 8);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        const bool between = i > 0 && i + 1 < text.size() && !text[i - 1].isSpace() && !text[i + 1].isSpace();
        // "4 steps", and "кроків: 4" where the language puts the count after its word.
        const bool count = i > 0 && i + 1 < text.size() &&
                           ((text[i - 1].isDigit() && text[i + 1].isLetter()) ||
                            (text[i - 1] == ':' && text[i + 1].isDigit()));
        if (c == ' ' && count) {
            out += kNoBreakSpace;
            continue;
        }
        out += c;
        if ((c == '/' || c == '-') && between)
            out += kWordJoiner;
    }
    return out;
}

QStringList wrapText(const QString& original, const QFont& font, double width, int maxLines) {
    QStringList lines;
    if (original.isEmpty())
        return lines;
    // Laid out held together; the lines given back are the text's own characters.
    const QString text = keptTogether(original);
    const auto own = [](QString line) { return line.remove(kWordJoiner).replace(kNoBreakSpace, QChar(' ')); };
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(std::max(1.0, width));
        if (maxLines > 0 && lines.size() == maxLines - 1) {
            // The last allowed line takes the rest of the text, cut to fit.
            lines << elideText(own(text.mid(line.textStart())).simplified(), font, width);
            break;
        }
        lines << own(text.mid(line.textStart(), line.textLength())).trimmed();
    }
    layout.endLayout();
    return lines;
}

double linesHeight(int n, const QFont& font, double spacing) {
    return n <= 0 ? 0 : n * lineHeight(font) + (n - 1) * spacing;
}

void drawLines(QPainter& painter, const QStringList& lines, const QFont& font, const QColor& color,
               const QRectF& box, Qt::Alignment align, double spacing) {
    painter.save();
    painter.setFont(font);
    painter.setPen(color);
    const double h = lineHeight(font);
    double y = box.top();
    for (const QString& line : lines) {
        const QRectF lineBox(box.left(), y, box.width(), h);
        painter.drawText(lineBox, int(align | Qt::AlignVCenter), line);
        TextFit::painted(painter, lineBox, line, font, int(align | Qt::AlignVCenter));
        y += h + spacing;
    }
    painter.restore();
}

} // namespace pelmora
