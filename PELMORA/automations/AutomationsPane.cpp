// SPDX-License-Identifier: MIT
#include "automations/AutomationsPane.h"

#include "automations/AutomationEngine.h"
#include "automations/AutomationTemplates.h"
#include "automations/AutomationsPhrases.h"

#include "platform/kit/CardSurface.h"
#include "platform/kit/CardTitle.h"
#include "platform/kit/ElidedLabel.h"
#include "platform/kit/GlassField.h"
#include "platform/kit/GlassSwitch.h"
#include "platform/kit/KitFont.h"
#include "platform/kit/Metrics.h"
#include "platform/kit/Palette.h"
#include "platform/kit/PillButton.h"
#include "platform/kit/QtText.h"
#include "platform/kit/RowIcon.h"
#include "platform/kit/Spinner.h"
#include "platform/kit/Symbols.h"
#include "spine/Say.h"
#include "spine/SuiteSettings.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace pelmora {

namespace {

// lines: 1 one line that gives way to its neighbours, 0 wrapped, -1 one line at its full width.
QLabel* text(const std::string& value, const QFont& font, const QColor& color, int lines = 1) {
    // One line shortens with an ellipsis at the width it gets.
    auto* l = lines == 1 ? new ElidedLabel(qs(value)) : new QLabel(qs(value));
    l->setFont(font);
    QPalette palette = l->palette();
    palette.setColor(QPalette::WindowText, color);
    l->setPalette(palette);
    l->setWordWrap(lines >= 0 && lines != 1);
    l->setAttribute(Qt::WA_TransparentForMouseEvents);
    if (lines == 1)
        l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return l;
}

// One symbol centred in its box.
class SymbolView : public QWidget {
public:
    SymbolView(std::string_view name, double points, const QColor& color) : m_name(name), m_points(points), m_color(color) {
        setFixedSize(int(std::ceil(points)) + 4, int(std::ceil(points)) + 4);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        Symbols::paint(p, m_name, QRectF(rect()).center(), m_points, m_color);
    }

private:
    std::string m_name;
    double m_points;
    QColor m_color;
};

QWidget* symbol(std::string_view name, double points, const QColor& color) { return new SymbolView(name, points, color); }

QHBoxLayout* hrow(int spacing) {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    return row;
}

QVBoxLayout* vcolumn(QWidget* owner, int spacing) {
    auto* c = new QVBoxLayout(owner);
    c->setContentsMargins(0, 0, 0, 0);
    c->setSpacing(spacing);
    return c;
}

QWidget* holder(QLayout* layout) {
    auto* w = new QWidget;
    w->setLayout(layout);
    return w;
}

CardSurface* card(QWidget* content, double padding = 16) {
    auto* surface = new CardSurface(content, Metrics::cardRadius, padding);
    surface->fillWidth();
    return surface;
}

// A row that opens something on a click anywhere outside its own buttons.
class ClickRow : public QWidget {
public:
    explicit ClickRow(std::function<void()> action) : m_action(std::move(action)) { setCursor(Qt::PointingHandCursor); }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_action)
            m_action();
    }

private:
    std::function<void()> m_action;
};

// The editor's back button: a chevron and "Automations".
class BackButton : public QAbstractButton {
public:
    explicit BackButton(QWidget* parent = nullptr) : QAbstractButton(parent) {
        setText(qs(AutomationPhrases::title.text()));
        setCursor(Qt::PointingHandCursor);
    }
    QSize sizeHint() const override {
        return {int(std::ceil(11 + 4 + textWidth(text(), KitFont::system(12.5, KitFont::Semibold)))) + 2, 22};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        Symbols::paint(p, "chevron.left", QPointF(5.5, height() / 2.0), 11, Palette::accent());
        p.setFont(KitFont::system(12.5, KitFont::Semibold));
        p.setPen(Palette::accent());
        p.drawText(QRectF(15, 0, width() - 15, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    }
};

// The editor's "…" menu in a small circle.
class MoreButton : public MenuButton {
public:
    using MenuButton::MenuButton;
    QSize sizeHint() const override { return {28, 28}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Palette::white(0.08));
        p.drawEllipse(QRectF(rect()));
        Symbols::paint(p, "ellipsis", QRectF(rect()).center(), 13, Palette::ink());
    }
};

// A step's number in an accent circle.
class Badge : public QWidget {
public:
    explicit Badge(int number) : m_number(number) {
        setFixedSize(18, 18);
        setObjectName(QStringLiteral("badge"));
        setAccessibleName(QString::number(number));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Palette::accent());
        p.drawEllipse(QRectF(rect()));
        p.setFont(KitFont::system(10, KitFont::Bold));
        p.setPen(Palette::onLight());
        p.drawText(rect(), Qt::AlignCenter, QString::number(m_number));
    }

private:
    int m_number;
};

