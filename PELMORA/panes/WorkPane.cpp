// SPDX-License-Identifier: MIT
#include "panes/WorkPane.h"

#include "panes/PaneParts.h"

#include "panel/AppModel.h"

#include "agents/AgentMonitor.h"

#include "spine/Say.h"

#include "platform/kit/AppIconView.h"
#include "platform/kit/CardSurface.h"
#include "platform/kit/CardTitle.h"
#include "platform/kit/GlassSegmented.h"
#include "platform/kit/InlineNotice.h"
#include "platform/kit/KitFont.h"
#include "platform/kit/LevelBar.h"
#include "platform/kit/Palette.h"

#include <QAbstractButton>
#include <QGraphicsDropShadowEffect>
#include <QMouseEvent>

#include <array>

namespace pelmora {

const Phrase WorkPhrases::note{
    "AI tokens and code come from the agents’ own logs and Cursor’s AI tracking, inside each project folder. Cache reads aren’t counted as tokens.",
    "ИИ-токены и код берутся из журналов самих агентов и учёта ИИ в Cursor, только внутри папки проекта. Чтение из кэша не считается токенами.",
    "ШІ-токени й код беруться з журналів самих агентів і обліку ШІ в Cursor, лише в теці проєкту. Читання з кешу не рахується токенами.",
    "Les jetons et le code IA viennent des journaux des agents et du suivi IA de Cursor, dans chaque dossier de projet. Les lectures de cache ne comptent pas."};
const Phrase WorkPhrases::typedHelp{"Characters you typed yourself. Keys only, never the text.",
                                    "Знаки, которые вы набрали сами. Только счётчик, без текста.",
                                    "Знаки, які ви набрали самі. Лише лічильник, без тексту.",
                                    "Caractères tapés par vous. Le compte seulement, jamais le texte."};
const Phrase WorkPhrases::aiTokens{"AI tokens", "ИИ-токены", "ШІ-токени", "Jetons IA"};
const Phrase WorkPhrases::tokensHelp{
    "Tokens your AI agents used: input, output and cache writes. Cache reads are counted apart.",
    "Токены ваших ИИ-агентов: вход, выход и запись в кэш. Чтение из кэша считается отдельно.",
    "Токени ваших ШІ-агентів: вхід, вихід і запис у кеш. Читання з кешу рахується окремо.",
    "Jetons utilisés par vos agents IA : entrée, sortie et écritures de cache. Les lectures de cache sont à part."};
const Phrase WorkPhrases::code{"Code", "Код", "Код", "Code"};
const Phrase WorkPhrases::typedChars{"%@ chars typed", "набрано %@ симв.", "набрано %@ симв.", "%@ caractères tapés"};
const Phrase WorkPhrases::tokens{"%@ tokens", "%@ токенов", "%@ токенів", "%@ jetons"};
const Phrase WorkPhrases::cacheHelp{"Plus %@ read from cache", "Плюс %@ прочитано из кэша", "Плюс %@ прочитано з кешу",
                                    "Plus %@ lus du cache"};

std::optional<AgentSurface> editorSurface(std::string_view bundleID) {
    // The identifiers the editors go by, as other systems name them and as their desktop
    // entries do here.
    static constexpr std::array<std::pair<std::string_view, AgentSurface>, 10> kSurfaces = {{
        {"com.microsoft.VSCode", AgentSurface::vscode},
        {"com.microsoft.VSCodeInsiders", AgentSurface::vscode},
        {"com.vscodium", AgentSurface::vscode},
        {"com.todesktop.230313mzl4w4u92", AgentSurface::cursor},
        {"code", AgentSurface::vscode},
        {"code-insiders", AgentSurface::vscode},
        {"codium", AgentSurface::vscode},
        {"com.visualstudio.code", AgentSurface::vscode},
        {"com.vscodium.codium", AgentSurface::vscode},
        {"cursor", AgentSurface::cursor},
    }};
    for (const auto& [id, surface] : kSurfaces)
        if (id == bundleID)
            return surface;
    return std::nullopt;
}

std::optional<TypingCallout> typingCallout(bool preview, bool granted, PermissionState state, bool typingFailed) {
    if (preview)
        return std::nullopt;
    if (!granted) {
        if (state == PermissionState::notDetermined)
            return TypingCallout{Copy::keysBody, Copy::allow};
        return TypingCallout{Copy::keysWaiting, Copy::openSettings};
    }
    if (typingFailed)
        return TypingCallout{Copy::keysFailed, Copy::reopen};
    return std::nullopt;
}

std::optional<TypingCallout> typingCallout(AppModel& model) {
    return typingCallout(model.preview(), model.permissions().accessibilityGranted(), model.permissions().accessibility(),
                         model.activity().typingFailed());
}

QWidget* typingCalloutView(AppModel& model, const TypingCallout& callout) {
    std::function<void()> run;
    if (callout.button == Copy::allow)
        run = [&model] { model.requestTyping(); };
    else if (callout.button == Copy::openSettings)
        run = [&model] { model.permissions().openSettings(PermissionKind::accessibility); };
    else
        run = [&model] { model.permissions().relaunch(); };
    auto* box = new PermissionCallout("keyboard", std::string(model.text(Copy::keysTitle)),
                                      std::string(model.text(callout.message)),
                                      {CalloutAction{std::string(model.text(callout.button)), run, true}});
    box->setObjectName(QStringLiteral("typingCallout"));
    return box;
}

WorkAgents WorkAgents::of(AppModel& model) {
    AgentMonitor* monitor = &model.hub().agents();
    WorkAgents agents;
    agents.tokens = [monitor](bool week) { return monitor->tokens(week); };
    agents.code = [monitor](bool week) { return monitor->code(week); };
    agents.usage = [monitor](AgentSurface surface, bool week) { return monitor->usage(surface, week); };
    agents.observe = [monitor](std::function<void()> changed) -> std::function<void()> {
        const int id = monitor->observe(std::move(changed));
        return [monitor, id] { monitor->unobserve(id); };
    };
    return agents;
}

namespace {

CodeTally sampleCode(std::int64_t added, std::int64_t removed, int created, int edited) {
    CodeTally code;
    code.added = added;
    code.removed = removed;
    for (int i = 0; i < created; ++i)
        code.created.insert("src/new" + std::to_string(i) + ".ts");
    for (int i = 0; i < edited; ++i)
        code.edited.insert("src/file" + std::to_string(i) + ".ts");
    return code;
}

} // namespace

WorkAgents WorkAgents::preview() {
    WorkAgents agents;
    agents.tokens = [](bool week) -> std::int64_t { return week ? 9'860'000 : 2'140'000; };
    agents.code = [](bool week) { return week ? sampleCode(9'120, 2'310, 24, 77) : sampleCode(2'480, 615, 7, 23); };
    agents.usage = [](AgentSurface surface, bool week) {
        SurfaceUsage usage;
        const std::int64_t scale = week ? 4 : 1;
        if (surface == AgentSurface::cursor) {
            usage.tokens = 1'240'000 * scale;
            usage.cache = 8'400'000 * scale;
            usage.model = "claude-sonnet-4";
            usage.code = sampleCode(1'840 * scale, 420 * scale, 6, 21);
        } else if (surface == AgentSurface::vscode) {
            usage.tokens = 312'000 * scale;
            usage.cache = 1'100'000 * scale;
            usage.model = "gpt-5";
            usage.code = sampleCode(310 * scale, 95 * scale, 0, 4);
        }
        return usage;
    };
    agents.observe = [](std::function<void()>) -> std::function<void()> { return [] {}; };
    return agents;
}

namespace {

using parts::hstack;
using parts::text;
using parts::vstack;

std::string phrase(const AppModel& model, const Phrase& p, const std::string& value) {
    const std::array<FormatArgument, 1> arguments{FormatArgument(value)};
    return p.format(model.language(), arguments);
}

QWidget* boxed(QLayout* layout) {
    auto* w = new QWidget;
    w->setAttribute(Qt::WA_TranslucentBackground);
    w->setLayout(layout);
    return w;
}

QWidget* card(QLayout* layout, double padding = 16) {
    auto* surface = new CardSurface(boxed(layout), Metrics::cardRadius, padding);
    surface->fillWidth();
    return surface;
}

// A label that also sets its tooltip.
QLabel* helped(QLabel* label, const std::string& help) {
    if (!help.empty())
        label->setToolTip(QString::fromStdString(help));
    return label;
}

QWidget* stat(const std::string& value, const std::string& label, const std::string& help) {
    auto* column = vstack(3);
    auto* v = text(value, KitFont::rounded(16, KitFont::Semibold), Palette::ink());
    // A caption longer than its quarter of the row ("Приложения ИИ") takes a second line rather
    // than widening its column into its neighbour's divider.
    auto* l = text(label, KitFont::system(11), Palette::secondary(), true);
    v->setAlignment(Qt::AlignCenter);
    l->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    column->addWidget(v);
    column->addWidget(l);
    // A caption of two lines makes its column the tallest; the others keep their figure and
    // caption at the top, level with it, and take the rest below.
    column->addStretch(1);
    QWidget* w = boxed(column);
    w->setObjectName(QStringLiteral("stat"));
    // The row's four columns share it equally, whatever their words.
    w->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    helped(v, help);
    if (!help.empty())
        w->setToolTip(QString::fromStdString(help));
    return w;
}

QWidget* divider() {
    auto* line = new QWidget;
    line->setFixedSize(1, 30);
    line->setAutoFillBackground(true);
    QPalette p = line->palette();
    p.setColor(QPalette::Window, Palette::hairline());
    line->setPalette(p);
    return line;
}

CodeLine::Tally tallyOf(const CodeTally& code) {
    return {code.added, code.removed, code.filesCreated(), code.filesEdited()};
}

std::string codeHelp(const AppModel& model, const CodeTally& code) {
    return CodeLine::help(std::string(rawValue(model.language())), model.integer(code.added), model.integer(code.removed),
                          model.integer(code.filesCreated()), model.integer(code.filesEdited()));
}

CodeLine* codeLine(AppModel& model, const CodeTally& code, double size = 11) {
    auto* line = new CodeLine(tallyOf(code),
                              {[](long long n) { return Say::compact(n); },
                               [&model](long long n) { return model.integer(n); }},
                              size);
    line->setToolTip(QString::fromStdString(codeHelp(model, code)));
    return line;
}

// A button without chrome: text and symbol in the accent colour.
class MoreButton : public QAbstractButton {
public:
    MoreButton(const std::string& title, const std::string& symbolName, std::function<void()> action) {
        auto* row = hstack(4);
        row->addWidget(parts::text(title, KitFont::system(12, KitFont::Semibold), Palette::accent()));
        row->addWidget(parts::symbol(symbolName, 9.5, Palette::accent()));
        row->addStretch(1);
        setLayout(row);
        setCursor(Qt::PointingHandCursor);
        setObjectName(QStringLiteral("moreButton"));
        connect(this, &QAbstractButton::clicked, this, [action] { action(); });
    }
    QSize sizeHint() const override { return layout()->sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override {}
};

QWidget* summary(AppModel& model, const WorkAgents& agents, WorkRange range) {
    const ActivityTracker& tracker = model.activity();
    const bool week = range == WorkRange::week;
    const double editorTime = tracker.seconds(range, AppCategory::editor);
    const double assistantTime = tracker.seconds(range, AppCategory::assistant);
    // The tracker's token estimate from typing is not shown here.
    const std::int64_t typed = tracker.typing(range).first;
    const CodeTally code = agents.code(week);

    auto* column = vstack(16);
    auto* top = hstack(8);
    auto* figures = vstack(2);
    figures->addWidget(text(model.duration(editorTime), KitFont::rounded(32, KitFont::Semibold), Palette::ink()));
    figures->addWidget(text(std::string(model.text(Copy::inEditors)), KitFont::system(12), Palette::secondary()));
    top->addLayout(figures);
    top->addStretch(1);
    auto* icons = hstack(-8);
    int shown = 0;
    for (const AppUsage& usage : tracker.rows(range)) {
        if (usage.category != AppCategory::editor)
            continue;
        if (shown++ == 3)
            break;
        auto* icon = new AppIconView({usage.bundleID, std::nullopt, 34, "chevron.left.forwardslash.chevron.right"});
        icon->setObjectName(QStringLiteral("editorIcon"));
        auto* shadow = new QGraphicsDropShadowEffect(icon);
        shadow->setColor(Palette::black(0.35));
        shadow->setBlurRadius(8);
        shadow->setOffset(0, 2);
        icon->setGraphicsEffect(shadow);
        icons->addWidget(icon);
    }
    top->addLayout(icons);
    column->addLayout(top);

    auto* stats = hstack(6);
    stats->addWidget(stat(model.integer(typed), std::string(model.text(Copy::typed)),
                          std::string(WorkPhrases::typedHelp.text(model.language()))),
                     1);
    stats->addWidget(divider());
    stats->addWidget(stat(Say::compact(agents.tokens(week)), std::string(WorkPhrases::aiTokens.text(model.language())),
                          std::string(WorkPhrases::tokensHelp.text(model.language()))),
                     1);
    stats->addWidget(divider());
    stats->addWidget(stat("+" + Say::compact(code.added), std::string(WorkPhrases::code.text(model.language())),
                          codeHelp(model, code)),
                     1);
    stats->addWidget(divider());
    stats->addWidget(stat(model.duration(assistantTime), std::string(model.text(Copy::aiApps)), {}), 1);
    column->addLayout(stats);
    QWidget* surface = card(column, 18);
    surface->setObjectName(QStringLiteral("workSummary"));
    return surface;
}

// The model and its tokens, then the code tally: on one line where both fit, the tally on a
// line of its own below where they do not (Russian and Ukrainian name the tokens at length).
class AgentLine : public QWidget {
public:
    AgentLine(QWidget* lead, QWidget* code) : m_lead(lead), m_code(code) {
        lead->setParent(this);
        if (code)
            code->setParent(this);
        setAttribute(Qt::WA_TranslucentBackground);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        const int lead = m_lead->sizeHint().height();
        if (!m_code)
            return lead;
        return wraps(width) ? lead + kLineGap + m_code->sizeHint().height() : std::max(lead, m_code->sizeHint().height());
    }
    QSize sizeHint() const override {
        const QSize lead = m_lead->sizeHint();
        if (!m_code)
            return lead;
        const QSize code = m_code->sizeHint();
        return {lead.width() + kGap + code.width(), std::max(lead.height(), code.height())};
    }
    QSize minimumSizeHint() const override {
        const QSize lead = m_lead->minimumSizeHint();
        return {m_code ? std::max(lead.width(), m_code->sizeHint().width()) : lead.width(), heightForWidth(0)};
    }

protected:
    void resizeEvent(QResizeEvent*) override {
        const int w = width();
        if (!m_code) {
            m_lead->setGeometry(0, 0, w, height());
            return;
        }
        const QSize lead = m_lead->sizeHint();
        const QSize code = m_code->sizeHint();
        if (wraps(w)) {
            m_lead->setGeometry(0, 0, w, lead.height());
            m_code->setGeometry(0, lead.height() + kLineGap, std::min(w, code.width()), code.height());
            return;
        }
        const int h = std::max(lead.height(), code.height());
        m_lead->setGeometry(0, (h - lead.height()) / 2, lead.width(), lead.height());
        m_code->setGeometry(lead.width() + kGap, (h - code.height()) / 2, code.width(), code.height());
    }

private:
    static constexpr int kGap = 6;
    static constexpr int kLineGap = 3;
    bool wraps(int width) const { return m_code && m_lead->sizeHint().width() + kGap + m_code->sizeHint().width() > width; }

    QWidget* m_lead;
    QWidget* m_code;
};

QWidget* agentLine(AppModel& model, const WorkAgents& agents, const AppUsage& usage, bool week) {
    const auto surface = editorSurface(usage.bundleID);
    if (!surface)
        return nullptr;
    const SurfaceUsage u = agents.usage(*surface, week);
    if (!u.model && u.tokens <= 0 && u.code.isEmpty())
        return nullptr;
    auto* row = hstack(6);
    if (u.model) {
        auto* label = hstack(3);
        label->addWidget(parts::symbol("sparkles", 10, Palette::accent()));
        label->addWidget(text(*u.model, KitFont::system(11, KitFont::Medium), Palette::accent()));
        row->addLayout(label);
    }
    if (u.tokens >= 1)
        row->addWidget(helped(text(phrase(model, WorkPhrases::tokens, Say::compact(u.tokens)),
                                   KitFont::system(11, KitFont::Medium), Palette::secondary()),
                              phrase(model, WorkPhrases::cacheHelp, Say::compact(u.cache))));
    row->addStretch(1);
    auto* line = new AgentLine(boxed(row), u.code.isEmpty() ? nullptr : codeLine(model, u.code));
    line->setObjectName(QStringLiteral("agentLine"));
    return line;
}

QWidget* usageRow(AppModel& model, const WorkAgents& agents, const AppUsage& usage, double fraction, const QColor& tint,
                  bool showsTyping, bool week) {
    auto* row = hstack(12);
    // Without the application's own icon, a glyph of what it is: an editor, an assistant.
    const char* glyph = usage.category == AppCategory::editor      ? "chevron.left.forwardslash.chevron.right"
                        : usage.category == AppCategory::assistant ? "sparkles"
                                                                   : "app.dashed";
    row->addWidget(new AppIconView({usage.bundleID, std::nullopt, 30, glyph}), 0, Qt::AlignVCenter);
    auto* column = vstack(5);
    auto* head = hstack(8);
    head->addWidget(text(usage.name, KitFont::system(13.5, KitFont::Medium), Palette::ink()));
    head->addStretch(1);
    head->addWidget(text(model.duration(usage.seconds), KitFont::system(12.5, KitFont::Semibold), Palette::ink()));
    column->addLayout(head);
    auto* bar = new LevelBar(fraction, tint, 4);
    bar->setObjectName(QStringLiteral("usageBar"));
    column->addWidget(bar);
    if (showsTyping && usage.characters() >= 1) {
        auto* typed = text(phrase(model, WorkPhrases::typedChars, model.integer(usage.characters())), KitFont::system(11),
                           Palette::secondary());
        typed->setObjectName(QStringLiteral("typedLine"));
        column->addWidget(typed);
    }
    if (QWidget* line = agentLine(model, agents, usage, week))
        column->addWidget(line);
    row->addLayout(column, 1);
    QWidget* w = boxed(row);
    w->setObjectName(QStringLiteral("usageRow"));
    w->setProperty("bundleID", QString::fromStdString(usage.bundleID));
    return w;
}

} // namespace

QWidget* usageGroupView(AppModel& model, const WorkAgents& agents, Copy title, AppCategory category,
                        const std::vector<AppUsage>& all, bool week, bool expanded, std::function<void()> toggle) {
    std::vector<AppUsage> rows;
    for (const AppUsage& usage : all)
        if (usage.category == category)
            rows.push_back(usage);
    if (rows.empty())
        return nullptr;
    const bool collapsible = category == AppCategory::other;
    const bool showsTyping = category != AppCategory::other;
    const QColor tint = category == AppCategory::editor      ? Palette::accent()
                        : category == AppCategory::assistant ? Palette::positive()
                                                             : Palette::withOpacity(Palette::ink(), 0.7);
    constexpr std::size_t kLimit = 4;
    const bool limited = collapsible && !expanded;
    const std::size_t count = limited ? std::min(rows.size(), kLimit) : rows.size();
    const double scale = rows.front().seconds > 1 ? rows.front().seconds : 1;
    double total = 0;
    for (const AppUsage& usage : rows)
        total += usage.seconds;

    auto* column = vstack(12);
    column->addWidget(new CardTitle(std::string(model.text(title)),
                                    text(model.duration(total), KitFont::system(12, KitFont::Semibold), Palette::secondary())));
    for (std::size_t i = 0; i < count; ++i)
        column->addWidget(usageRow(model, agents, rows[i], rows[i].seconds / scale, tint, showsTyping, week));
    if (collapsible && rows.size() > kLimit) {
        const std::string label = limited ? model.format(Copy::showMore, {model.integer(std::int64_t(rows.size() - kLimit))})
                                          : std::string(model.text(Copy::showLess));
        column->addWidget(new MoreButton(label, limited ? "chevron.down" : "chevron.up", std::move(toggle)));
    }
    QWidget* w = card(column);
    w->setObjectName(QStringLiteral("usageGroup"));
    w->setProperty("category", QString::fromUtf8(rawValue(category).data()));
    return w;
}

WorkPane::WorkPane(AppModel& model, QWidget* parent)
    : WorkPane(model, model.preview() ? WorkAgents::preview() : WorkAgents::of(model), parent) {}

WorkPane::WorkPane(AppModel& model, WorkAgents agents, QWidget* parent)
    : QWidget(parent), m_model(model), m_agents(std::move(agents)) {
    setObjectName(QStringLiteral("workPane"));
    setAttribute(Qt::WA_TranslucentBackground);
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    m_modelObserver = model.observe([this](AppModel::Field field) {
        if (field == AppModel::Field::workRange || field == AppModel::Field::language)
            schedule();
    });
    m_trackerObserver = model.activity().observe([this](ActivityTracker::Field) { schedule(); });
    m_permissionObserver = model.permissions().observe([this](PermissionCenter::Field field) {
        if (field == PermissionCenter::Field::accessibility)
            schedule();
    });
    m_stopAgents = m_agents.observe([this] { schedule(); });
    refresh();
}

WorkPane::~WorkPane() {
    m_model.unobserve(m_modelObserver);
    m_model.activity().unobserve(m_trackerObserver);
    m_model.permissions().unobserve(m_permissionObserver);
    m_stopAgents();
}

void WorkPane::toggleOther() {
    m_showAllOther = !m_showAllOther;
    schedule();
}

void WorkPane::schedule() {
    if (m_pending)
        return;
    m_pending = true;
    QPointer<WorkPane> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (self && self->m_pending)
                self->refresh();
        },
        Qt::QueuedConnection);
}

void WorkPane::refresh() {
    m_pending = false;
    if (m_content) {
        m_content->hide();
        m_content->deleteLater();
    }
    m_content = build();
    layout()->addWidget(m_content);
}

QWidget* WorkPane::build() {
    AppModel& model = m_model;
    const WorkRange range = model.workRange();
    const bool week = range == WorkRange::week;
    auto* column = vstack(12);

    std::vector<SegmentItem> items;
    for (WorkRange each : kAllWorkRanges)
        items.push_back({std::string(rawValue(each)), std::string(model.text(title(each)))});
    auto* rangeSwitch = new GlassSegmented(std::move(items), std::string(rawValue(range)), [&model](const std::string& value) {
        if (auto chosen = workRangeFromRaw(value))
            model.setWorkRange(*chosen);
    });
    rangeSwitch->setObjectName(QStringLiteral("workRange"));
    column->addWidget(rangeSwitch);
    column->addWidget(summary(model, m_agents, range));

    if (const auto callout = typingCallout(model))
        column->addWidget(typingCalloutView(model, *callout));

    const auto& rows = model.activity().rows(range);
    auto inset = [](QWidget* w) {
        auto* row = hstack(0);
        row->setContentsMargins(4, 0, 4, 0);
        row->addWidget(w);
        return boxed(row);
    };
    if (rows.empty()) {
        auto* empty = new Footnote(std::string(model.text(Copy::workEmpty)));
        empty->setObjectName(QStringLiteral("workEmpty"));
        column->addWidget(inset(empty));
    } else {
        const std::pair<Copy, AppCategory> groups[] = {{Copy::groupEditors, AppCategory::editor},
                                                       {Copy::groupAssistants, AppCategory::assistant},
                                                       {Copy::groupOther, AppCategory::other}};
        QPointer<WorkPane> self(this);
        for (const auto& [title, category] : groups)
            if (QWidget* w = usageGroupView(model, m_agents, title, category, rows, week, m_showAllOther, [self] {
                    if (self)
                        self->toggleOther();
                }))
                column->addWidget(w);
    }
    column->addWidget(inset(new Footnote(std::string(WorkPhrases::note.text(model.language())))));
    QWidget* content = boxed(column);
    QSizePolicy policy = content->sizePolicy();
    policy.setHorizontalPolicy(QSizePolicy::Ignored);
    content->setSizePolicy(policy);
    return content;
}

} // namespace pelmora
