// SPDX-License-Identifier: MIT
#include "assistant/MindPanel.h"

#include "host/AfterFirstTurn.h"

#include "island/BrowserPages.h"

#include "actions/SelectionReader.h"
#include "actions/WebPage.h"
#include "platform/InputTap.h"
#include "assistant/ConsentCard.h"
#include "assistant/LocalModels.h"
#include "assistant/MindCard.h"
#include "assistant/MindRender.h"
#include "assistant/MindMarkdown.h"
#include "assistant/MindPhrases.h"
#include "photos/PhotoGrid.h"
#include "photos/PhotoPhrases.h"
#include "host/LinkOpener.h"
#include "platform/kit/KitFont.h"
#include "platform/kit/Palette.h"
#include "platform/kit/PillButton.h"
#include "platform/kit/QtText.h"
#include "platform/kit/Symbols.h"
#include "platform/HotKeyCenter.h"
#include "platform/kit/Overlay.h"
#include "island/ClipboardFeed.h"
#include "actions/AIService.h"
#include "island/FeatureHub.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QTextDocumentFragment>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

#include <cstdio>
#include <future>
#include <thread>

namespace pelmora {

namespace {

using Kind = MindConversation::Item::Kind;
using Status = MindConversation::Item::Status;
using PhaseKind = MindHost::Phase::Kind;
using Locality = ostrel::ModelProfile::Locality;

MindPanel* g_sharedPanel = nullptr;


QString css(const QColor& color) { return color.name(QColor::HexArgb); }

QLabel* textLabel(const QString& text, const QFont& font, const QColor& color, bool wrap = true) {
    auto* label = new QLabel(text);
    // Plain text: requests and notes are never read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setWordWrap(wrap);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    label->setObjectName(QStringLiteral("item"));
    return label;
}

// The mark before a tool step or plan: running, done, failed or declined.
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

QColor stepColor(const MindConversation::Item& item) {
    switch (item.status) {
    case Status::failed: return Palette::danger();
    case Status::declined: return Palette::secondary();
    case Status::running:
    case Status::done: break;
    }
    return Palette::ink();
}

// A step's or plan's title with the lines under it (its summary or failure, a plan's steps).
QWidget* stepView(const MindConversation::Item& item, const QStringList& lines) {
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    column->addWidget(textLabel(mark(item) + qs(item.text), KitFont::system(12.5, KitFont::Medium), stepColor(item)));
    for (const QString& line : lines) {
        auto* label = textLabel(line, KitFont::system(11.5), Palette::secondary());
        label->setContentsMargins(16, 0, 0, 0);
        column->addWidget(label);
    }
    return box;
}

const char* chipSymbol(ostrel::Attachment::Kind kind) {
    switch (kind) {
    case ostrel::Attachment::Kind::text: return "text.quote";
    case ostrel::Attachment::Kind::page: return "globe";
    case ostrel::Attachment::Kind::clipboard: return "clipboard";
    case ostrel::Attachment::Kind::image: return "photo";
    case ostrel::Attachment::Kind::file: return "doc.on.doc";
    }
    return "doc.on.doc";
}

QIcon symbolIcon(const char* symbol, double size, const QColor& color) {
    return QIcon(QPixmap::fromImage(Symbols::image(symbol, size, color, 2.0)));
}

} // namespace


MindView::MindView(QWidget* parent) : QWidget(parent) {
    resize(kWidth, kHeight);
    setObjectName(QStringLiteral("mindView"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* headerBox = new QWidget;
    headerBox->setFixedHeight(58);
    auto* header = new QHBoxLayout(headerBox);
    header->setContentsMargins(18, 0, 18, 0);
    header->setSpacing(10);
    auto* sparkles = new QLabel;
    sparkles->setPixmap(QPixmap::fromImage(Symbols::image("sparkles", 15, Palette::accent(), 2.0))
                            .scaled(15, 15, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    header->addWidget(sparkles);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(1);
    m_title = textLabel({}, KitFont::system(14, KitFont::Semibold), Palette::ink(), false);
    m_title->setObjectName(QStringLiteral("title"));
    m_model = textLabel({}, KitFont::system(11), Palette::secondary(), false);
    m_model->setObjectName(QStringLiteral("model"));
    // Centred as a pair, so the model line sits under the title rather than at the bottom.
    titles->addStretch(1);
    titles->addWidget(m_title);
    titles->addWidget(m_model);
    titles->addStretch(1);
    header->addLayout(titles, 1);
    auto headerButton = [this](const char* name, const char* symbol, std::function<void()> MindView::*action) {
        auto* button = new QPushButton;
        button->setObjectName(QString::fromLatin1(name));
        button->setFlat(true);
        button->setIcon(symbolIcon(symbol, 15, Palette::secondary()));
        button->setIconSize(QSize(15, 15));
        button->setFixedSize(24, 24);
        button->setCursor(Qt::PointingHandCursor);
        button->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
        connect(button, &QPushButton::clicked, this, [this, action] {
            if (this->*action)
                (this->*action)();
        });
        return button;
    };
    m_undo = headerButton("undo", "arrow.uturn.backward", &MindView::onUndo);
    m_newChat = headerButton("newChat", "square.and.pencil", &MindView::onNewChat);
    header->addWidget(m_undo);
    header->addWidget(m_newChat);
    column->addWidget(headerBox);
    auto hairline = [] {
        auto* line = new QWidget;
        line->setFixedHeight(1);
        line->setAutoFillBackground(true);
        QPalette palette = line->palette();
        palette.setColor(QPalette::Window, Palette::hairline());
        line->setPalette(palette);
        return line;
    };
    column->addWidget(hairline());

    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("messages"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    auto* list = new QWidget;
    m_items = new QVBoxLayout(list);
    m_items->setContentsMargins(16, 16, 16, 16);
    m_items->setSpacing(10);
    scroll->setWidget(list);
    column->addWidget(scroll, 1);
    m_scroll = scroll;
    QScrollBar* bar = scroll->verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, [this, bar](int value) { m_followNewest = value >= bar->maximum(); });
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int maximum) {
        if (m_followNewest)
            bar->setValue(maximum);
    });
    column->addWidget(hairline());

    auto* composerBox = new QWidget;
    auto* composerColumn = new QVBoxLayout(composerBox);
    composerColumn->setContentsMargins(14, 10, 14, 10);
    composerColumn->setSpacing(8);
    m_chips = new QWidget;
    m_chipRow = new QHBoxLayout(m_chips);
    m_chipRow->setContentsMargins(0, 0, 0, 0);
    m_chipRow->setSpacing(6);
    composerColumn->addWidget(m_chips);
    auto* input = new QHBoxLayout;
    input->setSpacing(10);
    m_composer = new QLineEdit;
    m_composer->setFont(KitFont::system(14));
    m_composer->setFrame(false);
    m_composer->setStyleSheet(QStringLiteral("QLineEdit { color: %1; background: transparent; border: none; }")
                                  .arg(css(Palette::ink())));
    m_send = new QPushButton;
    m_send->setObjectName(QStringLiteral("send"));
    m_send->setFlat(true);
    m_send->setIconSize(QSize(22, 22));
    m_send->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
    m_stop = new QPushButton;
    m_stop->setObjectName(QStringLiteral("stop"));
    m_stop->setFlat(true);
    m_stop->setIcon(symbolIcon("stop.circle.fill", 22, Palette::secondary()));
    m_stop->setIconSize(QSize(22, 22));
    m_stop->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
    input->addWidget(m_composer, 1);
    input->addWidget(m_send);
    input->addWidget(m_stop);
    composerColumn->addLayout(input);
    column->addWidget(composerBox);

    connect(m_composer, &QLineEdit::returnPressed, this, [this] { send(); });
    connect(m_composer, &QLineEdit::textChanged, this, [this](const QString& text) {
        const bool empty = text.trimmed().isEmpty();
        m_send->setIcon(symbolIcon("arrow.up.circle.fill", 22, empty ? Palette::tertiary() : Palette::accent()));
        m_send->setEnabled(!empty && m_composer->isEnabled());
    });
    connect(m_send, &QPushButton::clicked, this, [this] { send(); });
    connect(m_stop, &QPushButton::clicked, this, [this] {
        if (onStop)
            onStop();
    });
}

void MindView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgbF(0.11f, 0.105f, 0.1f));
    painter.drawRoundedRect(QRectF(rect()), 26, 26);
}

void MindView::send() {
    // Spaces and tabs alone send nothing; the host trims the rest.
    const std::string text = m_composer->text().toStdString();
    if (text.find_first_not_of(" \t") == std::string::npos || !onSend)
        return;
    onSend(text);
}

QWidget* MindView::itemView(const MindConversation::Item& item) {
    switch (item.kind) {
    case Kind::request: {
        auto* box = new QWidget;
        auto* row = new QHBoxLayout(box);
        row->setContentsMargins(0, 0, 0, 0);
        row->addSpacing(60);
        row->addStretch(1);
        auto* bubble = textLabel(qs(item.text), KitFont::system(13.5), Palette::ink());
        bubble->setTextInteractionFlags(Qt::TextSelectableByMouse);
        bubble->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: 14px; padding: 8px 12px; }")
                                  .arg(css(Palette::withOpacity(Palette::accent(), 0.16))));
        row->addWidget(bubble);
        return box;
    }
    case Kind::answer: {
        auto* label = new QLabel;
        label->setObjectName(QStringLiteral("item"));
        label->setTextFormat(Qt::RichText);
        label->setText(qs(MindMarkdown::html(item.text)));
        label->setFont(KitFont::system(13.5));
        label->setWordWrap(true);
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, Palette::ink());
        palette.setColor(QPalette::Link, Palette::accent());
        label->setPalette(palette);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
        label->setOpenExternalLinks(false);
        connect(label, &QLabel::linkActivated, this, [this](const QString& link) {
            const std::string url = link.toStdString();
            if (MindMarkdown::opensLink(url) && onLink)
                onLink(url);
        });
        return label;
    }
    case Kind::step: return stepView(item, item.detail ? QStringList{qs(*item.detail)} : QStringList{});
    case Kind::plan: {
        QStringList steps;
        for (const auto& step : item.steps)
            steps << QStringLiteral("• ") + qs(step);
        return stepView(item, steps);
    }
    case Kind::consent: return new ConsentCard(item, onDecide);
    case Kind::photos: return new PhotoGrid(item.photos, m_photoActions);
    case Kind::note: return textLabel(qs(item.text), KitFont::system(12), Palette::secondary());
    case Kind::failure:
        return textLabel(QStringLiteral("⚠ ") + qs(item.text), KitFont::system(12), Palette::warning());
    }
    return textLabel(qs(item.text), KitFont::system(12), Palette::secondary());
}