QWidget* switchRow(RunLoop& loop, const std::string& title, bool on, std::function<void()> action) {
    auto* row = hrow(8);
    row->addWidget(text(title, KitFont::system(13), Palette::ink()), 1);
    auto* glassSwitch = new GlassSwitch(loop, on, std::move(action));
    glassSwitch->setAccessibleName(qs(title));
    row->addWidget(glassSwitch);
    return holder(row);
}

RunLoop& loopOf(const FieldHosts& hosts) { return *hosts.loop; }

std::string ago(const std::chrono::system_clock::time_point& date, const FieldHosts& hosts) {
    return Say::ago(date, hosts.loop ? hosts.loop->now() : std::chrono::system_clock::now());
}

} // namespace

// --- preview holder

AutomationsPreview& AutomationsPreview::shared() {
    static auto* preview = new AutomationsPreview;
    return *preview;
}

void AutomationsPreview::setAutomation(std::optional<Automation> automation) {
    m_automation = std::move(automation);
    const auto observers = m_observers;
    for (const auto& [id, observer] : observers)
        observer();
}

std::string AutomationsPreview::subtitle(const std::vector<Automation>& stored) const {
    if (!m_automation ||
        std::any_of(stored.begin(), stored.end(), [this](const Automation& a) { return a.id == m_automation->id; }))
        return AutomationsPhrases::subtitle(stored);
    std::vector<Automation> shown = stored;
    shown.push_back(*m_automation);
    return AutomationsPhrases::subtitle(shown);
}

int AutomationsPreview::observe(std::function<void()> observer) {
    m_observers.emplace_back(m_next, std::move(observer));
    return m_next++;
}

void AutomationsPreview::unobserve(int id) {
    std::erase_if(m_observers, [id](const auto& entry) { return entry.first == id; });
}

// --- editor

AutomationTrigger AutomationEditor::freshTrigger(AutomationTrigger::Kind kind) {
    AutomationTrigger trigger;
    trigger.kind = kind;
    trigger.text = kind == AutomationTrigger::Kind::fileAdded ? "~/Downloads" : "";
    trigger.number = kind == AutomationTrigger::Kind::schedule ? 540 : 20;
    return trigger;
}

AutomationCondition AutomationEditor::freshCondition(AutomationCondition::Kind kind) {
    AutomationCondition condition;
    condition.kind = kind;
    condition.number = kind == AutomationCondition::Kind::timeBetween ? 540 : 20;
    condition.number2 = 1080;
    return condition;
}

AutomationStep AutomationEditor::fresh(AutomationStep::Kind kind) {
    AutomationStep step;
    step.kind = kind;
    step.number = 35;
    switch (kind) {
    case AutomationStep::Kind::sound:
        step.text = "complete";
        break;
    case AutomationStep::Kind::renameFile:
        step.text = "{date} {name}";
        break;
    case AutomationStep::Kind::moveFile:
        step.text = "~/Documents";
        break;
    case AutomationStep::Kind::wait:
        step.number = 5;
        break;
    default:
        break;
    }
    return step;
}

AutomationEditor::AutomationEditor(AutomationEngine& engine, Automation draft, std::function<void()> close,
                                   const FieldHosts& hosts, QWidget* parent)
    : QWidget(parent), m_engine(engine), m_draft(std::move(draft)), m_close(std::move(close)), m_hosts(hosts) {
    setObjectName(QStringLiteral("automationEditor"));
    m_column = vcolumn(this, 0);
    build();
}

