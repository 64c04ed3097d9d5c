// SPDX-License-Identifier: MIT
#include "island/IslandAgents.h"

#include "island/AgentComposer.h"

#include "agents/AgentPhrases.h"
#include "island/FeatureHub.h"
#include "agents/AgentWindows.h"

#include "platform/kit/KitFont.h"
#include "platform/kit/LevelBar.h"
#include "platform/kit/Palette.h"
#include "platform/kit/Symbols.h"
#include "spine/Phrase.h"
#include "spine/Say.h"

#include <QHelpEvent>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <QWheelEvent>

#include <algorithm>

namespace pelmora {

namespace {

constexpr Phrase kEmptyTitle{"No AI agents found", "ИИ-агенты не найдены", "ШІ-агентів не знайдено", "Aucun agent IA trouvé"};
constexpr Phrase kEmptyHelp{
    "Claude Code, Codex, Cursor, OpenCode and Copilot appear here once they run on this computer.",
    "Claude Code, Codex, Cursor, OpenCode и Copilot появятся здесь, как только поработают на этом компьютере.",
    "Claude Code, Codex, Cursor, OpenCode і Copilot зʼявляться тут, щойно попрацюють на цьому компʼютері.",
    "Claude Code, Codex, Cursor, OpenCode et Copilot apparaissent ici dès qu’ils tournent sur cet ordinateur."};
constexpr Phrase kWorking{"Working: %@", "Работают: %@", "Працюють: %@", "Au travail : %@"};
constexpr Phrase kIdle{"All agents idle", "Все агенты свободны", "Усі агенти вільні", "Tous les agents sont libres"};
constexpr Phrase kTokensToday{"%@ tokens today", "%@ токенов сегодня", "%@ токенів сьогодні", "%@ jetons aujourd’hui"};
constexpr Phrase kCostTooltip{"At API list prices", "По ценам API", "За цінами API", "Aux tarifs de l’API"};
constexpr Phrase kUsageTooltip{"%@ tokens today · %@ more read from cache", "%@ токенов сегодня · ещё %@ прочитано из кэша",
                               "%@ токенів сьогодні · ще %@ прочитано з кешу",
                               "%@ jetons aujourd’hui · %@ de plus lus du cache"};

constexpr const char* kAgentsDot = " \u00B7 ";
constexpr double kFade = 18;

QString q(const std::string& text) { return QString::fromStdString(text); }

AgentDate lastActiveOf(const AgentStatus& agent) { return agent.lastActive.value_or(kDistantPast); }

double groupHeight(std::size_t chats) {
    return IslandAgents::headerHeight + IslandAgents::chatGap + double(chats) * IslandAgents::chatHeight +
           double(chats - 1) * IslandAgents::chatGap;
}

} // namespace

// --- SummaryBar

SummaryBar::Status SummaryBar::status(const AgentMonitor& monitor) {
    std::int64_t active = 0, waiting = 0;
    for (const AgentStatus& agent : monitor.agents())
        for (const AgentChat& chat : agent.chats) {
            active += (chat.working || chat.waiting) ? 1 : 0;
            waiting += chat.waiting ? 1 : 0;
        }
    if (active > 0 && waiting > 0)
        return {AgentPhrases::chats(active) + kAgentsDot + AgentPhrases::waitingCount(waiting), "hand.raised.fill", Palette::warning()};
    if (active > 0)
        return {AgentPhrases::workingChats(active), "bolt.fill", Palette::positive()};
    const auto working = monitor.working();
    if (!working.empty()) {
        std::string names;
        for (const AgentStatus& agent : working)
            names += (names.empty() ? "" : ", ") + std::string(agentShortName(agent.kind));
        return {kWorking(names), "bolt.fill", Palette::positive()};
    }
    return {std::string(kIdle.text()), "moon.zzz.fill", Palette::secondary()};
}

std::optional<double> SummaryBar::cost(const AgentMonitor& monitor) {
    double sum = 0;
    for (const AgentStatus& agent : monitor.agents())
        sum += agent.costToday.value_or(0);
    if (sum > 0.01)
        return sum;
    return std::nullopt;
}

std::string SummaryBar::tokens(std::int64_t count, bool roomy) {
    return roomy ? kTokensToday(Say::compact(count)) : Say::compact(count);
}

std::string SummaryBar::tokensTooltip(std::int64_t count) { return kTokensToday(Say::number(count)); }

// --- AgentGroup

double AgentGroup::height() const { return agent.chats.empty() ? 0 : groupHeight(agent.chats.size()); }

std::string AgentGroup::tooltip() const {
    if (agent.kind == AgentKind::ostrel)
        return std::string(AgentPhrases::openStudio.text());
    return launchable ? std::string(AgentPhrases::newTask.text()) : std::string();
}

std::string AgentGroup::usageTokens() const {
    if (agent.tokensToday < 1)
        return {};
    std::string text = Say::compact(agent.tokensToday);
    if (agent.costToday && *agent.costToday > 0.01)
        text += " \u2248 " + Say::money(*agent.costToday);
    return text;
}

std::string AgentGroup::usageTooltip() const { return kUsageTooltip(Say::number(agent.tokensToday), Say::compact(agent.cacheToday)); }

// --- IslandAgents: the rules

std::vector<AgentStatus> IslandAgents::ordered(const AgentMonitor& monitor) {
    auto agents = monitor.installed();
    std::stable_sort(agents.begin(), agents.end(), [](const AgentStatus& a, const AgentStatus& b) {
        if (a.waiting != b.waiting)
            return a.waiting;
        if (a.working != b.working)
            return a.working;
        return lastActiveOf(a) > lastActiveOf(b);
    });
    return agents;
}

double IslandAgents::listHeight(const AgentMonitor& monitor) {
    double height = 0;
    int blocks = 0;
    bool quiet = false;
    for (const AgentStatus& agent : monitor.installed()) {
        if (agent.chats.empty()) {
            quiet = true;
            continue;
        }
        height += groupHeight(agent.chats.size());
        ++blocks;
    }
    if (quiet) {
        height += quietHeight;
        ++blocks;
    }
    if (blocks > 0)
        height += gap * (blocks - 1);
    return height;
}

double IslandAgents::height(const AgentMonitor& monitor) {
    if (monitor.installed().empty())
        return emptyHeight;
    return std::min(tallest, top + summary + gap + listHeight(monitor) + bottom);
}

bool IslandAgents::overflows(const AgentMonitor& monitor) {
    return !monitor.installed().empty() && top + summary + gap + listHeight(monitor) + bottom > tallest;
}

bool IslandAgents::launchable(const AgentStatus& agent, const AgentLauncher& launcher) {
    if (agent.kind == AgentKind::ostrel)
        return true;
    const auto& targets = launcher.targets();
    return std::any_of(targets.begin(), targets.end(), [&](const AgentLauncher::Target& t) { return t.kind == agent.kind; });
}

IslandAgents::Shows IslandAgents::shows(const AgentMonitor& monitor, const AgentLauncher& launcher) {
    if (launcher.composing() && !launcher.targets().empty())
        return Shows::composer;
    return monitor.installed().empty() ? Shows::empty : Shows::list;
}

// --- IslandAgents: the view

IslandAgents::IslandAgents(RunLoop& loop, AgentMonitor& monitor, AgentLauncher& launcher, QWidget* parent)
    : QWidget(parent), m_loop(loop), m_monitor(monitor), m_launcher(launcher) {
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    focus = [](const AgentChat& chat, AgentKind kind) { AgentWindows::focus(chat, kind); };
    std::weak_ptr<int> alive = m_alive;
    m_monitorObserver = m_monitor.observe([this, alive] {
        if (!alive.expired())
            rebuild();
    });
    m_launcherObserver = m_launcher.observe([this, alive] {
        if (!alive.expired())
            rebuild();
    });
}

IslandAgents* IslandAgents::forSuite(FeatureHub& suite, RunLoop& loop, QWidget* parent, Beep* beep) {
    static DesktopBeep bell;
    Beep* sound = beep ? beep : &bell;
    auto* tab = new IslandAgents(loop, suite.agents(), suite.launcher(), parent);
    tab->makeComposer = [&suite, &loop, sound](QWidget* owner) -> QWidget* {
        return new AgentComposer(suite, loop, *sound, owner);
    };
    return tab;
}

IslandAgents::~IslandAgents() {
    m_monitor.unobserve(m_monitorObserver);
    m_launcher.unobserve(m_launcherObserver);
}

TabClock IslandAgents::now() const { return frozenNow.value_or(m_loop.now()); }

void IslandAgents::rebuild() {
    const bool composing = shows(m_monitor, m_launcher) == Shows::composer;
    if (composing && !m_composer && makeComposer) {
        m_composer = makeComposer(this);
        if (m_composer) {
            m_composer->setGeometry(rect());
            m_composer->show();
        }
    } else if (!composing && m_composer) {
        m_composer->hide();
        m_composer->deleteLater();
        m_composer = nullptr;
    }
    timelines();
    update();
}

void IslandAgents::timelines() {
    // A working chat's clock each second; ages and notes every 30 s; only while shown.
    if (!isVisible()) {
        m_clock.cancel();
        m_spin.cancel();
        return;
    }
    bool busy = false;
    for (const AgentStatus& agent : m_monitor.agents())
        busy = busy || agent.working || std::any_of(agent.chats.begin(), agent.chats.end(),
                                                    [](const AgentChat& c) { return c.working || c.waiting; });
    std::weak_ptr<int> alive = m_alive;
    const auto interval = busy ? std::chrono::seconds(1) : std::chrono::seconds(30);
    m_clock = Timer(m_loop, m_loop.every(interval, [this, alive] {
                        if (!alive.expired())
                            update();
                    }));
    if (busy && !m_spin.active())
        m_spin = Timer(m_loop, m_loop.every(std::chrono::milliseconds(50), [this, alive] {
                           if (alive.expired())
                               return;
                           m_phase = std::fmod(m_phase + 0.05 / 1.1, 1.0);
                           update();
                       }));
    else if (!busy)
        m_spin.cancel();
}

void IslandAgents::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_launcher.refresh(false);
    rebuild();
}