QWidget* MindView::emptyState(const MindConversation& conversation, const MindHost& host) {
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);
    column->addStretch(1);
    auto* sparkles = new QLabel;
    sparkles->setPixmap(QPixmap::fromImage(Symbols::image("sparkles", 30, Palette::accent(), 2.0))
                            .scaled(30, 30, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    sparkles->setAlignment(Qt::AlignCenter);
    column->addWidget(sparkles);
    auto* hello = textLabel(qs(MindPhrases::hello.text()), KitFont::system(15, KitFont::Semibold), Palette::ink());
    hello->setAlignment(Qt::AlignCenter);
    column->addWidget(hello);
    auto* detail = textLabel(qs(MindPhrases::helloDetail.text()), KitFont::system(12.5), Palette::secondary());
    detail->setAlignment(Qt::AlignCenter);
    // A fixed width, so the wrapped lines get the height they need.
    detail->setFixedWidth(400);
    detail->setMinimumHeight(detail->heightForWidth(400));
    column->addWidget(detail, 0, Qt::AlignHCenter);

    const bool ready = host.phase().kind == PhaseKind::ready;
    if (ready && host.models().empty()) {
        auto* notice = new QWidget;
        notice->setObjectName(QStringLiteral("modelSetup"));
        notice->setAttribute(Qt::WA_StyledBackground);
        notice->setStyleSheet(QStringLiteral("#modelSetup { background: %1; border-radius: 14px; }")
                                  .arg(css(Palette::white(0.05))));
        auto* lines = new QVBoxLayout(notice);
        lines->setContentsMargins(12, 12, 12, 12);
        lines->setSpacing(6);
        auto* title = textLabel(qs(MindPhrases::noModel.text()), KitFont::system(12.5, KitFont::Semibold),
                                Palette::warning());
        title->setAlignment(Qt::AlignCenter);
        lines->addWidget(title);
        auto* hint = textLabel(qs(LocalModels::serverInstalled() ? MindPhrases::noModelDetail.text()
                                                                 : MindPhrases::installLlama.text()),
                               KitFont::system(11.5), Palette::secondary());
        hint->setAlignment(Qt::AlignCenter);
        hint->setFixedWidth(400);
        hint->setMinimumHeight(hint->heightForWidth(400));
        lines->addWidget(hint);
        // A key for a cloud model is set in the settings' AI card; the panel takes the way there.
        FeatureHub* hub = FeatureHub::shared();
        if (hub && hub->openAISettings) {
            auto* open = new PillButton(std::string(AIPhrases::openSettings.text()), [] {
                if (FeatureHub* now = FeatureHub::shared(); now && now->openAISettings)
                    now->openAISettings();
            }, std::string("key.fill"));
            open->setObjectName(QStringLiteral("openAISettings"));
            lines->addWidget(open, 0, Qt::AlignHCenter);
        }
        column->addWidget(notice, 0, Qt::AlignHCenter);
    }

    const bool summarize = std::any_of(conversation.attachments.begin(), conversation.attachments.end(),
                                       [](const ostrel::Attachment& a) {
                                           return a.kind == ostrel::Attachment::Kind::text ||
                                                  a.kind == ostrel::Attachment::Kind::page;
                                       });
    struct Entry {
        Quick quick;
        const char* symbol;
        Phrase title;
    };
    std::vector<Entry> entries = {{Quick::checkMac, "stethoscope", MindPhrases::checkMac},
                                  {Quick::photo, "photo.on.rectangle.angled", PhotoPhrases::quick},
                                  {Quick::sortDownloads, "folder.badge.gearshape", MindPhrases::sortDownloads}};
    if (summarize)
        entries.push_back({Quick::summarize, "text.append", MindPhrases::summarize});
    entries.push_back({Quick::undo, "arrow.uturn.backward", MindPhrases::undo});
    // Two columns of 420 points together, wider where a title needs it (Ukrainian runs long), so
    // each title shows whole.
    constexpr int kPadding = 12, kIcon = 13, kIconGap = 4, kGap = 8;
    const QFont quickFont = KitFont::system(12.5, KitFont::Medium);
    int widest = 0;
    for (const Entry& entry : entries)
        widest = std::max(widest, QFontMetrics(quickFont).horizontalAdvance(qs(entry.title.text())));
    const int gridWidth = std::clamp(2 * (widest + kIcon + kIconGap + 2 * kPadding + 2) + kGap, 420, kWidth - 2 * 24);
    auto* gridBox = new QWidget;
    gridBox->setMaximumWidth(gridWidth);
    auto* grid = new QGridLayout(gridBox);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(kGap);
    m_quicks.clear();
    int n = 0;
    for (const Entry& entry : entries) {
        auto* button = new QPushButton(qs(entry.title.text()));
        button->setObjectName(QStringLiteral("quick:%1").arg(n));
        button->setIcon(symbolIcon(entry.symbol, 13, Palette::accent()));
        button->setIconSize(QSize(13, 13));
        button->setFont(quickFont);
        button->setFixedHeight(38);
        button->setMinimumWidth(10);
        button->setEnabled(ready);
        button->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 0 %3px; color: %1; "
                                             "background: %2; border: none; border-radius: 12px; }")
                                  .arg(css(Palette::ink()), css(Palette::white(0.06)))
                                  .arg(kPadding));
        const Quick quick = entry.quick;
        connect(button, &QPushButton::clicked, this, [this, quick] {
            if (onQuick)
                onQuick(quick);
        });
        grid->addWidget(button, n / 2, n % 2);
        m_quicks.emplace_back(quick, ready);
        ++n;
    }
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    column->addWidget(gridBox, 0, Qt::AlignHCenter);
    gridBox->setMinimumWidth(gridWidth);
    column->addStretch(1);
    return box;
}