void AutomationEditor::change(bool rebuild) {
    m_engine.update(m_draft);
    if (rebuild)
        schedule();
}

void AutomationEditor::schedule() {
    if (m_pending)
        return;
    m_pending = true;
    // After the event that changed the copy, so no control goes away under its own click.
    QTimer::singleShot(0, this, [this] {
        if (m_pending)
            rebuildNow();
    });
}

void AutomationEditor::rebuildNow() {
    m_pending = false;
    build();
}

void AutomationEditor::chooseTrigger(AutomationTrigger::Kind kind) {
    m_draft.trigger = freshTrigger(kind);
    change(true);
}

void AutomationEditor::addCondition(AutomationCondition::Kind kind) {
    m_draft.conditions.push_back(freshCondition(kind));
    change(true);
}

void AutomationEditor::removeCondition(const QUuid& id) {
    std::erase_if(m_draft.conditions, [&id](const AutomationCondition& c) { return c.id == id; });
    change(true);
}

void AutomationEditor::addStep(AutomationStep::Kind kind) {
    m_draft.steps.push_back(fresh(kind));
    change(true);
}

void AutomationEditor::moveStep(std::size_t index, bool up) {
    if (index >= m_draft.steps.size() || (up && index == 0) || (!up && index + 1 >= m_draft.steps.size()))
        return;
    std::swap(m_draft.steps[index], m_draft.steps[up ? index - 1 : index + 1]);
    change(true);
}

void AutomationEditor::removeStep(std::size_t index) {
    if (index >= m_draft.steps.size())
        return;
    m_draft.steps.erase(m_draft.steps.begin() + std::ptrdiff_t(index));
    change(true);
}

void AutomationEditor::runNow() { m_engine.run(m_draft, AutomationEvent::manual()); }

void AutomationEditor::duplicate() {
    Automation copy = m_draft;
    copy.name += " 2";
    (void)m_engine.add(copy);
    if (m_close)
        m_close();
}

void AutomationEditor::remove() {
    m_engine.remove(m_draft.id);
    if (m_close)
        m_close();
}

void AutomationEditor::back() {
    if (m_close)
        m_close();
}

QWidget* AutomationEditor::section(const std::string& title, std::string_view glyph, const std::string& note,
                                   const std::vector<QWidget*>& content) {
    auto* inner = new QWidget;
    auto* c = vcolumn(inner, 10);
    auto* heading = hrow(6);
    heading->addWidget(symbol(glyph, 11, Palette::accent()));
    heading->addWidget(text(QString::fromStdString(title).toUpper().toStdString(), KitFont::system(12, KitFont::Bold), Palette::accent(), -1));
    if (!note.empty())
        heading->addWidget(text(note, KitFont::system(11), Palette::tertiary(), -1));
    heading->addStretch(1);
    c->addWidget(holder(heading));
    for (QWidget* widget : content)
        c->addWidget(widget);
    return card(inner, 14);
}

