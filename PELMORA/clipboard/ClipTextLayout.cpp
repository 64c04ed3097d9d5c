// SPDX-License-Identifier: MIT
#include "clipboard/ClipTextLayout.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QTextBoundaryFinder>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace pelmora {

namespace {

// Qt keeps layout lengths in 1/64 of a pixel, cutting towards zero; so are they kept here, so
// that lines land on exactly the same places.
double fixed(double value) {
    return std::trunc(value * 64) / 64;
}

// A line starting this far or farther from the next place Qt may break it is placed as Qt places
// a word too long for its line, without first measuring the rest of the word.
constexpr int kLongRun = 256;

// Printable ASCII but the space: drawn by the text's own font, whose line heights Qt measures.
bool asciiGraphic(QChar c) {
    const char16_t u = c.unicode();
    return u > 0x20 && u < 0x7F;
}

int screenDpi() {
    if (QCoreApplication::testAttribute(Qt::AA_Use96Dpi))
        return 96;
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? qRound(screen->logicalDotsPerInchY()) : 96;
}

} // namespace

ClipTextLayout::ClipTextLayout(QTextDocument* document, RunLoop& loop)
    : QAbstractTextDocumentLayout(document), m_loop(loop) {
    // Told before each change of the text; a change of layout alone comes without it.
    connect(document, &QTextDocument::contentsChange, this, [this] { ++m_contents; });
    // Read by the view as from Qt's layout: unaligned text needs no width when it is not wrapped.
    setProperty("contentHasAlignment", false);
}

// The paragraphs' layouts go with the document's blocks, or are dropped when another layout
// takes over: nothing of them to end here.
ClipTextLayout::~ClipTextLayout() = default;

int ClipTextLayout::placedCharacters() const {
    if (m_done)
        return document()->characterCount();
    if (m_open) {
        const QTextLayout* layout = m_next.layout();
        int end = 0;
        if (const int lines = layout->lineCount(); lines > 0) {
            const QTextLine last = layout->lineAt(lines - 1);
            end = last.textStart() + last.textLength();
        }
        return m_openPosition + end;
    }
    return m_next.isValid() ? m_next.position() : document()->characterCount();
}

double ClipTextLayout::deviceScale() {
    QPaintDevice* device = paintDevice();
    const int dpi = screenDpi();
    return device && device->logicalDpiY() != dpi ? double(device->logicalDpiY()) / dpi : 1.0;
}

ClipTextLayout::Basis ClipTextLayout::basis() const {
    const QTextDocument* doc = document();
    const QTextOption option = doc->defaultTextOption();
    return {doc->pageSize(),
            doc->defaultFont(),
            option.wrapMode(),
            option.flags(),
            option.alignment(),
            option.textDirection(),
            option.tabStopDistance(),
            option.tabs(),
            doc->rootFrame()->frameFormat(),
            doc->indentWidth(),
            paintDevice() ? paintDevice()->logicalDpiY() : 0};
}

void ClipTextLayout::documentChanged(int from, int charsRemoved, int charsAdded) {
    const Basis now = basis();
    const bool sameText = m_contents == m_placedContents;
    if (sameText && now == m_basis && m_sized)
        return;
    // Only the width changed (the scroll bar came or went): the shaped text is kept.
    Basis widened = now;
    widened.page = m_basis.page;
    const bool keepShaping = sameText && m_sized && widened == m_basis;
    m_placedContents = m_contents;
    m_basis = now;
    reset(sameText, keepShaping, from, charsRemoved, charsAdded);
    if (!m_sized)
        return;
    placeUntil(m_readyHeight, 0, -1);
    reportSize();
    Q_EMIT update();
    if (!m_done)
        m_step = Timer(m_loop, m_loop.after(Duration::zero(), [this] { step(); }));
}