void MindView::show(const MindConversation& conversation, const MindHost& host, bool pageButton) {
    m_title->setText(qs(MindPhrases::title.text()));
    const auto& phase = host.phase();
    QString model;
    QString help;
    if (const auto& route = conversation.route()) {
        // Where, then which, as the line says before a request.
        model = qs(route->local ? MindPhrases::onThisMac.text() : MindPhrases::cloud.text()) + QStringLiteral(" · ") +
                qs(route->title);
        // Why the router chose it, one reason a line.
        for (const auto& reason : route->reasons)
            help += (help.isEmpty() ? QString() : QStringLiteral("\n")) + qs(reason);
    } else if (phase.kind == PhaseKind::off || phase.kind == PhaseKind::starting) {
        model = qs(MindPhrases::starting.text());
    } else if (phase.kind == PhaseKind::failed) {
        model = qs(phase.text);
    } else {
        // Which model a request would get: the first local one, else the first of all.
        const auto& models = host.models();
        auto local = std::find_if(models.begin(), models.end(),
                                  [](const ostrel::ModelProfile& p) { return p.locality == Locality::local; });
        if (host.mode() != ostrel::RouterPolicy::Mode::bestQuality && local != models.end())
            model = qs(MindPhrases::onThisMac.text()) + QStringLiteral(" · ") + qs(local->title);
        else if (!models.empty())
            model = qs(models.front().locality == Locality::local ? MindPhrases::onThisMac.text()
                                                                   : MindPhrases::cloud.text()) +
                    QStringLiteral(" · ") + qs(models.front().title);
        else
            model = qs(MindPhrases::noModel.text());
    }
    m_model->setText(elideText(model, m_model->font(), kWidth - 120));
    m_model->setToolTip(help);

    m_quicks.clear();
    if (conversation.items().size() > m_shownItems)
        m_followNewest = true;
    m_shownItems = conversation.items().size();
    showItems(conversation, host);

    while (auto* child = m_chipRow->takeAt(0)) {
        delete child->widget();
        delete child;
    }
    m_chipTitles.clear();
    bool hasPage = false;
    for (std::size_t i = 0; i < conversation.attachments.size(); ++i) {
        const auto& attachment = conversation.attachments[i];
        hasPage = hasPage || attachment.kind == ostrel::Attachment::Kind::page;
        auto* chip = new QWidget;
        chip->setObjectName(QStringLiteral("chipBox"));
        chip->setAttribute(Qt::WA_StyledBackground);
        chip->setFixedHeight(24);
        chip->setStyleSheet(QStringLiteral("#chipBox { background: %1; border-radius: 12px; }")
                                .arg(css(Palette::withOpacity(Palette::accent(), 0.16))));
        auto* row = new QHBoxLayout(chip);
        row->setContentsMargins(10, 0, 10, 0);
        row->setSpacing(6);
        auto* icon = new QLabel;
        icon->setPixmap(QPixmap::fromImage(Symbols::image(chipSymbol(attachment.kind), 10.5, Palette::ink(), 2.0))
                            .scaled(11, 11, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        row->addWidget(icon);
        const QFont font = KitFont::system(11.5, KitFont::Medium);
        row->addWidget(textLabel(elideText(qs(attachment.title), font, 220), font, Palette::ink(), false));
        auto* remove = new QPushButton;
        remove->setObjectName(QStringLiteral("chip:%1").arg(i));
        remove->setFlat(true);
        remove->setIcon(symbolIcon("xmark", 9, Palette::ink()));
        remove->setIconSize(QSize(9, 9));
        remove->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
        connect(remove, &QPushButton::clicked, this, [this, i] {
            if (onRemoveAttachment)
                onRemoveAttachment(i);
        });
        row->addWidget(remove);
        m_chipRow->addWidget(chip);
        m_chipTitles << qs(attachment.title);
    }
    if (pageButton && !hasPage) {
        auto* page = new QPushButton(QStringLiteral("+ ") + qs(MindPhrases::thisPage.text()));
        page->setObjectName(QStringLiteral("page"));
        page->setFont(KitFont::system(11.5, KitFont::Medium));
        page->setFixedHeight(24);
        page->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: 1px solid %2; "
                                           "border-radius: 12px; padding: 0 10px; }")
                                .arg(css(Palette::secondary()), css(Palette::hairline())));
        connect(page, &QPushButton::clicked, this, [this] {
            if (onAttachPage)
                onAttachPage();
        });
        m_chipRow->addWidget(page);
    }
    m_chipRow->addStretch(1);
    m_chips->setVisible(!conversation.attachments.empty() || pageButton);

    const bool running = conversation.running().has_value();
    const bool ready = phase.kind == PhaseKind::ready;
    m_composer->setPlaceholderText(qs(MindPhrases::placeholder.text()));
    m_composer->setEnabled(ready);
    m_send->setVisible(!running);
    m_send->setToolTip({});
    const bool empty = m_composer->text().trimmed().isEmpty();
    m_send->setIcon(symbolIcon("arrow.up.circle.fill", 22, empty ? Palette::tertiary() : Palette::accent()));
    m_send->setEnabled(ready && !empty);
    m_stop->setToolTip(qs(MindPhrases::stop.text()));
    m_stop->setVisible(running);
    m_undo->setToolTip(qs(MindPhrases::undoLast.text()));
    m_newChat->setToolTip(qs(MindPhrases::newChat.text()));
    // A new chat would drop the items of the request still answering.
    m_newChat->setEnabled(!running);
}