void AutomationEditor::build() {
    if (m_body) {
        m_body->hide();
        m_body->deleteLater();
    }
    m_body = new QWidget(this);
    m_column->addWidget(m_body);
    auto* c = vcolumn(m_body, 12);
    RunLoop& loop = loopOf(m_hosts);

    // Header.
    auto* header = hrow(8);
    auto* backButton = new BackButton;
    connect(backButton, &QAbstractButton::clicked, this, [this] { back(); });
    header->addWidget(backButton);
    header->addStretch(1);
    auto* run = new PillButton(std::string(AutomationsPhrases::runNow.text()), [this] { runNow(); }, "play.fill", false, Palette::ink());
    run->setObjectName(QStringLiteral("runNow"));
    header->addWidget(run);
    auto* more = new MoreButton([this](QMenu& menu) {
        QAction* dup = menu.addAction(qs(AutomationsPhrases::duplicate.text()));
        connect(dup, &QAction::triggered, this, [this] { duplicate(); });
        QAction* del = menu.addAction(qs(AutomationsPhrases::deleteAutomation.text()));
        connect(del, &QAction::triggered, this, [this] { remove(); });
    });
    more->setObjectName(QStringLiteral("more"));
    more->setFixedSize(28, 28);
    header->addWidget(more);
    c->addWidget(holder(header));

    // Name card.
    {
        auto* inner = new QWidget;
        auto* column = vcolumn(inner, 10);
        auto* name = new GlassField(std::string(AutomationsPhrases::namePrompt.text()), m_draft.name, [this](const std::string& typed) {
            m_draft.name = typed;
            change(false);
        });
        name->setObjectName(QStringLiteral("name"));
        column->addWidget(name);
        column->addWidget(switchRow(loop, std::string(AutomationsPhrases::enabled.text()), m_draft.enabled, [this] {
            m_draft.enabled = !m_draft.enabled;
            change(true);
        }));
        column->addWidget(switchRow(loop, std::string(AutomationsPhrases::island.text()), m_draft.showInIsland, [this] {
            m_draft.showInIsland = !m_draft.showInIsland;
            change(true);
        }));
        c->addWidget(card(inner, 14));
    }

    // When.
    {
        const auto kind = m_draft.trigger.kind;
        auto* menu = new KindMenu(std::string(AutomationTrigger::title(kind).text()), std::string(AutomationTrigger::symbol(kind)),
                                  [this](QMenu& items) {
                                      for (const auto k : AutomationTrigger::allKinds()) {
                                          QAction* entry = items.addAction(
                                              QIcon(QPixmap::fromImage(Symbols::image(AutomationTrigger::symbol(k), 13, Palette::ink(), 2))),
                                              qs(AutomationTrigger::title(k).text()));
                                          connect(entry, &QAction::triggered, this, [this, k] { chooseTrigger(k); });
                                      }
                                  });
        menu->setObjectName(QStringLiteral("triggerKind"));
        auto* fields = new TriggerFields({[this] { return m_draft.trigger; },
                                          [this](AutomationTrigger value) {
                                              m_draft.trigger = std::move(value);
                                              change(false);
                                          }},
                                         m_hosts);
        c->addWidget(section(std::string(AutomationsPhrases::when.text()), "bolt.fill", {}, {menu, fields}));
    }

    // If.
    {
        std::vector<QWidget*> content;
        for (const AutomationCondition& condition : m_draft.conditions) {
            const QUuid id = condition.id;
            auto* block = new QWidget;
            auto* column = vcolumn(block, 8);
            auto* row = hrow(8);
            auto* glyph = symbol(AutomationCondition::symbol(condition.kind), 12, Palette::accent());
            glyph->setFixedWidth(18);
            row->addWidget(glyph);
            row->addWidget(text(std::string(AutomationCondition::title(condition.kind).text()), KitFont::system(13, KitFont::Medium), Palette::ink()), 1);
            auto* remove = RemoveButton::make([this, id] { removeCondition(id); });
            remove->setObjectName(QStringLiteral("removeCondition"));
            row->addWidget(remove);
            column->addWidget(holder(row));
            Binding<AutomationCondition> binding{
                [this, id] {
                    for (const auto& c : m_draft.conditions)
                        if (c.id == id)
                            return c;
                    return AutomationCondition{};
                },
                [this, id](AutomationCondition value) {
                    for (auto& c : m_draft.conditions)
                        if (c.id == id)
                            c = value;
                    change(false);
                }};
            column->addWidget(new ConditionFields(binding, m_hosts));
            content.push_back(block);
            content.push_back(new Hairline(0));
        }
        auto* add = new AddMenu(std::string(AutomationsPhrases::addCondition.text()), [this](QMenu& items) {
            for (const auto k : AutomationCondition::allKinds()) {
                QAction* entry = items.addAction(QIcon(QPixmap::fromImage(Symbols::image(AutomationCondition::symbol(k), 13, Palette::ink(), 2))),
                                                 qs(AutomationCondition::title(k).text()));
                connect(entry, &QAction::triggered, this, [this, k] { addCondition(k); });
            }
        });
        add->setObjectName(QStringLiteral("addCondition"));
        content.push_back(add);
        c->addWidget(section(std::string(AutomationsPhrases::ifTitle.text()), "line.3.horizontal.decrease",
                             std::string(AutomationsPhrases::optional.text()), content));
    }

    // Do.
    {
        std::vector<QWidget*> content;
        const bool fileTrigger = m_draft.trigger.kind == AutomationTrigger::Kind::fileAdded;
        const std::size_t count = m_draft.steps.size();
        for (std::size_t i = 0; i < count; ++i) {
            const AutomationStep& step = m_draft.steps[i];
            auto* block = new QWidget;
            block->setObjectName(QStringLiteral("step"));
            auto* column = vcolumn(block, 8);
            auto* row = hrow(8);
            row->addWidget(new Badge(int(i + 1)));
            auto* glyph = symbol(AutomationStep::symbol(step.kind), 12, Palette::accent());
            glyph->setFixedWidth(16);
            row->addWidget(glyph);
            row->addWidget(text(std::string(AutomationStep::title(step.kind).text()), KitFont::system(13, KitFont::Medium), Palette::ink()), 1);
            row->addSpacing(4);
            auto* up = MoveButton::make("chevron.up", i > 0, [this, i] { moveStep(i, true); });
            up->setObjectName(QStringLiteral("up"));
            auto* down = MoveButton::make("chevron.down", i + 1 < count, [this, i] { moveStep(i, false); });
            down->setObjectName(QStringLiteral("down"));
            auto* remove = RemoveButton::make([this, i] { removeStep(i); });
            remove->setObjectName(QStringLiteral("removeStep"));
            row->addWidget(up);
            row->addWidget(down);
            row->addWidget(remove);
            column->addWidget(holder(row));
            const QUuid id = step.id;
            Binding<AutomationStep> binding{
                [this, i] { return i < m_draft.steps.size() ? m_draft.steps[i] : AutomationStep{}; },
                [this, i, id](AutomationStep value) {
                    // A row left over from before a move or removal writes nothing.
                    if (i >= m_draft.steps.size() || m_draft.steps[i].id != id)
                        return;
                    m_draft.steps[i] = std::move(value);
                    change(false);
                }};
            column->addWidget(new StepFields(binding, fileTrigger, m_hosts));
            content.push_back(block);
            content.push_back(new Hairline(0));
        }
        auto* add = new AddMenu(std::string(AutomationsPhrases::addStep.text()), [this](QMenu& items) {
            for (const auto k : AutomationStep::allKinds()) {
                QAction* entry = items.addAction(QIcon(QPixmap::fromImage(Symbols::image(AutomationStep::symbol(k), 13, Palette::ink(), 2))),
                                                 qs(AutomationStep::title(k).text()));
                connect(entry, &QAction::triggered, this, [this, k] { addStep(k); });
            }
        });
        add->setObjectName(QStringLiteral("addStep"));
        content.push_back(add);
        c->addWidget(section(std::string(AutomationsPhrases::doTitle.text()), "play.fill", {}, content));
    }

    auto* foot = new Footnote(std::string(AutomationsPhrases::placeholders.text()));
    auto* footRow = hrow(0);
    footRow->setContentsMargins(4, 0, 4, 0);
    footRow->addWidget(foot);
    c->addWidget(holder(footRow));
}

