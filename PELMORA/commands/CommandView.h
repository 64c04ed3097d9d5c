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

// Decodes the icons of the rows the bar may show (its applications' entries) on the loop while
// the bar waits for keys, a few at a time, into the icon cache the rows are drawn from: the first
// keystroke that lists an application would otherwise read and decode its icon file in its frame.
// A path already in the cache costs a look-up; one not reached yet is loaded by the paint as before.
class CommandIconWarmer {
public:
    // load: the icon for a path put into the cache (IconCache::iconForPath by default).
    explicit CommandIconWarmer(RunLoop& loop, std::function<void(const std::string&)> load = {});
    // The time one step may hold the loop (at least one icon is loaded).
    static constexpr std::chrono::microseconds stepBudget{2000};

    // Replaces the paths still to load.
    void warm(std::vector<std::string> paths);
    void stop();
    bool done() const { return m_next >= m_paths.size(); }
    int steps() const { return m_steps; }

private:
    void schedule();
    void step();

    RunLoop& m_loop;
    std::function<void(const std::string&)> m_load;
    std::vector<std::string> m_paths;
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
