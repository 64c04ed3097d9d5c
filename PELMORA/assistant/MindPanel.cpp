// SPDX-License-Identifier: MIT
#include "assistant/MindPanel.h"

#include "assistant/ConsentCard.h"
#include "assistant/MindPhrases.h"
#include "platform/kit/PillButton.h"
#include "panel/PanelDumps.h"
#include "platform/HotKeyCenter.h"
#include "platform/kit/Overlay.h"
#include "spine/AppModel.h"
#include "spine/Suite.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <cstdio>

namespace pelmora {

namespace {

using Kind = MindConversation::Item::Kind;
using Status = MindConversation::Item::Status;

MindPanel* g_shared = nullptr;

QString qs(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// The mark before a tool step: running, done or failed.
QString mark(const MindConversation::Item& item) {
    if (item.kind != Kind::step && item.kind != Kind::plan)
        return {};
    switch (item.status) {
    case Status::running: return QStringLiteral("… ");
    case Status::done: return QStringLiteral("✓ ");
    case Status::failed: return QStringLiteral("✕ ");
    case Status::declined: return QStringLiteral("⊘ ");
    }
    return {};
}

QLabel* itemLabel(const MindConversation::Item& item) {
    // Plain text: an answer is the model's output and must not become markup.
    auto* label = new QLabel(mark(item) + qs(item.text));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setObjectName(QStringLiteral("item"));
    switch (item.kind) {
    case Kind::request:
        label->setAlignment(Qt::AlignRight);
        label->setStyleSheet(QStringLiteral("QLabel { background: rgba(10,132,255,0.85); color: white; "
                                            "border-radius: 10px; padding: 6px 10px; }"));
        break;
    case Kind::answer: label->setStyleSheet(QStringLiteral("QLabel { color: white; padding: 2px 4px; }")); break;
    case Kind::step:
    case Kind::plan:
    case Kind::consent:
    case Kind::photos:
    case Kind::note:
        label->setStyleSheet(QStringLiteral("QLabel { color: rgba(255,255,255,0.6); padding: 2px 4px; }"));
        break;
    case Kind::failure: label->setStyleSheet(QStringLiteral("QLabel { color: #ff6961; padding: 2px 4px; }")); break;
    }
    return label;
}

} // namespace

MindView::MindView(QWidget* parent) : QWidget(parent) {
    resize(kWidth, kHeight);
    setObjectName(QStringLiteral("mindView"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#mindView { background: rgb(30,30,34); }"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 14, 16, 14);

    auto* header = new QHBoxLayout;
    m_title = new QLabel;
    m_title->setStyleSheet(QStringLiteral("QLabel { color: white; font-weight: 600; font-size: 15px; }"));
    m_model = new QLabel;
    m_model->setStyleSheet(QStringLiteral("QLabel { color: rgba(255,255,255,0.55); }"));
    header->addWidget(m_title);
    header->addStretch();
    header->addWidget(m_model);
    column->addLayout(header);

    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    auto* list = new QWidget;
    m_items = new QVBoxLayout(list);
    m_items->setContentsMargins(0, 8, 0, 8);
    m_items->setSpacing(8);
    scroll->setWidget(list);
    column->addWidget(scroll, 1);

    auto* composer = new QHBoxLayout;
    m_composer = new QLineEdit;
    m_composer->setStyleSheet(QStringLiteral("QLineEdit { color: white; background: rgba(255,255,255,0.08); "
                                             "border: none; border-radius: 8px; padding: 8px; }"));
    m_send = new QPushButton(QStringLiteral("↑"));
    m_stop = new QPushButton;
    composer->addWidget(m_composer, 1);
    composer->addWidget(m_send);
    composer->addWidget(m_stop);
    column->addLayout(composer);

    connect(m_composer, &QLineEdit::returnPressed, this, [this] { send(); });
    connect(m_send, &QPushButton::clicked, this, [this] { send(); });
    connect(m_stop, &QPushButton::clicked, this, [this] {
        if (onStop)
            onStop();
    });
    show(MindConversation{}, MindHost::Phase{}, false);
}

void MindView::send() {
    const std::string text = m_composer->text().toStdString();
    if (text.find_first_not_of(" \t\r\n") == std::string::npos || !onSend)
        return;
    onSend(text);
}

void MindView::show(const MindConversation& conversation, const MindHost::Phase& phase, bool running) {
    m_title->setText(qs(MindPhrases::title.text()));
    using PhaseKind = MindHost::Phase::Kind;
    QString model;
    if (phase.kind == PhaseKind::starting)
        model = qs(MindPhrases::starting.text());
    else if (phase.kind == PhaseKind::failed)
        model = qs(phase.text);
    else if (const auto& route = conversation.route())
        model = qs(route->title) + QStringLiteral(" · ") +
                qs(route->local ? MindPhrases::onThisMac.text() : MindPhrases::cloud.text());
    else if (running)
        model = qs(MindPhrases::thinking.text());
    m_model->setText(model);

    while (auto* child = m_items->takeAt(0)) {
        // At once: a late deletion would leave the old items drawn under the new ones.
        delete child->widget();
        delete child;
    }
    if (conversation.items().empty()) {
        auto* hello = new QLabel(qs(MindPhrases::hello.text()));
        hello->setObjectName(QStringLiteral("item"));
        hello->setAlignment(Qt::AlignCenter);
        hello->setStyleSheet(QStringLiteral("QLabel { color: white; font-size: 20px; font-weight: 600; }"));
        auto* detail = new QLabel(qs(MindPhrases::helloDetail.text()));
        detail->setObjectName(QStringLiteral("item"));
        detail->setAlignment(Qt::AlignCenter);
        detail->setWordWrap(true);
        detail->setStyleSheet(QStringLiteral("QLabel { color: rgba(255,255,255,0.6); }"));
        m_items->addStretch();
        m_items->addWidget(hello);
        m_items->addWidget(detail);
        m_items->addStretch();
    } else {
        for (const auto& item : conversation.items()) {
            if (item.kind == Kind::consent)
                m_items->addWidget(new ConsentCard(item, onDecide));
            else
                m_items->addWidget(itemLabel(item));
        }
        m_items->addStretch();
    }
    m_composer->setPlaceholderText(qs(MindPhrases::placeholder.text()));
    m_composer->setEnabled(!running);
    m_send->setVisible(!running);
    m_stop->setText(qs(MindPhrases::stop.text()));
    m_stop->setVisible(running);
}

ConsentCard* MindView::waitingCard() const {
    for (int i = m_items->count() - 1; i >= 0; --i)
        if (auto* card = dynamic_cast<ConsentCard*>(m_items->itemAt(i)->widget()); card && card->allowButton())
            return card;
    return nullptr;
}

QStringList MindView::texts() const {
    QStringList texts;
    for (int i = 0; i < m_items->count(); ++i)
        if (auto* label = qobject_cast<QLabel*>(m_items->itemAt(i)->widget()))
            texts << label->text();
    return texts;
}

void MindView::keyPressEvent(QKeyEvent* event) {
    const bool control = event->modifiers() & Qt::ControlModifier;
    if (event->key() == Qt::Key_Escape) {
        if (onEscape)
            onEscape();
    } else if (control && event->key() == Qt::Key_N) {
        if (onNewChat)
            onNewChat();
    } else if (control && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        // While a question waits, Ctrl+Return is its Allow (nothing can be sent then anyway).
        if (ConsentCard* card = waitingCard())
            card->allowButton()->click();
        else
            send();
    } else {
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

// --- the window

MindPanel::MindPanel(RunLoop& loop, MindHost& host) : m_loop(loop), m_host(host) {
    m_panel = std::make_unique<OverlayPanel>(QSize(MindView::kWidth, MindView::kHeight), true);
    m_view = new MindView;
    Glass::clear(m_view, m_view->size())->setParent(m_panel.get());
    m_view->onSend = [this](const std::string& text) {
        if (m_host.ask(text))
            m_view->composer()->clear();
    };
    m_view->onStop = [this] { m_host.cancelRequest(); };
    m_view->onNewChat = [this] { m_host.newSession(); };
    m_view->onDecide = [this](const std::string& id, ostrel::ConfirmationDecision decision) {
        m_host.decide(id, decision);
    };
    m_view->onEscape = [this] {
        if (m_host.busy())
            m_host.cancelRequest();
        else
            close();
    };
    m_observer = m_host.observe([this] { refresh(); });
    refresh();
}

MindPanel::~MindPanel() { m_host.unobserve(m_observer); }

void MindPanel::refresh() { m_view->show(m_host.conversation(), m_host.phase(), m_host.busy()); }

bool MindPanel::isOpen() const { return m_panel->isVisible(); }

void MindPanel::open() {
    if (isOpen())
        return;
    if (m_host.phase().kind == MindHost::Phase::Kind::ready)
        m_host.syncLocalModels();
    else
        m_host.start();
    refresh();
    Glass::fadeIn(m_loop, *m_panel, Glass::spotlightFrame(QSize(MindView::kWidth, MindView::kHeight)), Glass::kLift,
                  true);
    m_view->composer()->setFocus();
}

void MindPanel::close() {
    if (!isOpen())
        return;
    Glass::fadeOut(m_loop, *m_panel);
    // Questions still waiting go to the island now that nobody sees their cards.
    m_host.panelClosed();
}

void MindPanel::toggle() {
    if (isOpen())
        close();
    else
        open();
}

MindPanel* MindPanel::shared() { return g_shared; }

bool MindPanel::dump(const std::filesystem::path& folder) {
    MindView view;
    bool ok = true;
    auto write = [&](const char* name) {
        view.ensurePolished();
        view.adjustSize();
        view.resize(MindView::kWidth, MindView::kHeight);
        const auto path = folder / name;
        if (!view.grab().save(QString::fromStdString(path.string()))) {
            std::fprintf(stderr, "PELMORA: cannot write the assistant's picture %s\n", path.c_str());
            ok = false;
        }
    };
    MindHost::Phase ready{MindHost::Phase::Kind::ready, {}};
    view.show(MindConversation{}, ready, false);
    write("assistant-empty.png");

    MindConversation conversation;
    conversation.begin(ostrel::MindRequest("How much room is left on the disk?", ostrel::MindRequest::Mode::assist,
                                           {}, std::nullopt, ostrel::ToolFilter::all(), std::nullopt, true,
                                           std::nullopt, std::nullopt, std::nullopt, "1"));
    conversation.apply({ostrel::MindEvent::Routed{"local:qwen", "Qwen 3", true, {}}});
    ostrel::ToolCall call;
    call.id = "2";
    call.tool = ostrel::ToolName("mac.health");
    conversation.apply({ostrel::MindEvent::ToolStarted{call, "Check this Mac"}});
    conversation.apply({ostrel::MindEvent::ToolFinished{call, std::nullopt}});
    conversation.apply({ostrel::MindEvent::Text{"The startup disk has 112 GB free of 494 GB."}});
    ostrel::ConfirmationRequest question;
    question.id = "3";
    question.taskID = "1";
    question.title = "Move files";
    question.items = {{ostrel::ToolName("files.move"), "Move files", ostrel::Risk::reversible,
                       ostrel::ToolPreview{"Moves 2 files to Archive",
                                           {{ostrel::Change::Kind::move, "/home/me/Downloads/report.pdf",
                                             std::string("/home/me/Archive/report.pdf")},
                                            {ostrel::Change::Kind::move, "/home/me/Downloads/photo.jpg",
                                             std::string("/home/me/Archive/photo.jpg")}},
                                           0,
                                           {}}}};
    conversation.confirm(question);
    conversation.end();
    view.show(conversation, ready, false);
    write("assistant-conversation.png");
    return ok;
}

void MindPanel::install() {
    // The pictures need no host: the dump may run before any feature starts.
    PanelDumps::add("assistant", [](const std::filesystem::path& folder) { return MindPanel::dump(folder); });
    Suite::installFeature([](Suite& suite) -> std::shared_ptr<void> {
        MindHost* host = MindHost::shared();
        if (!host || !suite.app() || suite.app()->preview())
            return nullptr;
        struct Installed {
            std::unique_ptr<MindPanel> panel;
            ~Installed() {
                HotKeyCenter::shared().unregister("mind.panel");
                g_shared = nullptr;
            }
        };
        auto installed = std::make_shared<Installed>();
        installed->panel = std::make_unique<MindPanel>(suite.loop(), *host);
        g_shared = installed->panel.get();
        // Ctrl+Alt+H ("H" is key 4); a refused shortcut leaves the window to the catalogue.
        if (!HotKeyCenter::shared().registerHotKey("mind.panel", KeyCombo::control(4), [] {
                if (g_shared)
                    g_shared->toggle();
            }))
            std::fprintf(stderr, "PELMORA: the assistant's shortcut Ctrl+Alt+H is taken\n");
        return installed;
    });
}

} // namespace pelmora