// --- pane

Automation AutomationsPane::untitled() {
    Automation automation;
    automation.name = std::string(AutomationsPhrases::untitled.text());
    automation.enabled = true;
    automation.trigger = AutomationEditor::freshTrigger(AutomationTrigger::Kind::deviceConnected);
    automation.showInIsland = true;
    return automation;
}

AutomationsPane::AutomationsPane(AutomationEngine& engine, FieldHosts hosts, Links links, QWidget* parent)
    : QWidget(parent), m_engine(engine), m_hosts(std::move(hosts)), m_links(std::move(links)) {
    setObjectName(QStringLiteral("automationsPane"));
    m_column = vcolumn(this, 0);
    m_engineObserver = m_engine.observe([this] {
        schedule();
        if (m_links.changed)
            m_links.changed();
    });
    m_previewObserver = AutomationsPreview::shared().observe([this] {
        syncNow();
        if (m_links.changed)
            m_links.changed();
    });
    if (m_links.settings)
        m_switchObserver = m_links.settings->automations.observe([this] { schedule(); });
    syncNow();
}

AutomationsPane::~AutomationsPane() {
    m_engine.unobserve(m_engineObserver);
    AutomationsPreview::shared().unobserve(m_previewObserver);
    if (m_links.settings)
        m_links.settings->automations.unobserve(m_switchObserver);
}

