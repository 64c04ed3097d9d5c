// SPDX-License-Identifier: MIT
#include "island/AgentComposer.h"

#include "island/ChatRow.h"
#include "island/ProjectMenu.h"

#include "agents/AgentPhrases.h"
#include "island/FeatureHub.h"

#include "platform/kit/CardTitle.h"
#include "platform/kit/KitFont.h"
#include "platform/kit/Palette.h"
#include "platform/kit/Symbols.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>

namespace pelmora {

namespace {

QString q(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

constexpr auto kFocusDelay = std::chrono::milliseconds(80);

// The close button: an "xmark" in a faint circle.
class CloseButton final : public PressableButton {
public:
    explicit CloseButton(QWidget* parent) : PressableButton(parent) {
        setFixedSize(26, 26);
        setToolTip(q(AgentPhrases::close.text()));
    }

protected:
    void paintButton(QPainter& p) override {
        p.setPen(Qt::NoPen);
        p.setBrush(Palette::white(0.08));
        p.drawEllipse(QRectF(0, 0, 26, 26));
        Symbols::paint(p, "xmark", QPointF(13, 13), 10.5, Palette::secondary());
    }
};

// The box behind the field and the action row: a faint rounded rectangle with a border that
// takes the agent's tint while the field has the focus.
class ComposerBox final : public QWidget {
public:
    explicit ComposerBox(QWidget* parent) : QWidget(parent) {}
    QColor border = Palette::white(0.1);

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect());
        p.setPen(Qt::NoPen);
        p.setBrush(Palette::white(0.07));
        p.drawRoundedRect(box, 16, 16);
        p.setPen(QPen(border, 0.8));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(box.adjusted(0.4, 0.4, -0.4, -0.4), 15.6, 15.6);
    }
};

} // namespace

// --- NewTaskButton

double NewTaskButton::width() {
    return 10 + 10 + 4 + textWidth(q(AgentPhrases::newTask.text()), KitFont::system(11, KitFont::Semibold)) + 10;
}

void NewTaskButton::paint(QPainter& p, const QRectF& box, bool hover) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(hover ? Palette::ink() : Palette::accent());
    p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    Symbols::paint(p, "plus", QPointF(box.left() + 10 + 5, box.center().y()), 9.5, Palette::onLight());
    p.setFont(KitFont::system(11, KitFont::Semibold));
    p.setPen(Palette::onLight());
    p.drawText(box.adjusted(10 + 10 + 4, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, q(AgentPhrases::newTask.text()));
    p.restore();
}

// --- buttons

PressableButton::PressableButton(QWidget* parent) : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
}

void PressableButton::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    m_hover = true;
    update();
}

void PressableButton::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    m_hover = false;
    update();
}

void PressableButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    if (isDown())
        p.setOpacity(0.75);
    paintButton(p);
}

AgentChoice::AgentChoice(AgentKind kind, QWidget* parent) : PressableButton(parent), m_kind(kind) {
    setFixedSize(sizeHint());
}

void AgentChoice::setSelected(bool selected) {
    if (selected == m_selected)
        return;
    m_selected = selected;
    update();
}

QSize AgentChoice::sizeHint() const {
    return QSize(int(std::ceil(5 + 18 + 6 + textWidth(q(agentTitle(m_kind)), KitFont::system(12, KitFont::Semibold)) + 11)), 28);
}

void AgentChoice::paintButton(QPainter& p) {
    const QRectF box = QRectF(rect());
    p.setPen(Qt::NoPen);
    p.setBrush(m_selected ? kindTint(m_kind, 0.2) : Palette::white(hover() ? 0.1 : 0.06));
    p.drawRoundedRect(box, 14, 14);
    if (m_selected) {
        p.setPen(QPen(kindTint(m_kind, 0.5), 0.8));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(box.adjusted(0.4, 0.4, -0.4, -0.4), 13.6, 13.6);
    }
    paintAgentBadge(p, QPointF(5 + 9, 14), 18, m_kind, false, 0);
    p.setFont(KitFont::system(12, KitFont::Semibold));
    p.setPen(m_selected ? Palette::ink() : Palette::secondary());
    p.drawText(QRectF(5 + 18 + 6, 0, box.width(), 28), Qt::AlignLeft | Qt::AlignVCenter, q(agentTitle(m_kind)));
}

ProjectButton::ProjectButton(AgentLauncher& launcher, QWidget* parent) : PressableButton(parent), m_launcher(launcher) {
    refresh();
}