void ClipTextLayout::reset(bool sameText, bool keepShaping, int from, int removed, int added) {
    m_step.cancel();
    // The paragraph whose lines were being placed is ended, unless a change of its text dropped
    // them, or only the width changed and its shaped text serves the new lines.
    QTextBlock held;
    if (m_held.isValid()) {
        int position = -1;
        if (sameText || m_heldPosition + m_heldLength <= from)
            position = m_heldPosition;
        else if (m_heldPosition >= from + removed)
            position = m_heldPosition + added - removed;
        if (position >= 0) {
            const QTextBlock block = document()->findBlock(position);
            if (block.isValid() && block.position() == position) {
                if (keepShaping)
                    held = block;
                else
                    block.layout()->endLayout();
            }
        }
    }
    m_held = held;
    m_heldPosition = held.isValid() ? held.position() : 0;
    m_placed.clear();
    m_open = false;
    m_done = false;
    m_hasPrevious = false;
    m_contentsWidth = 0;
    if (!keepShaping)
        forgetBreaks();
    m_text.clear();
    m_next = document()->begin();

    const QSizeF page = document()->pageSize();
    m_sized = !page.isNull();
    const QTextFrameFormat frame = document()->rootFrame()->frameFormat();
    const double top = fixed(frame.topMargin()), bottom = fixed(frame.bottomMargin());
    m_leftMargin = fixed(frame.leftMargin());
    m_rightMargin = fixed(frame.rightMargin());
    const double border = fixed(frame.border()), padding = fixed(frame.padding());
    const double width = fixed(frame.width().value(std::max(0.0, page.width())));
    m_contentsWidthGiven = width - 2 * (border + padding) - m_leftMargin - m_rightMargin;
    m_xLeft = m_leftMargin + border + padding;
    m_xRight = m_xLeft + m_contentsWidthGiven;
    m_top = top + border + padding;
    m_bottomSpace = border + padding + bottom;
    m_marginWidth = 2 * (border + padding) + m_leftMargin + m_rightMargin;
    m_y = m_top;
    m_scale = deviceScale();
    if (property("contentHasAlignment").toBool())
        setProperty("contentHasAlignment", false);
    if (!m_next.isValid())
        m_done = true;
}

void ClipTextLayout::step() {
    ++m_steps;
    placeUntil(std::numeric_limits<double>::max(), std::numeric_limits<int>::max(), stepCharacters);
    reportSize();
    if (!m_done)
        m_step = Timer(m_loop, m_loop.after(Duration::zero(), [this] { step(); }));
}

void ClipTextLayout::reportSize() {
    const QSizeF size = documentSize();
    if (size != m_reported) {
        m_reported = size;
        Q_EMIT documentSizeChanged(size);
    }
}

void ClipTextLayout::placeUntil(double y, int position, int budget) const {
    if (!m_sized)
        return;
    const int start = placedCharacters();
    while (!m_done && (m_y < y || placedCharacters() < position)) {
        if (budget >= 0 && placedCharacters() - start >= budget)
            break;
        if (!m_open)
            openBlock();
        else
            placeLine();
    }
}

void ClipTextLayout::openBlock() const {
    const QTextBlock block = m_next;
    const QTextBlockFormat format = block.blockFormat();
    if (!block.isVisible()) {
        m_previousFormat = format;
        m_hasPrevious = true;
        m_next = block.next();
        m_done = !m_next.isValid();
        return;
    }
    if (m_hasPrevious) {
        double margin = std::max(format.topMargin(), m_previousFormat.bottomMargin());
        if (margin > 0 && paintDevice())
            margin *= double(paintDevice()->logicalDpiY()) / screenDpi();
        m_y += fixed(margin);
    }
    QTextLayout* layout = block.layout();
    const QTextOption defaults = document()->defaultTextOption();
    m_direction = block.textDirection();
    double extra = 0;
    if (defaults.flags() & QTextOption::AddSpaceForLineAndParagraphSeparators)
        extra = fixed(QFontMetricsF(block.charFormat().font()).horizontalAdvance(QChar(0x21B5)));
    double indent = 0;
    if (const double level = format.indent(); level != 0)
        indent = fixed(level * m_scale * document()->indentWidth());
    const bool rtl = m_direction == Qt::RightToLeft;
    const double leftMargin = fixed(format.leftMargin()) + (rtl ? extra : indent);
    m_rightExtra = fixed(format.rightMargin()) + (rtl ? indent : extra);
    layout->setPosition(QPointF(m_xLeft, m_y));

    m_option = defaults;
    m_option.setTextDirection(m_direction);
    m_option.setTabs(format.tabPositions());
    Qt::Alignment align = defaults.alignment();
    if (format.hasProperty(QTextFormat::BlockAlignment))
        align = format.alignment();
    m_option.setAlignment(QStyle::visualAlignment(m_direction, align));
    if (format.nonBreakableLines() || document()->pageSize().width() < 0)
        m_option.setWrapMode(QTextOption::ManualWrap);
    layout->setTextOption(m_option);
    m_wordOrAnywhere = m_option.wrapMode() == QTextOption::WrapAtWordBoundaryOrAnywhere;
    if (!(m_option.alignment() & Qt::AlignLeft))
        const_cast<ClipTextLayout*>(this)->setProperty("contentHasAlignment", true);

    m_format = format;
    m_blockTop = m_y;
    m_left = m_xLeft + leftMargin;
    m_right = m_xRight - m_rightExtra;
    m_bottom = 0;
    m_firstLine = true;
    m_text = block.text();
    if (m_breaksAt != block.position())
        forgetBreaks();
    m_breaksAt = block.position();
    m_openPosition = block.position();
    layout->setCacheEnabled(true);
    if (m_held.isValid() && m_held == block) {
        layout->clearLayout();
    } else {
        layout->beginLayout();
        m_held = block;
        m_heldPosition = block.position();
        m_heldLength = block.length();
    }
    m_open = true;
    m_placed.push_back({block, m_y});
}