std::optional<QUuid> AutomationsPane::shownEditor() const {
    if (m_editor)
        return m_editorId;
    return std::nullopt;
}

void AutomationsPane::schedule() {
    if (m_pending)
        return;
    m_pending = true;
    QTimer::singleShot(0, this, [this] {
        if (m_pending)
            syncNow();
    });
}

void AutomationsPane::create(const Automation& automation) {
    const Automation stored = m_engine.add(automation);
    m_editing = stored.id;
    syncNow();
}

void AutomationsPane::open(const QUuid& id) {
    m_editing = id;
    syncNow();
}

void AutomationsPane::syncNow() {
    m_pending = false;
    if (const auto& sample = AutomationsPreview::shared().automation()) {
        if (!(m_editor && m_editorIsPreview && m_editorId == sample->id))
            showEditor(*sample, true);
        return;
    }
    if (m_editing) {
        const auto& items = m_engine.items();
        const auto it = std::find_if(items.begin(), items.end(), [this](const Automation& a) { return a.id == *m_editing; });
        if (it != items.end()) {
            // The open editor keeps its working copy: the engine's news is its own writing.
            if (!(m_editor && !m_editorIsPreview && m_editorId == it->id))
                showEditor(*it, false);
            return;
        }
    }
    showList();
}

void AutomationsPane::showEditor(const Automation& automation, bool preview) {
    if (m_content) {
        m_content->hide();
        m_content->deleteLater();
    }
    std::function<void()> close;
    if (!preview)
        close = [this] {
            m_editing.reset();
            schedule();
        };
    m_editor = new AutomationEditor(m_engine, automation, close ? close : [] {}, m_hosts, this);
    m_editorId = automation.id;
    m_editorIsPreview = preview;
    m_content = m_editor;
    m_column->addWidget(m_content);
}