QString ProjectButton::name() const {
    if (!m_launcher.project())
        return q(AgentPhrases::noProject.text());
    std::string name = m_launcher.project()->filename().string();
    if (name.empty())
        name = m_launcher.project()->parent_path().filename().string();
    return QString::fromStdString(name);
}

void ProjectButton::refresh() {
    setToolTip(m_launcher.project()
                   ? QString::fromStdString(ProjectMenu::shortPath(m_launcher.project()->string(), m_launcher.home()))
                   : q(AgentPhrases::noProject.text()));
    setFixedSize(sizeHint());
    update();
}

QSize ProjectButton::sizeHint() const {
    return QSize(int(std::ceil(10 + 12 + 6 + textWidth(name(), KitFont::system(12, KitFont::Semibold)) + 6 + 8 + 10)), 28);
}

void ProjectButton::paintButton(QPainter& p) {
    const QRectF box = QRectF(rect());
    p.setPen(Qt::NoPen);
    p.setBrush(Palette::white(hover() ? 0.12 : 0.08));
    p.drawRoundedRect(box, 14, 14);
    Symbols::paint(p, "folder.fill", QPointF(10 + 6, 14), 11, Palette::accent());
    const QFont font = KitFont::system(12, KitFont::Semibold);
    p.setFont(font);
    p.setPen(m_launcher.project() ? Palette::ink() : Palette::secondary());
    const double textW = textWidth(name(), font);
    p.drawText(QRectF(10 + 12 + 6, 0, textW + 1, 28), Qt::AlignLeft | Qt::AlignVCenter, name());
    Symbols::paint(p, "chevron.down", QPointF(10 + 12 + 6 + textW + 6 + 4, 14), 8, Palette::secondary());
}

StartButton::StartButton(QWidget* parent) : PressableButton(parent) { setFixedSize(sizeHint()); }

QSize StartButton::sizeHint() const {
    return QSize(int(std::ceil(14 + textWidth(q(AgentPhrases::send.text()), KitFont::system(12.5, KitFont::Semibold)) + 5 + 11 + 14)), 30);
}

void StartButton::paintButton(QPainter& p) {
    const QRectF box = QRectF(rect());
    const bool on = isEnabled();
    p.setPen(Qt::NoPen);
    p.setBrush(on ? Palette::ink() : Palette::white(0.1));
    p.drawRoundedRect(box, 15, 15);
    const QColor ink = on ? Palette::onLight() : Palette::tertiary();
    const QFont font = KitFont::system(12.5, KitFont::Semibold);
    p.setFont(font);
    p.setPen(ink);
    const double w = textWidth(q(AgentPhrases::send.text()), font);
    p.drawText(QRectF(14, 0, w + 1, 30), Qt::AlignLeft | Qt::AlignVCenter, q(AgentPhrases::send.text()));
    Symbols::paint(p, "arrow.up", QPointF(14 + w + 5 + 5.5, 15), 10.5, ink);
}

// --- the task field

TaskField::TaskField(QWidget* parent) : QPlainTextEdit(parent) {
    setFrameShape(QFrame::NoFrame);
    setFont(KitFont::system(13.5));
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTabChangesFocus(true);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    QPalette colours = palette();
    colours.setColor(QPalette::Text, Palette::ink());
    colours.setColor(QPalette::PlaceholderText, Palette::tertiary());
    setPalette(colours);
    document()->setDocumentMargin(0);
    setFixedHeight(sizeHint().height());
    // The lines wrap, yet the cursor at a line's end leaves the text a few pixels wider than the
    // field, and keeping it in view would cut off the start of every line.
    QScrollBar* sideways = horizontalScrollBar();
    const auto back = [sideways] {
        if (sideways->value() != 0)
            sideways->setValue(0);
    };
    connect(sideways, &QScrollBar::valueChanged, this, back);
    connect(sideways, &QScrollBar::rangeChanged, this, back);
}

QSize TaskField::sizeHint() const {
    // Always three lines high.
    return QSize(200, int(std::ceil(3 * QFontMetricsF(font()).lineSpacing())) + 2);
}