void IslandAgents::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_clock.cancel();
    m_spin.cancel();
}

void IslandAgents::start(const AgentStatus& agent) {
    if (agent.kind == AgentKind::ostrel)
        m_launcher.openStudio(agent.projectPath);
    else
        m_launcher.begin(agent.kind, &m_monitor);
}

void IslandAgents::newTask() { m_launcher.begin(std::nullopt, &m_monitor); }

void IslandAgents::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    m_hits.clear();
    switch (shows(m_monitor, m_launcher)) {
    case Shows::composer:
        if (m_composer)
            return;
        [[fallthrough]];
    case Shows::list:
        if (!m_monitor.installed().empty()) {
            const double w = QWidget::width() - 32;
            paintSummary(p, QRectF(16, top, w, summary));
            const double listTop = top + summary + gap;
            paintList(p, QRectF(16, listTop, w, std::max(0.0, QWidget::height() - listTop - bottom)));
            return;
        }
        paintEmpty(p);
        return;
    case Shows::empty:
        paintEmpty(p);
        return;
    }
}

void IslandAgents::paintSummary(QPainter& p, const QRectF& bar) {
    const QFont font = KitFont::system(11, KitFont::Semibold);
    const SummaryBar::Status status = SummaryBar::status(m_monitor);
    const double mid = bar.center().y();
    // Right to left: new task, cost, code, tokens.
    double right = bar.right();
    if (!m_launcher.targets().empty()) {
        const double w = NewTaskButton::width();
        const QRectF box(right - w, mid - 11, w, 22);
        NewTaskButton::paint(p, box, m_hover == "new");
        m_hits.push_back({box, "new", std::string(AgentPhrases::newTask.text()), [this] { newTask(); }});
        right -= w + 10;
    }
    if (const auto cost = SummaryBar::cost(m_monitor)) {
        const QString text = q("\u2248 " + Say::money(*cost));
        const double w = textWidth(text, font);
        p.setFont(font);
        p.setPen(Palette::accent());
        p.drawText(QRectF(right - w, bar.top(), w + 1, bar.height()), Qt::AlignLeft | Qt::AlignVCenter, text);
        m_hits.push_back({QRectF(right - w, bar.top(), w, bar.height()), "cost", std::string(kCostTooltip.text()), nullptr});
        right -= w + 10;
    }
    const CodeTally code = m_monitor.code(false);
    if (!code.isEmpty()) {
        CodeLine line({code.added, code.removed, code.filesCreated(), code.filesEdited()},
                      {[](long long n) { return Say::compact(n); }, [](long long n) { return Say::number(n); }});
        const QSize size = line.sizeHint();
        line.resize(size);
        right -= size.width();
        line.render(&p, QPoint(int(right), int(mid - size.height() / 2.0)), QRegion(), QWidget::DrawChildren);
        right -= 10;
    }
    const QString statusText = q(status.text);
    const double statusWidth = 14 + 4 + textWidth(statusText, font);
    const std::int64_t tokens = m_monitor.tokensToday();
    if (tokens >= 1) {
        const double room = right - (bar.left() + statusWidth + 10);
        QString text = q(SummaryBar::tokens(tokens, true));
        if (textWidth(text, font) > room)
            text = q(SummaryBar::tokens(tokens, false));
        const double w = textWidth(text, font);
        p.setFont(font);
        p.setPen(Palette::secondary());
        p.drawText(QRectF(right - w, bar.top(), w + 1, bar.height()), Qt::AlignLeft | Qt::AlignVCenter, text);
        m_hits.push_back({QRectF(right - w, bar.top(), w, bar.height()), "tokens", SummaryBar::tokensTooltip(tokens), nullptr});
    }
    Symbols::paint(p, status.symbol, QPointF(bar.left() + 7, mid), 12, status.colour);
    p.setFont(font);
    p.setPen(status.colour);
    p.drawText(QRectF(bar.left() + 18, bar.top(), statusWidth, bar.height()), Qt::AlignLeft | Qt::AlignVCenter, statusText);
}

