// SPDX-License-Identifier: MIT
#pragma once

#include "agents/AgentLauncher.h"
#include "agents/AgentMonitor.h"

#include "island/ChatRow.h"
#include "island/LimitChip.h"
#include "island/QuietChip.h"

#include "host/Beep.h"
#include "host/RunLoop.h"

#include <QColor>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pelmora {

class FeatureHub;

// The summary bar of the agents tab: what waits or works, today's tokens, code and cost, and
// the new-task button.
struct SummaryBar {
    struct Status {
        std::string text;
        std::string symbol;
        QColor colour;
    };
    static Status status(const AgentMonitor& monitor);
    // The sum of today's costs, shown only above 0.01.
    static std::optional<double> cost(const AgentMonitor& monitor);
    // "%@ tokens today" with the compact count, or the count alone when that does not fit.
    static std::string tokens(std::int64_t count, bool roomy);
    static std::string tokensTooltip(std::int64_t count);
};

// One agent with chats: its header (badge, name, plan, chat count, plus, usage) and its rows.
struct AgentGroup {
    AgentStatus agent;
    bool launchable = false;
    bool hover = false;

    double height() const;
    std::string tooltip() const;
    // The token figure after the limit chips ("1.2M ≈ $14.62"); empty without tokens.
    std::string usageTokens() const;
    std::string usageTooltip() const;
};

// The agents without chats, folded into one row of chips.
struct QuietAgents {
    std::vector<QuietChip> chips;
};

// The island's agents tab: a summary of the coding agents, one group per agent with chats, the
// quiet agents as chips, an empty state, and the composer's place. Painted by hand; reads the
// monitor and the launcher on every paint. Main thread only.
class IslandAgents : public QWidget {
public:
    static constexpr double gap = 8;
    static constexpr double headerHeight = 26;
    static constexpr double chatHeight = 40;
    static constexpr double chatGap = 4;
    static constexpr double quietHeight = 26;
    static constexpr double top = 8;
    static constexpr double bottom = 14;
    static constexpr double summary = 22;
    static constexpr double tallest = 248;
    static constexpr double emptyHeight = 200;
    static constexpr double composingHeight = 184;
    static constexpr double tabWidth = 640;

    enum class Shows { composer, list, empty };

    static std::vector<AgentStatus> ordered(const AgentMonitor& monitor);
    static double listHeight(const AgentMonitor& monitor);
    static double height(const AgentMonitor& monitor);
    static bool overflows(const AgentMonitor& monitor);
    static bool launchable(const AgentStatus& agent, const AgentLauncher& launcher);
    static Shows shows(const AgentMonitor& monitor, const AgentLauncher& launcher);

    IslandAgents(RunLoop& loop, AgentMonitor& monitor, AgentLauncher& launcher, QWidget* parent = nullptr);
    // The hub's tab, with its composer (the system bell answers what cannot be sent).
    static IslandAgents* forSuite(FeatureHub& suite, RunLoop& loop, QWidget* parent = nullptr, Beep* beep = nullptr);
    ~IslandAgents() override;

    // Brings a chat's window forward (AgentWindows::focus unless replaced).
    std::function<void(const AgentChat&, AgentKind)> focus;
    // Makes the composer shown while the launcher composes; none leaves the list in its place.
    std::function<QWidget*(QWidget* parent)> makeComposer;
    // Draws as of this moment instead of the clock (pictures).
    std::optional<TabClock> frozenNow;

    void start(const AgentStatus& agent);
    void newTask();
    // What a click at a point would do, for tests: "focus <chat id>", "start <kind>", "new", or empty.
    std::string actionAt(QPointF point);
    bool click(QPointF point);
    TabClock now() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool event(QEvent* event) override;

private:
    struct Hit {
        QRectF rect;
        std::string id;
        std::string tooltip;
        std::function<void()> action;
    };
    void rebuild();
    void layoutHits();
    void paintSummary(QPainter& painter, const QRectF& rect);
    void paintList(QPainter& painter, const QRectF& rect);
    void paintEmpty(QPainter& painter);
    const Hit* hitAt(QPointF point) const;
    void timelines();

    RunLoop& m_loop;
    AgentMonitor& m_monitor;
    AgentLauncher& m_launcher;
    int m_monitorObserver = 0;
    int m_launcherObserver = 0;
    std::vector<Hit> m_hits;
    std::string m_hover;
    double m_scroll = 0;
    double m_phase = 0;
    Timer m_clock;
    Timer m_spin;
    QWidget* m_composer = nullptr;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace pelmora
