// SPDX-License-Identifier: MIT
#pragma once

#include "host/RunLoop.h"

#include <QAbstractTextDocumentLayout>
#include <QFont>
#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextBoundaryFinder>
#include <QTextFormat>
#include <QTextOption>

#include <limits>
#include <memory>
#include <vector>

namespace pelmora {

// The layout of a read-only view of plain text that places lines as they are needed: down to what
// the view shows or is asked about at once, the rest a few thousand characters at a time on the
// loop. Qt's own layout places a paragraph whole, and again as the scroll bar comes, so one line
// of 20,000 characters cost the key that showed it tens of milliseconds. Lines land where Qt's
// layout puts them and are drawn, hit and selected the same way; until the whole text is placed,
// the height is estimated from the part placed. A text is replaced whole; frames, tables, lists
// and floats are not laid out.
class ClipTextLayout final : public QAbstractTextDocumentLayout {
public:
    // The characters placed by one step on the loop.
    static constexpr int stepCharacters = 4000;

    ClipTextLayout(QTextDocument* document, RunLoop& loop);
    ~ClipTextLayout() override;

    // How far down lines are placed as soon as the text changes: the view's height.
    void setReadyHeight(double height) { m_readyHeight = height; }
    // The characters placed so far, whether all are, and the steps run on the loop (tests and
    // benchmarks).
    int placedCharacters() const;
    bool finished() const { return m_done; }
    int steps() const { return m_steps; }

    void draw(QPainter* painter, const PaintContext& context) override;
    int hitTest(const QPointF& point, Qt::HitTestAccuracy accuracy) const override;
    int pageCount() const override { return 1; }
    QSizeF documentSize() const override;
    QRectF frameBoundingRect(QTextFrame* frame) const override;
    QRectF blockBoundingRect(const QTextBlock& block) const override;

protected:
    void documentChanged(int from, int charsRemoved, int charsAdded) override;

private:
    struct Placed {
        QTextBlock block;
        double top = 0;
    };
    enum class Hit { before, after, inside, exact };

    // What the lines depend on besides the text; a change that leaves it as it was (the view
    // setting the same width again) keeps the lines placed.
    struct Basis {
        QSizeF page;
        QFont font;
        QTextOption::WrapMode wrap = QTextOption::WrapAtWordBoundaryOrAnywhere;
        QTextOption::Flags flags;
        Qt::Alignment alignment;
        Qt::LayoutDirection direction = Qt::LayoutDirectionAuto;
        double tabStop = 0;
        QList<QTextOption::Tab> tabs;
        QTextFrameFormat frame;
        double indentWidth = 0;
        int dpi = 0;
        bool operator==(const Basis&) const = default;
    };
    Basis basis() const;

    void reset(bool sameText, bool keepShaping, int from, int removed, int added);
    // Places lines until they reach `y` and the text position `position`, or `budget`
    // characters more are placed (negative: no limit).
    void placeUntil(double y, int position, int budget) const;
    void openBlock() const;
    void placeLine() const;
    void closeBlock() const;
    void setWidth(QTextLayout& layout, QTextLine& line, double width) const;
    void forgetBreaks() const;
    void step();
    void reportSize();
    // The paint device's dots per inch against the screen's, as Qt scales line heights by them.
    double deviceScale();
    double estimatedBottom() const;
    QSizeF frameSize() const;
    Hit hitBlock(const QTextBlock& block, const QPointF& point, int* position,
                 Qt::HitTestAccuracy accuracy) const;
    void drawBlock(QPainter* painter, const PaintContext& context, const QTextBlock& block,
                   const QRectF& clipRect) const;

    RunLoop& m_loop;
    Timer m_step;
    // Changes of the text heard, and the one the lines were placed for.
    int m_contents = 0, m_placedContents = -1;
    Basis m_basis;
    double m_readyHeight = 600;
    int m_steps = 0;
    QSizeF m_reported;

    // The root frame as Qt lays it out, in its rounding to 1/64.
    bool m_sized = false;
    double m_leftMargin = 0, m_rightMargin = 0, m_xLeft = 0, m_xRight = 0, m_top = 0,
           m_bottomSpace = 0;
    double m_marginWidth = 0, m_contentsWidthGiven = 0;

    // Where placing stands: the blocks begun, the open one last, and the next line's place.
    mutable std::vector<Placed> m_placed;
    mutable QTextBlock m_next;
    mutable bool m_open = false;
    mutable bool m_done = false;
    mutable int m_openPosition = 0;
    // The paragraph whose lines are being placed (or were, before the width changed): its layout
    // is begun and not ended.
    mutable QTextBlock m_held;
    mutable int m_heldPosition = 0, m_heldLength = 0;
    mutable double m_y = 0, m_blockTop = 0, m_bottom = 0, m_left = 0, m_right = 0, m_rightExtra = 0;
    mutable double m_contentsWidth = 0;
    mutable bool m_firstLine = false, m_wordOrAnywhere = false, m_hasPrevious = false;
    mutable QTextOption m_option;
    mutable QTextBlockFormat m_format, m_previousFormat;
    mutable Qt::LayoutDirection m_direction = Qt::LeftToRight;
    double m_scale = 1;
    mutable QString m_text;
    // The run of printable ASCII last looked at and the first place to break in it, for lines
    // of a long word; the places to break in the paragraph at `m_breaksAt`, found once one is
    // needed and kept while only the width changes.
    mutable int m_runStart = -1, m_runEnd = -1, m_stopFrom = -1, m_stop = -1;
    mutable bool m_runEndsAtSpace = false;
    mutable std::unique_ptr<QTextBoundaryFinder> m_breaks;
    mutable int m_breaksAt = -1;
};

} // namespace pelmora
