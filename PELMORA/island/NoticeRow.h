// SPDX-License-Identifier: MIT
#pragma once

#include "host/RunLoop.h"
#include "island/IslandModel.h"
#include "island/IslandNotice.h"

#include <QWidget>

#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

class QScrollBar;

namespace pelmora {

class SpringAnimation;

// The whole text a notice's action agrees to (a command to run), in a fixed-width font below
// the notice's line: every vertical white space breaks the line, characters that would not show
// are shown as marks, long lines wrap. At most `visibleLines` lines show at a time; the rest are
// a scroll away, with "+N more lines" below while some are out of sight (a click on it shows the
// next ones).
class NoticeBody : public QWidget {
public:
    static constexpr int visibleLines = 6;

    NoticeBody(const std::string& text, QWidget* parent = nullptr);
    ~NoticeBody() override;

    // The text's lines as shown, before wrapping.
    static QStringList shownLines(const std::string& text);
    // The height the body takes at that width.
    static double heightFor(const std::string& text, double width);
    // The width the body settles at: lines wrap at it even while the island still grows, so
    // what counts as seen does not change with the animation. Unset: the body's own width.
    void setSettledWidth(double width);

    // Lines after wrapping at the current width, the first in sight, those below the view.
    int lineCount() const { return int(m_wrapped.size()); }
    int firstLine() const { return m_first; }
    int linesBelow() const;
    // The lines in sight, as drawn.
    QStringList linesInSight() const;
    // Every line has been in sight.
    bool seenWhole() const { return m_seenWhole; }
    void scrollTo(int firstLine);
    // Where "+N more lines" is drawn; empty while nothing is below.
    QRectF moreRect() const;

    // Scrolled, or seen whole for the first time.
    std::function<void()> onChange;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void relayout();
    double wrapWidth() const;

    QStringList m_lines;
    QStringList m_wrapped;
    int m_first = 0;
    bool m_seenWhole = false;
    double m_settledWidth = -1;
    int m_wheel = 0;
    QScrollBar* m_bar;
};

// The rounded level bar of the peek rows: a 6-high track across the width and a fill of the
// tint as wide as the value (clamped to 0...1), never narrower than a 6-point dot.
class LevelPill : public QWidget {
public:
    static constexpr double height = 6;

    LevelPill(double value, QColor tint, QWidget* parent = nullptr);
    ~LevelPill() override;
    void setValue(double value, QColor tint);
    double value() const { return m_value; }
    // The fill's width for a value on a track of that width.
    static double fillWidth(double value, double width);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_value;
    QColor m_tint;
    std::unique_ptr<SpringAnimation> m_shown;
};

// One notice in the peeking island: its badge (the mascot, an image or its symbol in a tinted
// circle), title and detail on one line each, and at the end a level bar or its buttons; a
// notice with a body shows it whole below (`NoticeBody`) and offers its main button only once
// all of the body has been in sight. A button runs the notice's callback and then `dismiss`; a
// tap elsewhere on a row that is not a question (no second button) dismisses it too.
//
// The buttons take a click only once the row has been in its place for `buttonsWait` by the
// loop's clock: a click aimed at the notice before it, which went while the pointer was on its
// way, never answers the one that slid into its place.
class NoticeRow : public QWidget {
public:
    static constexpr auto buttonsWait = std::chrono::milliseconds(500);

    NoticeRow(IslandNotice notice, std::function<void()> dismiss, RunLoop& loop, QWidget* parent = nullptr);

    // The row's height at that width: the notice's line, and its body when it has one.
    static double heightFor(const IslandNotice& notice, double width);

    const IslandNotice& notice() const { return m_notice; }
    // What is drawn where, in the row's coordinates; empty rectangles for parts not shown.
    QRectF badgeRect() const;
    QRectF mainButton() const;
    QRectF secondButton() const;
    QRectF levelRect() const;
    double textWidth() const;
    // The notice's own line above its body: the peek's row, taller for a text of more lines.
    double headHeight() const;
    // The title's lines and then the detail's, as drawn.
    QStringList shownText() const;
    bool showsButtons() const;
    // The main button can be pressed: the body, if any, has been seen whole, or the button refuses.
    bool offersAction() const;
    // The row has been in its place long enough for its buttons to take a click.
    bool buttonsReady() const;
    // The notice took its place earlier, in a row before this one.
    void placedAt(base::WallTime at) { m_placed = at; }
    NoticeBody* body() const { return m_body; }
    // The width the row settles at (see NoticeBody::setSettledWidth).
    void setSettledWidth(double width);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // What a press landed on: the release answers that, wherever the spring has since moved it.
    enum class Part { none, row, main, second };
    Part partAt(QPointF at) const;
    double buttonWidth(const std::string& title) const;
    bool showsSecond() const;

    IslandNotice m_notice;
    std::function<void()> m_dismiss;
    RunLoop& m_loop;
    // When the row took its place; set back should the clock go back.
    mutable base::WallTime m_placed;
    QWidget* m_mascot = nullptr;
    LevelPill* m_level = nullptr;
    NoticeBody* m_body = nullptr;
    Part m_pressed = Part::none;
    // The pressed button on the screen as it was at the press.
    QRectF m_pressedButton;
};

// A level shown briefly (the output volume): a symbol in a circle, the title and the amount,
// and the level bar; muted, a dimmer circle, the symbol in the danger colour, "—" and an empty
// bar.
class HUDRow : public QWidget {
public:
    explicit HUDRow(IslandHUD hud, QWidget* parent = nullptr);
    void setHUD(const IslandHUD& hud);
    const IslandHUD& hud() const { return m_hud; }
    // "43%", or "—" when muted.
    std::string amount() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    IslandHUD m_hud;
    LevelPill* m_pill;
};

} // namespace pelmora