void TaskField::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && (event->modifiers() & Qt::AltModifier)) {
        insertPlainText(QStringLiteral("\n"));
        return;
    }
    if (enter) {
        if (onSubmit)
            onSubmit();
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        if (onEscape)
            onEscape();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

// --- the composer

AgentComposer::AgentComposer(FeatureHub& suite, RunLoop& loop, Beep& beep, QWidget* parent)
    : QWidget(parent), m_suite(suite), m_loop(loop), m_launcher(suite.launcher()), m_beep(beep) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 8, 16, 14);
    column->setSpacing(10);

    m_agentRow = new QHBoxLayout;
    m_agentRow->setSpacing(6);
    m_agentRow->addStretch(1);
    m_close = new CloseButton(this);
    m_agentRow->addSpacing(8);
    m_agentRow->addWidget(m_close);
    column->addLayout(m_agentRow);

    auto* box = new ComposerBox(this);
    m_box = box;
    auto* inside = new QVBoxLayout(box);
    inside->setContentsMargins(0, 0, 0, 0);
    inside->setSpacing(0);
    m_field = new TaskField(box);
    auto* fieldRow = new QVBoxLayout;
    fieldRow->setContentsMargins(14, 12, 14, 10);
    fieldRow->addWidget(m_field);
    inside->addLayout(fieldRow);
    inside->addWidget(new Hairline(0, box));
    auto* actions = new QHBoxLayout;
    actions->setContentsMargins(10, 0, 10, 0);
    actions->setSpacing(10);
    m_project = new ProjectButton(m_launcher, box);
    actions->addWidget(m_project);
    actions->addStretch(1);
    auto* hint = new QLabel(q(AgentPhrases::hint.text()), box);
    hint->setFont(KitFont::system(10.5));
    QPalette grey = hint->palette();
    grey.setColor(QPalette::WindowText, Palette::tertiary());
    hint->setPalette(grey);
    actions->addWidget(hint);
    m_start = new StartButton(box);
    actions->addWidget(m_start);
    auto* actionRow = new QWidget(box);
    actionRow->setFixedHeight(44);
    actionRow->setLayout(actions);
    inside->addWidget(actionRow);
    column->addWidget(box);

    m_note = new QWidget(this);
    auto* noteRow = new QHBoxLayout(m_note);
    noteRow->setContentsMargins(0, 0, 0, 0);
    noteRow->setSpacing(5);
    auto* noteIcon = new QLabel(m_note);
    noteIcon->setPixmap(QPixmap::fromImage(Symbols::image("doc.on.clipboard", 10.5, Palette::tertiary(), devicePixelRatioF())));
    auto* noteText = new QLabel(q(AgentPhrases::pasteNote.text()), m_note);
    noteText->setFont(KitFont::system(10.5));
    noteText->setPalette(grey);
    noteRow->addWidget(noteIcon);
    noteRow->addWidget(noteText);
    noteRow->addStretch(1);
    column->addWidget(m_note);
    column->addStretch(1);

    m_field->onSubmit = [this] { send(); };
    m_field->onEscape = [this] { close(); };
    connect(m_close, &QAbstractButton::clicked, this, [this] { close(); });
    connect(m_start, &QAbstractButton::clicked, this, [this] { send(); });
    connect(m_project, &QAbstractButton::clicked, this, [this] {
        std::weak_ptr<int> alive = m_alive;
        ProjectMenu::shared().show(
            m_launcher.projects(), m_launcher.project(), m_launcher.home(),
            [this, alive](const std::filesystem::path& folder) {
                if (!alive.expired())
                    m_launcher.pick(folder);
            },
            [this, alive] {
                if (!alive.expired())
                    chooseFolder();
            });
    });
    connect(m_field, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_syncing)
            m_launcher.setDraft(m_field->toPlainText().toStdString());
    });

    std::weak_ptr<int> alive = m_alive;
    m_observer = m_launcher.observe([this, alive] {
        if (!alive.expired())
            refresh();
    });
    rebuildChoices();
    refresh();
}

AgentComposer::~AgentComposer() {
    m_launcher.unobserve(m_observer);
    m_alive.reset();
    gone();
}

AgentKind AgentComposer::current() const {
    const auto target = m_launcher.target();
    return target ? target->kind : AgentKind::claude;
}

bool AgentComposer::pasteNoteShown() const { return !m_note->isHidden(); }

QColor AgentComposer::borderColour() const { return static_cast<ComposerBox*>(m_box)->border; }