void ClipTextLayout::closeBlock() const {
    m_y = std::max(m_y, m_bottom);
    m_next.layout()->endLayout();
    m_held = QTextBlock();
    m_open = false;
    m_previousFormat = m_format;
    m_hasPrevious = true;
    m_text.clear();
    forgetBreaks();
    m_next = m_next.next();
    m_done = !m_next.isValid();
}

void ClipTextLayout::forgetBreaks() const {
    m_breaks.reset();
    m_breaksAt = -1;
    m_runStart = m_runEnd = m_stopFrom = m_stop = -1;
}

void ClipTextLayout::setWidth(QTextLayout& layout, QTextLine& line, double width) const {
    // Qt measures a word too long for its line to its end before breaking it anywhere, so each
    // line of a code of thousands of characters without a place to break measured the rest of it.
    // Where the word from the line's start is printable ASCII ending at a place to break, a space
    // or the text's end, and at least twice as long as the line, the line breaks where Qt's second,
    // anywhere pass breaks it, and so that pass is run alone.
    if (m_option.wrapMode() == QTextOption::WrapAtWordBoundaryOrAnywhere) {
        const int start = line.textStart();
        if (start >= m_runEnd || start < m_runStart) {
            int end = start;
            while (end < m_text.size() && asciiGraphic(m_text[end]))
                ++end;
            m_runStart = start;
            m_runEnd = end;
            m_runEndsAtSpace =
                end == m_text.size() || m_text[end] == QChar(' ') || m_text[end] == QChar('\t');
            m_stopFrom = m_stop = -1;
        }
        if (m_runEnd - start >= kLongRun) {
            if (start >= m_stop || start < m_stopFrom) {
                if (!m_breaks)
                    m_breaks =
                        std::make_unique<QTextBoundaryFinder>(QTextBoundaryFinder::Line, m_text);
                m_breaks->setPosition(start);
                const int next = m_breaks->toNextBoundary();
                m_stopFrom = start;
                m_stop = next < 0 ? m_runEnd : std::min(next, m_runEnd);
            }
            const int word = m_stop - start;
            if ((m_stop < m_runEnd || m_runEndsAtSpace) && word >= kLongRun) {
                QTextOption anywhere = m_option;
                anywhere.setWrapMode(QTextOption::WrapAnywhere);
                layout.setTextOption(anywhere);
                line.setLineWidth(width);
                layout.setTextOption(m_option);
                if (2 * line.textLength() <= word)
                    return;
            }
        }
    }
    line.setLineWidth(width);
}

void ClipTextLayout::placeLine() const {
    QTextLayout* layout = m_next.layout();
    QTextLine line = layout->createLine();
    if (!line.isValid()) {
        closeBlock();
        return;
    }
    // As Qt's document layout places a line, without floats, pages or fixed columns.
    line.setLeadingIncluded(true);
    const bool ltr = m_direction == Qt::LeftToRight;
    double left = m_left, right = m_right, textIndent = 0;
    if (m_firstLine) {
        textIndent = fixed(m_format.textIndent());
        (ltr ? left : right) += ltr ? textIndent : -textIndent;
        m_firstLine = false;
    }
    setWidth(*layout, line, right - left);
    if (fixed(line.naturalTextWidth()) > right - left) {
        line.setLineWidth(right - left);
        if (fixed(line.naturalTextWidth()) > right - left) {
            if (m_wordOrAnywhere) {
                m_option.setWrapMode(QTextOption::WrapAnywhere);
                layout->setTextOption(m_option);
            }
            line.setLineWidth(std::max(line.naturalTextWidth(), right - left));
            if (m_wordOrAnywhere) {
                m_option.setWrapMode(QTextOption::WordWrap);
                layout->setTextOption(m_option);
            }
        }
    }

    const double scale = m_scale;
    const double raw = std::ceil(line.ascent() + line.descent() + line.leading());
    const double height = fixed(m_format.lineHeight(raw, scale));
    const double bottom = fixed(m_format.lineHeight(line.height(), scale));
    double adjustment = 0;
    if (m_format.lineHeightType() == QTextBlockFormat::FixedHeight)
        adjustment = fixed(line.ascent() + std::max(line.leading(), 0.0)) -
                     double(qint64(height * 64) * 4 / 5) / 64;
    else if (m_format.lineHeightType() == QTextBlockFormat::MinimumHeight)
        adjustment = fixed(line.height()) - height;

    line.setPosition(QPointF(left - m_xLeft, m_y - m_blockTop - adjustment));
    m_bottom = m_y + bottom;
    m_y += height;
    m_contentsWidth =
        std::max(m_contentsWidth, fixed(line.x() + line.naturalTextWidth()) + m_rightExtra);
}