void IslandAgents::paintList(QPainter& outer, const QRectF& area) {
    const double content = listHeight(m_monitor);
    m_scroll = std::clamp(m_scroll, 0.0, std::max(0.0, content - area.height()));
    const qreal dpr = outer.device() ? outer.device()->devicePixelRatioF() : 1.0;
    QImage layer(QSize(int(std::ceil(area.width() * dpr)), int(std::ceil(area.height() * dpr))), QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(dpr);
    layer.fill(Qt::transparent);
    QPainter p(&layer);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const TabClock moment = now();
    const double w = area.width();
    double y = -m_scroll;
    const auto visible = [&](const QRectF& local) {
        return QRectF(local.translated(area.topLeft())).intersected(area);
    };
    const auto agents = ordered(m_monitor);
    std::vector<QuietChip> quiet;
    for (const AgentStatus& agent : agents) {
        const bool canStart = launchable(agent, m_launcher);
        if (agent.chats.empty()) {
            QuietChip chip{agent, canStart, [this, agent] { start(agent); }, false};
            chip.hover = m_hover == "quiet " + std::string(rawValue(agent.kind));
            quiet.push_back(std::move(chip));
            continue;
        }
        AgentGroup group{agent, canStart, m_hover == "header " + std::string(rawValue(agent.kind))};
        // Header.
        const QRectF header(0, y, w, headerHeight);
        const double mid = header.center().y();
        double x = 4;
        paintAgentBadge(p, QPointF(x + 10, mid), 20, agent.kind, agent.working, m_phase);
        x += 20 + 7;
        const QFont titleFont = KitFont::system(12.5, KitFont::Semibold);
        const QString title = q(std::string(agentTitle(agent.kind)));
        p.setFont(titleFont);
        p.setPen(Palette::ink());
        p.drawText(QRectF(x, header.top(), textWidth(title, titleFont) + 1, headerHeight), Qt::AlignLeft | Qt::AlignVCenter, title);
        x += textWidth(title, titleFont) + 7;
        if (agent.plan) {
            const QFont planFont = KitFont::system(9, KitFont::Bold);
            const QString plan = q(*agent.plan);
            const QRectF box(x, mid - 7, textWidth(plan, planFont) + 10, 14);
            p.setPen(Qt::NoPen);
            p.setBrush(kindTint(agent.kind, 0.15));
            p.drawRoundedRect(box, 7, 7);
            p.setFont(planFont);
            p.setPen(kindTint(agent.kind));
            p.drawText(box, Qt::AlignCenter, plan);
            x += box.width() + 7;
        }
        const QFont countFont = KitFont::system(10.5, KitFont::Medium);
        const QString count = q(AgentPhrases::chats(std::int64_t(agent.chats.size())));
        p.setFont(countFont);
        p.setPen(Palette::tertiary());
        p.drawText(QRectF(x, header.top(), textWidth(count, countFont) + 1, headerHeight), Qt::AlignLeft | Qt::AlignVCenter, count);
        x += textWidth(count, countFont) + 7;
        if (canStart) {
            Symbols::paint(p, "plus.circle.fill", QPointF(x + 6, mid), 12,
                           group.hover ? kindTint(agent.kind) : Palette::withOpacity(Palette::tertiary(), 0.6));
            x += 12 + 7;
        }
        // Usage: as many limit chips as fit (two, one, none) before the tokens.
        const QFont tokenFont = KitFont::rounded(11, KitFont::Semibold);
        const QFont costFont = KitFont::system(10);
        double tokensWidth = 0;
        const std::string figure = agent.tokensToday >= 1 ? Say::compact(agent.tokensToday) : std::string();
        const std::string costText =
            agent.costToday && *agent.costToday > 0.01 ? "\u2248 " + Say::money(*agent.costToday) : std::string();
        if (!figure.empty())
            tokensWidth = textWidth(q(figure), tokenFont) + (costText.empty() ? 0 : 4 + textWidth(q(costText), costFont));
        const double room = w - 4 - (x + 8);
        std::size_t chips = std::min<std::size_t>(2, agent.limits.size());
        const auto usageWidth = [&](std::size_t n) {
            double total = tokensWidth;
            for (std::size_t i = 0; i < n; ++i)
                total += (total > 0 ? 10 : 0) + LimitChip{agent.limits[i], kindTint(agent.kind)}.width();
            return total;
        };
        while (chips > 0 && usageWidth(chips) > room)
            --chips;
        double ux = w - 4 - usageWidth(chips);
        for (std::size_t i = 0; i < chips; ++i) {
            const LimitChip chip{agent.limits[i], kindTint(agent.kind)};
            chip.paint(p, ux, mid);
            m_hits.push_back({visible(QRectF(ux, header.top(), chip.width(), headerHeight)), "limit", chip.tooltip(moment), nullptr});
            ux += chip.width() + 10;
        }
        if (!figure.empty()) {
            p.setFont(tokenFont);
            p.setPen(Palette::ink());
            p.drawText(QRectF(ux, header.top(), textWidth(q(figure), tokenFont) + 1, headerHeight), Qt::AlignLeft | Qt::AlignVCenter,
                       q(figure));
            if (!costText.empty()) {
                p.setFont(costFont);
                p.setPen(Palette::tertiary());
                p.drawText(QRectF(ux + textWidth(q(figure), tokenFont) + 4, header.top(), textWidth(q(costText), costFont) + 1,
                                  headerHeight),
                           Qt::AlignLeft | Qt::AlignVCenter, q(costText));
            }
            m_hits.push_back({visible(QRectF(ux, header.top(), tokensWidth, headerHeight)), "usage", group.usageTooltip(), nullptr});
        }
        m_hits.push_back({visible(header), "header " + std::string(rawValue(agent.kind)), group.tooltip(),
                          canStart ? std::function<void()>([this, agent] { start(agent); }) : nullptr});
        y += headerHeight + chatGap;
        for (const AgentChat& chat : agent.chats) {
            const std::string id = "chat " + std::string(rawValue(agent.kind)) + "|" + chat.id;
            const ChatRow row{chat, agent.kind, m_hover == id};
            const QRectF box(0, y, w, chatHeight);
            row.paint(p, box, moment, m_phase);
            m_hits.push_back({visible(box), id, std::string(AgentPhrases::showChat.text()),
                              [this, chat, kind = agent.kind] {
                                  if (focus)
                                      focus(chat, kind);
                              }});
            y += chatHeight + chatGap;
        }
        y += gap - chatGap;
    }
    if (!quiet.empty()) {
        double x = 0;
        const double mid = y + quietHeight / 2;
        for (const QuietChip& chip : quiet) {
            chip.paint(p, x, mid, moment, m_phase);
            const double cw = chip.width(moment);
            m_hits.push_back({visible(QRectF(x, y + 1, cw, 24)), "quiet " + std::string(rawValue(chip.agent.kind)), chip.tooltip(),
                              chip.launchable ? std::function<void()>([chip] { chip.click(); }) : nullptr});
            x += cw + 6;
        }
    }
    // The bottom fades only when the list is cut off.
    if (overflows(m_monitor)) {
        p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        QLinearGradient fade(0, area.height() - kFade, 0, area.height());
        fade.setColorAt(0, QColor(0, 0, 0, 255));
        fade.setColorAt(1, QColor(0, 0, 0, int(255 * 0.15)));
        p.fillRect(QRectF(0, area.height() - kFade, w, kFade), fade);
    }
    p.end();
    outer.drawImage(area.topLeft(), layer);
}

void IslandAgents::paintEmpty(QPainter& p) {
    const QFont titleFont = KitFont::system(13.5, KitFont::Semibold);
    const QFont helpFont = KitFont::system(11.5);
    const QString title = q(std::string(kEmptyTitle.text()));
    const QStringList help = wrapText(q(std::string(kEmptyHelp.text())), helpFont, 380, 0);
    const bool canStart = !m_launcher.targets().empty();
    const double helpHeight = linesHeight(int(help.size()), helpFont);
    double total = 26 + 8 + lineHeight(titleFont) + 8 + helpHeight;
    if (canStart)
        total += 8 + 4 + 22;
    double y = (QWidget::height() - total) / 2;
    const double cx = QWidget::width() / 2.0;
    Symbols::paint(p, "sparkles", QPointF(cx, y + 13), 26, Palette::tertiary());
    y += 26 + 8;
    p.setFont(titleFont);
    p.setPen(Palette::ink());
    p.drawText(QRectF(0, y, QWidget::width(), lineHeight(titleFont)), Qt::AlignHCenter | Qt::AlignVCenter, title);
    y += lineHeight(titleFont) + 8;
    drawLines(p, help, helpFont, Palette::secondary(), QRectF(cx - 190, y, 380, helpHeight), Qt::AlignHCenter);
    y += helpHeight + 8 + 4;
    if (canStart) {
        const double w = NewTaskButton::width();
        const QRectF box(cx - w / 2, y, w, 22);
        NewTaskButton::paint(p, box, m_hover == "new");
        m_hits.push_back({box, "new", std::string(AgentPhrases::newTask.text()), [this] { newTask(); }});
    }
}

const IslandAgents::Hit* IslandAgents::hitAt(QPointF point) const {
    // Later hits lie inside earlier ones' neighbours; the most specific (smallest) wins.
    const Hit* best = nullptr;
    for (const Hit& hit : m_hits)
        if (hit.rect.contains(point) && (!best || hit.rect.width() * hit.rect.height() < best->rect.width() * best->rect.height()))
            best = &hit;
    return best;
}

void IslandAgents::layoutHits() {
    QImage scratch(size().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    render(&scratch);
}

std::string IslandAgents::actionAt(QPointF point) {
    layoutHits();
    const Hit* hit = hitAt(point);
    if (!hit || !hit->action)
        return {};
    return hit->id;
}

bool IslandAgents::click(QPointF point) {
    layoutHits();
    const Hit* hit = hitAt(point);
    if (!hit || !hit->action)
        return false;
    auto action = hit->action;
    action();
    return true;
}

void IslandAgents::mouseMoveEvent(QMouseEvent* event) {
    const Hit* hit = hitAt(event->position());
    std::string id = hit ? hit->id : std::string();
    // Only rows, headers, chips and the button light up.
    if (!(id.starts_with("chat ") || id.starts_with("header ") || id.starts_with("quiet ") || id == "new"))
        id.clear();
    if (id != m_hover) {
        m_hover = id;
        update();
    }
}

void IslandAgents::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        click(event->position());
}

void IslandAgents::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    if (!m_hover.empty()) {
        m_hover.clear();
        update();
    }
}

void IslandAgents::wheelEvent(QWheelEvent* event) {
    if (!overflows(m_monitor))
        return;
    m_scroll -= event->angleDelta().y() / 120.0 * 30;
    update();
}

bool IslandAgents::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const Hit* hit = hitAt(help->pos());
        if (hit && !hit->tooltip.empty())
            QToolTip::showText(help->globalPos(), q(hit->tooltip), this);
        else
            QToolTip::hideText();
        return true;
    }
    if (event->type() == QEvent::Resize && m_composer)
        m_composer->setGeometry(rect());
    return QWidget::event(event);
}

} // namespace pelmora