void AutomationsPane::showList() {
    if (m_content) {
        m_content->hide();
        m_content->deleteLater();
    }
    m_editor = nullptr;
    m_editorId.reset();
    m_content = new QWidget(this);
    m_content->setObjectName(QStringLiteral("automationsList"));
    auto* c = vcolumn(m_content, 12);
    RunLoop& loop = loopOf(m_hosts);

    // Intro.
    {
        auto* inner = new QWidget;
        auto* column = vcolumn(inner, 12);
        auto* top = hrow(12);
        top->setAlignment(Qt::AlignTop);
        top->addWidget(new RowIcon("point.3.filled.connected.trianglepath.dotted", Palette::accent(), 34), 0, Qt::AlignTop);
        auto* texts = new QWidget;
        auto* textColumn = vcolumn(texts, 3);
        textColumn->addWidget(text(std::string(AutomationsPhrases::lead.text()), KitFont::system(14, KitFont::Semibold), Palette::ink()));
        textColumn->addWidget(text(std::string(AutomationsPhrases::leadDetail.text()), KitFont::system(12), Palette::secondary(), 0));
        top->addWidget(texts, 1);
        column->addWidget(holder(top));
        if (m_links.settings && !m_links.settings->automations.get()) {
            auto* paused = hrow(8);
            paused->addWidget(symbol("pause.circle.fill", 12, Palette::warning()));
            paused->addWidget(text(std::string(AutomationsPhrases::paused.text()), KitFont::system(12), Palette::ink()), 1);
            auto* turnOn = new PillButton(std::string(AutomationsPhrases::turnOn.text()), [this] { m_links.settings->automations.set(true); },
                                          std::nullopt, true);
            turnOn->setObjectName(QStringLiteral("turnOn"));
            paused->addWidget(turnOn);
            auto* pausedRow = holder(paused);
            pausedRow->setObjectName(QStringLiteral("paused"));
            column->addWidget(pausedRow);
        }
        if (const auto& damaged = m_engine.damagedFile()) {
            auto* row = hrow(8);
            row->addWidget(symbol("exclamationmark.triangle.fill", 12, Palette::warning()), 0, Qt::AlignTop);
            row->addWidget(text(AutomationPhrases::damaged(damaged->filename().string()), KitFont::system(12), Palette::ink(), 0), 1);
            auto* damagedRow = holder(row);
            damagedRow->setObjectName(QStringLiteral("damaged"));
            column->addWidget(damagedRow);
        }
        auto* actions = hrow(0);
        actions->addStretch(1);
        auto* add = new PillButton(std::string(AutomationsPhrases::newAutomation.text()), [this] { create(untitled()); }, "plus", true);
        add->setObjectName(QStringLiteral("new"));
        actions->addWidget(add);
        column->addWidget(holder(actions));
        c->addWidget(card(inner, 16));
    }

    // The automations.
    const auto& items = m_engine.items();
    if (!items.empty()) {
        auto* inner = new QWidget;
        auto* column = vcolumn(inner, 0);
        for (std::size_t i = 0; i < items.size(); ++i) {
            const Automation& item = items[i];
            const QUuid id = item.id;
            auto* row = new ClickRow([this, id] { open(id); });
            row->setObjectName(QStringLiteral("automation"));
            row->setAccessibleName(qs(item.name));
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(0, 8, 0, 8);
            line->setSpacing(12);
            line->addWidget(new RowIcon(std::string(AutomationTrigger::symbol(item.trigger.kind)), item.enabled ? Palette::accent() : Palette::secondary(), 32),
                            0, Qt::AlignTop);
            auto* texts = new QWidget;
            texts->setAttribute(Qt::WA_TransparentForMouseEvents);
            auto* textColumn = vcolumn(texts, 2);
            auto* nameRow = hrow(6);
            nameRow->addWidget(text(item.name, KitFont::system(13.5, KitFont::Semibold), Palette::ink()), 1);
            if (m_engine.running().contains(id)) {
                auto* spinner = new Spinner(loop, 10, Palette::accent());
                spinner->setObjectName(QStringLiteral("running"));
                nameRow->addWidget(spinner);
            }
            textColumn->addWidget(holder(nameRow));
            auto* summary = text(AutomationsPhrases::summary(item), KitFont::system(11), Palette::secondary(), 2);
            textColumn->addWidget(summary);
            if (item.lastRun)
                textColumn->addWidget(text(AutomationsPhrases::lastRun(ago(*item.lastRun, m_hosts)), KitFont::system(10.5), Palette::tertiary()));
            line->addWidget(texts, 1);
            line->addSpacing(8);
            auto* toggle = new GlassSwitch(loop, item.enabled, [this, id] {
                for (const Automation& a : m_engine.items())
                    if (a.id == id) {
                        m_engine.setEnabled(id, !a.enabled);
                        break;
                    }
            });
            toggle->setAccessibleName(qs(item.name));
            line->addWidget(toggle);
            column->addWidget(row);
            if (i + 1 < items.size())
                column->addWidget(new Hairline(44));
        }
        auto* surface = card(inner, 12);
        surface->setObjectName(QStringLiteral("automations"));
        c->addWidget(surface);
    }

    // Templates.
    {
        auto* inner = new QWidget;
        auto* column = vcolumn(inner, 4);
        auto* title = new CardTitle(std::string(AutomationsPhrases::templates.text()));
        column->addWidget(title);
        column->addSpacing(6);
        for (const Automation& sample : AutomationTemplates::all()) {
            auto* row = new ClickRow([this, sample] { create(sample); });
            row->setObjectName(QStringLiteral("template"));
            row->setAccessibleName(qs(sample.name));
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(0, 5, 0, 5);
            line->setSpacing(12);
            line->addWidget(new RowIcon(std::string(AutomationTrigger::symbol(sample.trigger.kind)), Palette::secondary(), 30));
            auto* texts = new QWidget;
            texts->setAttribute(Qt::WA_TransparentForMouseEvents);
            auto* textColumn = vcolumn(texts, 1);
            textColumn->addWidget(text(sample.name, KitFont::system(13, KitFont::Medium), Palette::ink()));
            // Wrapped: shortened, the summary loses the steps it ends on.
            auto* summary = text(AutomationsPhrases::summary(sample), KitFont::system(11), Palette::tertiary(), 0);
            summary->setText(keptTogether(summary->text()));
            textColumn->addWidget(summary);
            line->addWidget(texts, 1);
            line->addSpacing(6);
            line->addWidget(symbol("plus.circle.fill", 16, Palette::accent()));
            column->addWidget(row);
        }
        c->addWidget(card(inner));
    }

    // Recent runs.
    const auto& history = m_engine.history();
    if (!history.empty()) {
        auto* inner = new QWidget;
        auto* column = vcolumn(inner, 8);
        column->addWidget(new CardTitle(std::string(AutomationsPhrases::recent.text())));
        for (std::size_t i = 0; i < history.size() && i < 5; ++i) {
            const AutomationRecord& record = history[i];
            auto* row = hrow(8);
            row->addWidget(record.ok ? symbol("checkmark.circle.fill", 12, Palette::positive())
                                     : symbol("exclamationmark.triangle.fill", 12, Palette::warning()));
            auto* texts = new QWidget;
            auto* textColumn = vcolumn(texts, 1);
            textColumn->addWidget(text(record.name, KitFont::system(12.5, KitFont::Medium), Palette::ink()));
            if (record.detail && !record.detail->empty()) {
                auto* detail = text({}, KitFont::system(11), Palette::tertiary());
                detail->setObjectName(QStringLiteral("detail"));
                static_cast<ElidedLabel*>(detail)->setFullText(
                    QFontMetricsF(detail->font()).elidedText(qs(*record.detail), Qt::ElideMiddle, 300));
                textColumn->addWidget(detail);
            }
            row->addWidget(texts, 1);
            row->addSpacing(6);
            row->addWidget(text(ago(record.date, m_hosts), KitFont::system(10.5), Palette::tertiary(), -1));
            auto* recordRow = holder(row);
            recordRow->setObjectName(QStringLiteral("record"));
            column->addWidget(recordRow);
        }
        auto* surface = card(inner);
        surface->setObjectName(QStringLiteral("recent"));
        c->addWidget(surface);
    }
    m_column->addWidget(m_content);
}