double ClipTextLayout::estimatedBottom() const {
    if (m_done)
        return m_y;
    const int placed = placedCharacters();
    const int total = document()->characterCount();
    if (placed <= 0 || m_y <= m_top)
        return m_y;
    return m_y + std::ceil(double(total - placed) * (m_y - m_top) / placed);
}

QSizeF ClipTextLayout::frameSize() const {
    const double width = std::max(m_contentsWidthGiven, m_contentsWidth) + m_marginWidth;
    return {width, estimatedBottom() + m_bottomSpace};
}

QSizeF ClipTextLayout::documentSize() const {
    if (!m_sized)
        return {};
    placeUntil(m_readyHeight, 0, -1);
    return frameSize();
}

QRectF ClipTextLayout::frameBoundingRect(QTextFrame* frame) const {
    if (!m_sized || frame != document()->rootFrame())
        return {};
    return {QPointF(0, 0), frameSize()};
}

QRectF ClipTextLayout::blockBoundingRect(const QTextBlock& block) const {
    if (!m_sized || !block.isValid() || !block.isVisible())
        return {};
    // A paragraph not begun yet is not placed for the asking: it sits below what is.
    if (m_placed.empty() || block.position() > m_placed.back().block.position())
        return QRectF(m_xLeft, m_y, 0, 0);
    const QTextLayout* layout = block.layout();
    QRectF rect = layout->boundingRect();
    rect.moveTopLeft(layout->position());
    return rect;
}

ClipTextLayout::Hit ClipTextLayout::hitBlock(const QTextBlock& block, const QPointF& point,
                                             int* position, Qt::HitTestAccuracy accuracy) const {
    const QTextLayout* layout = block.layout();
    QRectF text = layout->boundingRect();
    text.translate(layout->position());
    *position = block.position();
    if (point.y() < text.top() - block.blockFormat().topMargin())
        return Hit::before;
    if (point.y() > text.bottom()) {
        *position += block.length();
        return Hit::after;
    }
    const QPointF at = point - layout->position();
    Hit hit = Hit::inside;
    int offset = 0;
    for (int i = 0; i < layout->lineCount(); ++i) {
        const QTextLine line = layout->lineAt(i);
        const QRectF rect = line.naturalTextRect();
        if (rect.top() > at.y()) {
            offset = std::min(offset, line.textStart());
        } else if (rect.bottom() <= at.y()) {
            offset = std::max(offset, line.textStart() + line.textLength());
        } else {
            if (rect.left() <= at.x() && rect.right() >= at.x())
                hit = Hit::exact;
            offset = line.xToCursor(at.x(), accuracy == Qt::ExactHit
                                                ? QTextLine::CursorOnCharacter
                                                : QTextLine::CursorBetweenCharacters);
            break;
        }
    }
    *position += offset;
    return hit;
}

int ClipTextLayout::hitTest(const QPointF& point, Qt::HitTestAccuracy accuracy) const {
    if (!m_sized)
        return -1;
    const QPointF at(fixed(point.x()), fixed(point.y()));
    placeUntil(at.y(), 0, -1);
    int position = m_placed.empty() ? 0 : m_placed.front().block.position();
    Hit hit = Hit::before;
    for (const Placed& placed : m_placed) {
        int found = -1;
        const Hit h = hitBlock(placed.block, at, &found, accuracy);
        if (h == Hit::inside || h == Hit::exact) {
            hit = h;
            position = found;
            break;
        }
        if ((h == Hit::before && found < position) || (h == Hit::after && found > position)) {
            position = found;
            hit = h;
        }
    }
    if (accuracy == Qt::ExactHit && hit != Hit::exact)
        return -1;
    return std::clamp(position, 0, document()->rootFrame()->lastPosition());
}