void AgentComposer::rebuildChoices() {
    for (AgentChoice* choice : m_choices) {
        m_agentRow->removeWidget(choice);
        choice->deleteLater();
    }
    m_choices.clear();
    int at = 0;
    for (const AgentLauncher::Target& target : m_launcher.targets()) {
        auto* choice = new AgentChoice(target.kind, this);
        connect(choice, &QAbstractButton::clicked, this, [this, kind = target.kind] {
            m_launcher.select(kind);
            takeFocus();
        });
        m_agentRow->insertWidget(at++, choice);
        m_choices.push_back(choice);
    }
}

void AgentComposer::refresh() {
    bool same = m_choices.size() == m_launcher.targets().size();
    for (std::size_t i = 0; same && i < m_choices.size(); ++i)
        same = m_choices[i]->kind() == m_launcher.targets()[i].kind;
    if (!same)
        rebuildChoices();
    const AgentKind kind = current();
    for (AgentChoice* choice : m_choices)
        choice->setSelected(choice->kind() == kind);
    m_field->setPlaceholderText(QString::fromStdString(AgentPhrases::placeholder(agentTitle(kind))));
    const QString draft = QString::fromStdString(m_launcher.draft());
    if (m_field->toPlainText() != draft) {
        m_syncing = true;
        m_field->setPlainText(draft);
        m_field->moveCursor(QTextCursor::End);
        m_syncing = false;
    }
    m_project->refresh();
    m_start->setEnabled(m_launcher.canSend());
    m_start->update();
    const auto target = m_launcher.target();
    const bool clipboard = target && (target->style.kind == AgentLauncher::Target::Style::Kind::clipboard ||
                                      target->style.kind == AgentLauncher::Target::Style::Kind::app);
    m_note->setVisible(clipboard);
    static_cast<ComposerBox*>(m_box)->border = m_focused ? kindTint(kind, 0.55) : Palette::white(0.1);
    m_box->update();
}

void AgentComposer::takeFocus() {
    m_focused = true;
    m_field->setFocus(Qt::OtherFocusReason);
    refresh();
}

void AgentComposer::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!m_holding) {
        m_holding = true;
        m_suite.island().hold();
    }
    // The field takes the focus once the composer is on screen.
    std::weak_ptr<int> alive = m_alive;
    m_focusTimer = Timer(m_loop, m_loop.after(kFocusDelay, [this, alive] {
                             if (!alive.expired() && m_holding)
                                 takeFocus();
                         }));
}

void AgentComposer::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    gone();
}

void AgentComposer::gone() {
    m_focusTimer.cancel();
    if (!m_holding)
        return;
    m_holding = false;
    m_focused = false;
    m_launcher.cancel();
    m_suite.island().release();
}

void AgentComposer::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void AgentComposer::paintEvent(QPaintEvent*) {}

void AgentComposer::close() { m_launcher.cancel(); }

void AgentComposer::chooseFolder() {
    std::weak_ptr<int> alive = m_alive;
    m_launcher.chooseFolder([this, alive] {
        // The composer may have gone while the chooser was open: then nothing holds the island.
        if (alive.expired() || !m_holding)
            return;
        m_suite.island().hold();
        takeFocus();
    });
}

void AgentComposer::send() {
    if (!m_launcher.canSend()) {
        m_beep.beep();
        return;
    }
    if (!m_launcher.projectExists()) {
        chooseFolder();
        return;
    }
    const auto outcome = m_launcher.send();
    if (!outcome)
        return;
    const std::string title(agentTitle(outcome->agent));
    using Kind = AgentLauncher::Outcome::Kind;
    switch (outcome->kind) {
    case Kind::started: {
        IslandNotice notice("paperplane.fill", kindTint(outcome->agent), AgentPhrases::started(title));
        notice.detail = outcome->folder;
        notice.style = IslandNotice::Style::success;
        notice.duration = 4;
        m_suite.notify(std::move(notice));
        break;
    }
    case Kind::pasteReady: {
        IslandNotice notice("doc.on.clipboard.fill", kindTint(outcome->agent), AgentPhrases::paste(title));
        notice.detail = outcome->folder;
        notice.style = IslandNotice::Style::success;
        notice.duration = 5;
        m_suite.notify(std::move(notice));
        break;
    }
    case Kind::failed: {
        IslandNotice notice("exclamationmark.triangle.fill", Palette::warning(), AgentPhrases::failed(title));
        notice.style = IslandNotice::Style::warning;
        notice.duration = 5;
        m_suite.notify(std::move(notice));
        break;
    }
    }
}

} // namespace pelmora