// --- entry card

AutomationsEntry::AutomationsEntry(AutomationEngine& engine, std::function<void()> open, QWidget* parent)
    : QWidget(parent), m_engine(engine), m_open(std::move(open)) {
    setCursor(Qt::PointingHandCursor);
    auto* inner = new QWidget;
    inner->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* row = new QHBoxLayout(inner);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addWidget(new RowIcon("point.3.filled.connected.trianglepath.dotted", Palette::accent(), 30));
    auto* texts = new QWidget;
    auto* column = vcolumn(texts, 2);
    column->addWidget(text(std::string(AutomationPhrases::title.text()), KitFont::system(13.5, KitFont::Semibold), Palette::ink()));
    m_subtitle = text(AutomationsPhrases::subtitle(m_engine.items()), KitFont::system(11.5), Palette::secondary());
    column->addWidget(m_subtitle);
    row->addWidget(texts, 1);
    row->addSpacing(8);
    row->addWidget(symbol("chevron.right", 11, Palette::tertiary()));
    auto* outer = vcolumn(this, 0);
    outer->addWidget(card(inner));
    m_observer = m_engine.observe([this] { static_cast<ElidedLabel*>(m_subtitle)->setFullText(qs(AutomationsPhrases::subtitle(m_engine.items()))); });
}

AutomationsEntry::~AutomationsEntry() { m_engine.unobserve(m_observer); }

QString AutomationsEntry::subtitle() const { return m_subtitle->text(); }

void AutomationsEntry::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_open)
        m_open();
}

} // namespace pelmora