void ClipTextLayout::draw(QPainter* painter, const PaintContext& context) {
    if (!m_sized)
        return;
    if (context.clip.isValid())
        placeUntil(context.clip.bottom(), 0, -1);
    else
        placeUntil(std::numeric_limits<double>::max(), std::numeric_limits<int>::max(), -1);
    // Laying out in paint may have grown the estimate: the scroll bar hears of it after the paint.
    if (!m_done && !m_step.active())
        m_step = Timer(m_loop, m_loop.after(Duration::zero(), [this] { step(); }));
    QSizeF size = frameSize();
    if (document()->pageSize().width() == 0)
        if (auto* view = dynamic_cast<QWidget*>(paintDevice()))
            size.setWidth(std::max(size.width(), double(view->width())));
    const QRectF frame(QPointF(0, 0), size);
    if (context.clip.isValid() && !frame.intersects(context.clip))
        return;
    const QRectF clipRect = frame.adjusted(m_leftMargin, 0, -m_rightMargin, 0);
    if (const QBrush background = document()->rootFrame()->frameFormat().background();
        background != Qt::NoBrush)
        painter->fillRect(context.clip.isValid() ? context.clip : frame, background);
    // The first paragraph reaching the clip, found among the placed ones by their tops.
    auto first = m_placed.begin();
    if (context.clip.isValid()) {
        first = std::upper_bound(m_placed.begin(), m_placed.end(), context.clip.top(),
                                 [](double y, const Placed& placed) { return y < placed.top; });
        if (first != m_placed.begin())
            --first;
    }
    for (auto it = first; it != m_placed.end(); ++it) {
        if (context.clip.isValid() && it->top > context.clip.bottom())
            break;
        drawBlock(painter, context, it->block, clipRect);
    }
}

void ClipTextLayout::drawBlock(QPainter* painter, const PaintContext& context,
                               const QTextBlock& block, const QRectF& clipRect) const {
    const QTextLayout* layout = block.layout();
    QRectF rect = layout->boundingRect();
    rect.translate(layout->position());
    if (!block.isVisible() || (context.clip.isValid() && (rect.bottom() < context.clip.y() ||
                                                          rect.top() > context.clip.bottom())))
        return;
    const QTextBlockFormat format = block.blockFormat();
    if (const QBrush background = format.background(); background != Qt::NoBrush) {
        QRectF area = rect;
        if (document()->pageSize().width() <= 0)
            area.setRight(frameSize().width() - m_rightMargin);
        painter->save();
        painter->setBrushOrigin(rect.topLeft());
        painter->fillRect(area, background);
        painter->restore();
    }
    QList<QTextLayout::FormatRange> selections;
    const int position = block.position();
    const int length = block.length();
    for (const Selection& range : context.selections) {
        const int start = range.cursor.selectionStart() - position;
        const int end = range.cursor.selectionEnd() - position;
        if (start < length && end > 0 && end > start) {
            QTextLayout::FormatRange part;
            part.start = start;
            part.length = end - start;
            part.format = range.format;
            selections.append(part);
        } else if (!range.cursor.hasSelection() &&
                   range.format.hasProperty(QTextFormat::FullWidthSelection) &&
                   block.contains(range.cursor.position())) {
            const QTextLine line = layout->lineForTextPosition(range.cursor.position() - position);
            QTextLayout::FormatRange part;
            part.start = line.textStart();
            part.length = line.textLength();
            if (part.start + part.length == length - 1)
                ++part.length; // the paragraph's end
            part.format = range.format;
            selections.append(part);
        }
    }
    const QPen pen = painter->pen();
    painter->setPen(context.palette.color(QPalette::Text));
    layout->draw(painter, QPointF(), selections,
                 context.clip.isValid() ? (context.clip & clipRect) : clipRect);
    if (context.cursorPosition >= position && context.cursorPosition < position + length) {
        bool known = false;
        int width = property("cursorWidth").toInt(&known);
        if (!known)
            width = 1;
        layout->drawCursor(painter, QPointF(), context.cursorPosition - position, width);
    }
    painter->setPen(pen);
}

} // namespace pelmora
