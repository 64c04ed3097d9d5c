// SPDX-License-Identifier: MIT
#pragma once

#include "commands/CommandResult.h"
#include "host/RunLoop.h"

#include <QImage>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QLineEdit;
class QPainter;

namespace pelmora {

struct CommandSources;

// Draws the icons of the rows the bar may show (its applications, its actions' symbols, the
// clipboard's kinds, emoji) once where nobody sees them, on the loop while the bar waits for keys,
// a few at a time: the first keystroke that lists one would otherwise read and decode its file,
// scale it to the row's size, render a symbol or load the emoji font and rasterise its glyph in
// its frame. What the paint needs is then in the caches it reads (the icon cache and its scaled
// pixmaps, the symbols' images, the fonts' glyphs); one not reached yet is made by the paint as before.
class CommandIconWarmer {
public:
    // draw: draws one icon aside as a row would, its square at a whole pixel or between two
    // (CommandView::drawAside).
    using Draw = std::function<void(const CommandIcon&, bool betweenPixels)>;
    explicit CommandIconWarmer(RunLoop& loop, Draw draw);
    // The time one step may hold the loop (at least one icon is drawn).
    static constexpr std::chrono::microseconds stepBudget{2000};

    // The icons the rows of these sources can show, those a person meets first first: the
    // answers' and the actions' symbols, the clipboard's kinds, one emoji (which loads the emoji
    // font), the applications, then the other emoji listed after ":".
    static std::vector<CommandIcon> iconsOf(const CommandSources& sources);

    // Replaces the icons still to draw.
    void warm(std::vector<CommandIcon> icons);
    void stop();
    bool done() const { return m_next >= 2 * m_icons.size(); }
    int steps() const { return m_steps; }

private:
    void schedule();
    void step();

    RunLoop& m_loop;
    Draw m_draw;
    std::vector<CommandIcon> m_icons;
    std::size_t m_next = 0;
    int m_steps = 0;
    Timer m_timer;
};

// The command bar's content: the search row with the front application's badge, the list of
// rows under their section headers, and the footer of key hints. It draws the model and reports
// two things back: every edit of the query and a click on a row.
class CommandView : public QWidget {
public:
    static constexpr double cornerRadius = 24;
    static constexpr double searchHeight = 62;
    static constexpr double footerHeight = 34;
    static constexpr double rowHeight = 40;
    static constexpr double rowWithSubtitle = 46;

    CommandView(CommandModel& model, std::function<void()> queryChanged, std::function<void(const CommandResult&)> run,
                std::function<bool()> trusted, QWidget* parent = nullptr);

    // The model changed: the field, the list and the scroll follow.
    void refresh();
    QLineEdit* searchField() const { return m_search; }
    // Where each row and each header sits in the view now (tests).
    struct Entry {
        std::optional<QRectF> header;
        QRectF row;
    };
    const std::vector<Entry>& entries() const { return m_entries; }
    // The list's own area.
    QRectF listArea() const;
    QImage picture();

    // One footer hint: the key, then its label.
    static double paintHint(QPainter& painter, double x, double centreY, const QString& key, const QString& label);
    static void paintIcon(QPainter& painter, const QRectF& square, const CommandIcon& icon);
    // An emoji centred in its box, in the rows' emoji font.
    static void paintEmoji(QPainter& painter, const QRectF& box, const QString& text);
    // Paints the icon as a row of this view does, its square at a whole pixel or between two,
    // into a picture of its own of the same pixel ratio and resolution, so the caches the paint
    // reads hold what it will need.
    void drawAside(const CommandIcon& icon, bool betweenPixels) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void layoutEntries();
    void scrollToSelection();
    double contentHeight() const;

    CommandModel& m_model;
    std::function<void()> m_queryChanged;
    std::function<void(const CommandResult&)> m_run;
    std::function<bool()> m_trusted;
    QLineEdit* m_search = nullptr;
    std::vector<Entry> m_entries; // in content coordinates: 0 at the list's top
    double m_scroll = 0;
    int m_lastSelection = -1;
};

} // namespace pelmora