void MindView::showItems(const MindConversation& conversation, const MindHost& host) {
    const auto& items = conversation.items();
    const auto drop = [this](int at) {
        QLayoutItem* child = m_items->takeAt(at);
        // At once: a late deletion would leave the old item drawn under the new one.
        delete child->widget();
        delete child;
    };
    // The empty state is drawn afresh each time (its quick requests follow the host); a chat
    // starts from an empty list with the stretch under its items.
    if (items.empty() || m_drawn.empty()) {
        while (m_items->count() > 0)
            drop(0);
        m_drawn.clear();
        if (items.empty()) {
            m_items->addWidget(emptyState(conversation, host), 1);
            return;
        }
        m_items->addStretch();
    }
    // Only what changed is drawn again: a view made anew shows only once the layout has run
    // again, so a chat rebuilt for each streamed word showed nothing at all in many frames. A
    // streamed answer's label takes the longer text in place.
    for (std::size_t i = 0; i < items.size(); ++i) {
        const auto& item = items[i];
        const int at = int(i);
        if (i < m_drawn.size() && m_drawn[i] == item)
            continue;
        if (i < m_drawn.size() && item.kind == Kind::answer && m_drawn[i].kind == Kind::answer &&
            m_drawn[i].id == item.id) {
            if (auto* label = qobject_cast<QLabel*>(m_items->itemAt(at)->widget())) {
                label->setText(qs(MindMarkdown::html(item.text)));
                m_drawn[i] = item;
                continue;
            }
        }
        if (i < m_drawn.size()) {
            drop(at);
            m_drawn[i] = item;
        } else {
            m_drawn.push_back(item);
        }
        m_items->insertWidget(at, itemView(item));
    }
    while (m_drawn.size() > items.size()) {
        drop(int(items.size()));
        m_drawn.pop_back();
    }
}

QString MindView::modelLine() const { return m_model->text(); }

std::vector<std::pair<MindView::Quick, bool>> MindView::quicks() const { return m_quicks; }

QStringList MindView::chips() const { return m_chipTitles; }

QWidget* MindView::control(const QString& name) const { return findChild<QWidget*>(name); }

ConsentCard* MindView::waitingCard() const {
    for (int i = m_items->count() - 1; i >= 0; --i)
        if (auto* card = dynamic_cast<ConsentCard*>(m_items->itemAt(i)->widget()); card && card->allowButton())
            return card;
    return nullptr;
}

QStringList MindView::texts() const {
    QStringList texts;
    const QWidget* list = m_items->parentWidget();
    for (QLabel* label : list->findChildren<QLabel*>())
        if (!label->text().isEmpty())
            texts << (label->textFormat() == Qt::RichText ? QTextDocumentFragment::fromHtml(label->text()).toPlainText()
                                                           : label->text());
    for (QPushButton* button : list->findChildren<QPushButton*>())
        texts << button->text();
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

MindPanel::MindPanel(RunLoop& loop, MindHost& host) : MindPanel(loop, host, Hooks()) {}

MindPanel::MindPanel(RunLoop& loop, MindHost& host, Hooks hooks)
    : m_loop(loop), m_host(host), m_hooks(std::move(hooks)) {
    m_panel = std::make_unique<OverlayPanel>(QSize(MindView::kWidth, MindView::kHeight), true);
    m_view = new MindView;
    m_view->setPhotoActions(std::make_shared<PhotoActions>(PhotoActions::desktop(loop)));
    Glass::clear(m_view, m_view->size())->setParent(m_panel.get());
    m_view->onSend = [this](const std::string& text) {
        if (m_host.ask(text))
            m_view->composer()->clear();
    };
    m_view->onStop = [this] { m_host.cancelRequest(); };
    m_view->onNewChat = [this] { m_host.newSession(); };
    m_view->onUndo = [this] { m_host.undoLast(); };
    m_view->onDecide = [this](const std::string& id, ostrel::ConfirmationDecision decision) {
        m_host.decide(id, decision);
    };
    m_view->onEscape = [this] {
        if (m_host.busy())
            m_host.cancelRequest();
        else
            close();
    };
    m_view->onQuick = [this](MindView::Quick quick) {
        using Quick = MindView::Quick;
        switch (quick) {
        case Quick::photo: m_view->composer()->setText(qs(PhotoPhrases::prompt.text())); break;
        case Quick::summarize: m_host.ask(std::string(MindPhrases::summarizePrompt.text())); break;
        case Quick::checkMac:
            m_host.perform(ostrel::ToolName("mac.health"), ostrel::JSONObject{},
                           std::string(MindPhrases::checkMac.text()), false, false);
            break;
        case Quick::sortDownloads:
            m_host.perform(ostrel::ToolName("files.sort_folder"),
                           ostrel::JSONObject{{"folder", "~/Downloads"},
                                              {"by", "type"},
                                              {"names", MindPhrases::folderNames()}},
                           std::string(MindPhrases::sortDownloads.text()), true, false);
            break;
        case Quick::undo: m_host.undoLast(); break;
        }
    };
    m_view->onRemoveAttachment = [this](std::size_t index) {
        auto& conversation = m_host.conversation();
        auto& attachments = conversation.attachments;
        if (index >= attachments.size())
            return;
        // Without the files' chip the files are no longer offered to the next request.
        if (attachments[index].kind == ostrel::Attachment::Kind::file)
            conversation.selectedFiles.clear();
        attachments.erase(attachments.begin() + std::ptrdiff_t(index));
        m_host.conversationChanged();
    };
    m_view->onLink = [](const std::string& url) { LinkOpener::open(url); };
    m_view->onAttachPage = [this] { attachPage(); };
    // Another application took the keyboard (a click elsewhere): the window goes, as it does on
    // Escape; a click in one of this program's own windows keeps it.
    m_panel->onResignKey = [this] {
        if (!QApplication::activeWindow())
            close();
    };
    m_observer = m_host.observe([this] { refresh(); });
    refresh();
}

MindPanel::~MindPanel() { m_host.unobserve(m_observer); }

void MindPanel::refresh() { m_view->show(m_host.conversation(), m_host, m_browser.has_value()); }

bool MindPanel::isOpen() const { return m_open; }

void MindPanel::open() {
    if (isOpen())
        return;
    if (m_host.engine())
        m_host.syncLocalModels();
    else
        m_host.start();
    // Read before the selection, so it names the application the person was in.
    m_browser = BrowserPage::supported(m_hooks.frontApplication ? m_hooks.frontApplication() : std::nullopt);
    if (!m_hooks.readSelection) {
        ActionContext nothing;
        nothing.fromClipboard = true;
        openWith(nothing);
        return;
    }
    std::weak_ptr<int> alive = m_alive;
    m_hooks.readSelection([this, alive](ActionContext context) {
        if (!alive.expired())
            openWith(context);
    });
}

void MindPanel::openWith(const ActionContext& context) {
    MindConversation& conversation = m_host.conversation();
    // A running request keeps what it was asked with.
    if (!conversation.running()) {
        conversation.attachments.clear();
        conversation.selectedFiles.clear();
        if (!context.fromClipboard) {
            if (context.text && context.text->find_first_not_of(" \t\r\n\v\f") != std::string::npos) {
                ostrel::Attachment text;
                text.kind = ostrel::Attachment::Kind::text;
                text.title = std::string(MindPhrases::selectedText.text());
                text.text = *context.text;
                conversation.attachments.push_back(std::move(text));
            }
            if (!context.files.empty()) {
                conversation.selectedFiles = context.files;
                std::string paths;
                for (const auto& file : context.files)
                    paths += (paths.empty() ? "" : "\n") + file.string();
                ostrel::Attachment files;
                files.kind = ostrel::Attachment::Kind::file;
                files.title = MindPhrases::files(std::int64_t(context.files.size()));
                files.text = std::move(paths);
                conversation.attachments.push_back(std::move(files));
            }
        }
        m_host.conversationChanged();
    }
    if (isOpen()) {
        refresh();
        return;
    }
    m_open = true;
    refresh();
    Glass::fadeIn(m_loop, *m_panel, Glass::spotlightFrame(QSize(MindView::kWidth, MindView::kHeight)), Glass::kLift,
                  true);
    m_view->composer()->setFocus();
}

void MindPanel::attachPage() {
    if (!m_browser)
        return;
    std::weak_ptr<int> alive = m_alive;
    RunLoop* loop = &m_loop;
    auto bridge = m_hooks.bridge;
    auto pageText = m_hooks.pageText;
    std::thread([alive, loop, bridge, pageText, browser = *m_browser, this] {
        const auto url = BrowserPage::currentURL(bridge, browser);
        if (!url) {
            loop->post([alive, this] {
                if (alive.expired())
                    return;
                m_host.conversation().note(std::string(MindPhrases::noPage.text()));
                m_host.conversationChanged();
            });
            return;
        }
        auto text = pageText ? pageText(*url) : WebPage::text(*url);
        loop->post([alive, this, url = *url, text = std::move(text)] {
            if (alive.expired())
                return;
            MindConversation& conversation = m_host.conversation();
            if (!text) {
                conversation.note(text.error().description());
            } else {
                auto& attachments = conversation.attachments;
                std::erase_if(attachments, [](const ostrel::Attachment& a) {
                    return a.kind == ostrel::Attachment::Kind::page;
                });
                ostrel::Attachment page;
                page.kind = ostrel::Attachment::Kind::page;
                page.title = BrowserPage::title(url);
                page.text = *text;
                page.url = ostrel::URL::parse(url);
                attachments.push_back(std::move(page));
            }
            m_host.conversationChanged();
        });
    }).detach();
}

void MindPanel::close() {
    if (!isOpen())
        return;
    m_open = false;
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

MindPanel* MindPanel::shared() { return g_sharedPanel; }

void MindPanel::applyAssistant(const SuiteSettings& settings, HotKeyCenter& keys, MindPanel* panel, MindHost* host) {
    if (settings.assistant.get() && settings.assistantHotkey.get()) {
        // A refused shortcut leaves no entry, so the next pass tries again.
        if (!keys.isRegistered("mind.panel"))
            (void)keys.registerHotKey("mind.panel", KeyCombo::control(4), [panel] {
                // The window outlives its key: it is removed before the window goes.
                if (panel)
                    panel->toggle();
            });
    } else {
        keys.unregister("mind.panel");
    }
    if (!settings.assistant.get()) {
        if (panel)
            panel->close();
        if (host)
            host->stop();
    }
}

void MindPanel::install() {
    FeatureHub::installFeature([](FeatureHub& suite) -> std::shared_ptr<void> {
        MindHost* host = MindHost::shared();
        if (!host || !suite.interactive())
            return nullptr;
        struct Installed {
            std::shared_ptr<int> present = std::make_shared<int>(0);
            std::unique_ptr<SelectionReader> reader;
            std::unique_ptr<MindPanel> panel;
            ~Installed() {
                HotKeyCenter::shared().unregister("mind.panel");
                g_sharedPanel = nullptr;
            }
        };
        auto installed = std::make_shared<Installed>();
        installed->reader = std::make_unique<SelectionReader>(suite.loop(), SelectionReader::desktop([&suite](bool paused) {
                                                                  if (ClipboardFeed* history = suite.clipboard())
                                                                      history->pauseRecording(paused);
                                                              }));
        Hooks hooks;
        hooks.readSelection = [reader = installed->reader.get()](std::function<void(ActionContext)> done) {
            reader->read(std::move(done));
        };
        hooks.frontApplication = [] { return BrowserPage::frontApplication(); };
        // Asked away from the main thread; the bridge's pages are read on it. A late answer,
        // or one after the assistant went, goes nowhere.
        std::weak_ptr<int> present = installed->present;
        hooks.bridge = [&loop = suite.loop(), &suite, present](const std::string& browser) -> std::optional<std::string> {
            auto answer = std::make_shared<std::promise<std::optional<std::string>>>();
            auto future = answer->get_future();
            loop.post([&suite, present, answer, browser] {
                const BrowserPages* pages = present.expired() ? nullptr : suite.browserPages();
                answer->set_value(pages ? pages->page(browser) : std::nullopt);
            });
            if (future.wait_for(std::chrono::seconds(2)) != std::future_status::ready)
                return std::nullopt;
            return future.get();
        };
        // Last of the apply pass: the shortcut follows the two switches, and the assistant
        // switched off closes its window and stops its engine. Its shortcut names the window,
        // so the step waits for the window to be made.
        std::weak_ptr<Installed> made = installed;
        suite.addApplyStep({"assistant", [host, made](const SuiteSettings& settings) {
                                const auto present = made.lock();
                                if (present && present->panel)
                                    MindPanel::applyAssistant(settings, HotKeyCenter::shared(), g_sharedPanel, host);
                            }});
        if (!after_first_turn::held()) {
            installed->panel = std::make_unique<MindPanel>(suite.loop(), *host, std::move(hooks));
            g_sharedPanel = installed->panel.get();
            return installed;
        }
        // The window is built with its views, which the start's first window does not need: it
        // comes once the loop turned, and the settings are applied to it then.
        after_first_turn::add([made, &suite, host, hooks = std::move(hooks)]() mutable {
            const auto present = made.lock();
            if (!present || present->panel)
                return;
            present->panel = std::make_unique<MindPanel>(suite.loop(), *host, std::move(hooks));
            g_sharedPanel = present->panel.get();
            MindPanel::applyAssistant(suite.settings, HotKeyCenter::shared(), g_sharedPanel, host);
        });
        return installed;
    });
}

} // namespace pelmora
