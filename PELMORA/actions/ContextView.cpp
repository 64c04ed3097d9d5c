// SPDX-License-Identifier: MIT
#include "actions/ContextView.h"

#include "actions/AIService.h"
#include "actions/ActionEngine.h"
#include "actions/ContextPanelPhrases.h"
#include "actions/ContextPhrases.h"

#include "host/ManualRunLoop.h"
#include "island/FileThumb.h"
#include "platform/kit/FloatingGlass.h"
#include "platform/kit/KeyCaps.h"
#include "platform/kit/KitFont.h"
#include "platform/kit/Palette.h"
#include "platform/kit/PictureFile.h"
#include "platform/kit/PillButton.h"
#include "platform/kit/QtText.h"
#include "platform/kit/Spinner.h"
#include "platform/kit/Symbols.h"
#include "spine/Phrases.h"
#include "spine/LanguageLocale.h"
#include "spine/Say.h"

#include <QCoreApplication>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace pelmora {

namespace {

constexpr int kPanelWidth = static_cast<int>(ContextActionsPanel::width);
constexpr int kPad = 18;
constexpr int kStageTop = ContextView::headerHeight + 1;
constexpr int kListTop = kStageTop + ContextView::filterHeight;
constexpr int kListBottom = kStageTop + ContextView::stageHeight;
constexpr int kRowInset = 8;
constexpr int kButtonGap = 8;
// Beside a message that scrolls, room for the thin scroll bar.
constexpr int kMessageScrollRoom = 10;

int contextGraphemes(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

// Up to maxLines lines of text wrapped at width; the last one shown ends in an ellipsis when
// text remains. Lines never break inside a glyph.
QStringList contextWrapped(const QString& text, const QFont& font, double width, int maxLines) {
    QStringList lines;
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        if (static_cast<int>(lines.size()) == maxLines - 1) {
            lines << elideText(text.mid(line.textStart()).simplified(), font, width);
            break;
        }
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

// What the header says the selection is, and a glimpse of it.
struct ContextKind {
    std::string line;
    std::string glimpse;
    std::string symbol; // the tile when no picture stands for it
    bool thumb = false;
    bool image = false;
};

ContextKind contextKindOf(const ActionContext& context) {
    const auto primary = context.primary();
    auto names = [&context] {
        if (!context.files.empty()) {
            std::string joined;
            for (const auto& file : context.files)
                joined += (joined.empty() ? "" : ", ") + file.filename().string();
            return joined;
        }
        return context.fromClipboard ? std::string(ContextPanelPhrases::fromClipboard.text()) : std::string();
    };
    const auto count = static_cast<long long>(context.files.size());
    switch (primary) {
    case ActionInput::image:
        if (context.image) {
            const QImage& image = *context.image;
            const double ratio = image.devicePixelRatio() > 0 ? image.devicePixelRatio() : 1.0;
            const auto w = static_cast<long long>(std::trunc(image.width() / ratio));
            const auto h = static_cast<long long>(std::trunc(image.height() / ratio));
            return {std::string(ContextPanelPhrases::image.text()) + " · " + std::to_string(w) + "×" + std::to_string(h),
                    names(), "doc", false, true};
        }
        return {count > 1 ? ContextPanelPhrases::images(count) : std::string(ContextPanelPhrases::image.text()), names(),
                "doc", !context.files.empty(), false};
    case ActionInput::folder:
    case ActionInput::file: {
        const Phrase& one = primary == ActionInput::folder ? ContextPanelPhrases::folder : ContextPanelPhrases::file;
        return {count > 1 ? ContextPanelPhrases::files(count) : std::string(one.text()), names(), "doc",
                !context.files.empty(), false};
    }
    case ActionInput::url: {
        const QUrl url(qs(*context.url));
        return {std::string(ContextPanelPhrases::link.text()) + " · " + url.host().toStdString(), *context.url, "link"};
    }
    case ActionInput::text: {
        const QString text = qs(*context.text);
        QString glimpse = text;
        glimpse.replace(QLatin1Char('\n'), QLatin1Char(' '));
        qsizetype start = 0, end = glimpse.size();
        auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
        while (start < end && blank(glimpse.at(start)))
            ++start;
        while (end > start && blank(glimpse.at(end - 1)))
            --end;
        return {ContextPanelPhrases::textKind(Say::number(contextGraphemes(text))), glimpse.mid(start, end - start).toStdString(),
                "text.alignleft"};
    }
    case ActionInput::none:
        break;
    }
    return {std::string(ContextPanelPhrases::nothing.text()), std::string(ContextPanelPhrases::nothingDetail.text()),
            "hand.point.up.left"};
}

void contextHairline(QPainter& painter, int y, int width) { painter.fillRect(QRect(0, y, width, 1), Palette::hairline()); }

// An action's symbol tile of side size.
void paintActionGlyph(QPainter& painter, const ActionDefinition& action, QPointF topLeft, double size) {
    QPainterPath tile;
    tile.addRoundedRect(QRectF(topLeft, QSizeF(size, size)), size * 0.28, size * 0.28);
    painter.fillPath(tile, Palette::withOpacity(action.tint, 0.15));
    Symbols::paint(painter, action.symbol, QPointF(topLeft.x() + size / 2, topLeft.y() + size / 2), size * 0.48, action.tint);
}

const ActionDefinition* contextStageAction(const ContextModel::Stage& stage) {
    return std::visit(
        [](const auto& s) -> const ActionDefinition* {
            if constexpr (std::is_same_v<std::decay_t<decltype(s)>, ContextModel::List>)
                return nullptr;
            else
                return &s.action;
        },
        stage);
}

const QFont& contextTitleFont() {
    static const QFont font = KitFont::system(15, KitFont::Semibold);
    return font;
}

// The title of the prompt and outcome wraps over as many lines as it needs.
int contextTitleTextWidth(bool busy) { return kPanelWidth - 2 * kPad - 30 - 10 - (busy ? 13 + 10 : 0); }

int contextTitleHeight(const ActionDefinition& action, bool busy) {
    const QFontMetrics metrics(contextTitleFont());
    const QRect bounds = metrics.boundingRect(QRect(0, 0, contextTitleTextWidth(busy), 10000),
                                              Qt::TextWordWrap | Qt::TextWrapAnywhere, qs(action.title.text()));
    return std::max(30, bounds.height());
}

// A text box that keeps its own scroll position and the keyboard on the panel.
QPlainTextEdit* contextTextBox(QWidget* parent) {
    auto* box = new QPlainTextEdit(parent);
    box->setReadOnly(true);
    box->setFrameShape(QFrame::NoFrame);
    box->setFocusPolicy(Qt::NoFocus);
    box->setTextInteractionFlags(Qt::TextSelectableByMouse);
    box->setFont(KitFont::system(13.5));
    box->setAttribute(Qt::WA_TranslucentBackground);
    box->viewport()->setAutoFillBackground(false);
    box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    box->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    box->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    QPalette palette = box->palette();
    palette.setColor(QPalette::Text, Palette::ink());
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Window, Qt::transparent);
    box->setPalette(palette);
    box->document()->setDocumentMargin(12);
    return box;
}

QLabel* contextLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

QScrollArea* contextScroll(QWidget* content, QWidget* parent) {
    auto* scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    scroll->setAttribute(Qt::WA_TranslucentBackground);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setWidget(content);
    // Setting the widget turns its background on; the glass must show through.
    content->setAutoFillBackground(false);
    return scroll;
}

} // namespace

ContextView::ContextView(ContextActionsPanel& panel, RunLoop& loop, QWidget* parent)
    : QWidget(parent), m_panel(panel), m_loop(loop) {
    setFixedSize(kPanelWidth, static_cast<int>(ContextActionsPanel::height));
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    auto* caps = new KeyCaps({"Ctrl", "Alt", "A"}, 18, this);
    auto* fade = new QGraphicsOpacityEffect(caps);
    fade->setOpacity(0.7);
    caps->setGraphicsEffect(fade);
    caps->move(kPanelWidth - kPad - caps->width(), (headerHeight - caps->height()) / 2);
    m_caps = caps;
    m_observer = m_panel.model().observe([this](ContextModel::Field field) { modelChanged(field); });
    rebuildHeader();
    rebuildStage();
}

ContextView::~ContextView() { m_panel.model().unobserve(m_observer); }

void ContextView::modelChanged(ContextModel::Field field) {
    switch (field) {
    case ContextModel::Field::context:
        rebuildHeader();
        break;
    case ContextModel::Field::stage:
        // A new output under the same action still brings its own widgets.
        rebuildStage();
        break;
    case ContextModel::Field::streamed:
        if (m_text && std::holds_alternative<ContextModel::Running>(m_panel.model().stage())) {
            // New text goes to the end; the reader's place stays where it was.
            const int at = m_text->verticalScrollBar()->value();
            m_text->setPlainText(qs(m_panel.model().resultText().value_or(" ")));
            m_text->verticalScrollBar()->setValue(at);
        }
        break;
    case ContextModel::Field::selection:
        scrollToSelection();
        break;
    case ContextModel::Field::filter:
    case ContextModel::Field::actions:
        m_scroll = std::clamp(m_scroll, 0, std::max(0, listContentHeight() - (kListBottom - kListTop)));
        break;
    case ContextModel::Field::input:
        layoutOutcome();
        break;
    }
    update();
}

void ContextView::rebuildHeader() {
    delete m_headerThumb;
    m_headerThumb = nullptr;
    const ActionContext& context = m_panel.model().context();
    if (contextKindOf(context).thumb) {
        m_headerThumb = new FileThumb(context.files.front().string(), 40, this);
        m_headerThumb->setGeometry(kPad, (headerHeight - 40) / 2, 40, 40);
        m_headerThumb->show();
    }
}

void ContextView::rebuildStage() {
    const ContextModel& model = m_panel.model();
    delete m_stageWidgets;
    m_stageWidgets = nullptr;
    m_buttons.clear();
    m_spinner = nullptr;
    m_text = nullptr;
    m_message = nullptr;
    m_files = nullptr;
    m_messageBox = QRect();
    m_textBox = QRect();
    m_scroll = 0;
    const auto& stage = model.stage();
    const ActionDefinition* action = contextStageAction(stage);
    if (!action) {
        update();
        return;
    }
    // Every widget of a stage lives on one transparent layer, replaced as a whole.
    m_stageWidgets = new QWidget(this);
    m_stageWidgets->setAttribute(Qt::WA_TranslucentBackground);
    m_stageWidgets->setGeometry(0, kStageTop, kPanelWidth, stageHeight);
    m_stageWidgets->setMouseTracking(true);
    QWidget* layer = m_stageWidgets;
    auto button = [&](const Phrase& title, const char* symbol, bool prominent, std::function<void()> act) {
        auto* b = new PillButton(std::string(title.text()), std::move(act), std::string(symbol), prominent, Palette::ink(), layer);
        b->setFocusPolicy(Qt::NoFocus);
        m_buttons.push_back(b);
        return b;
    };
    ContextActionsPanel& panel = m_panel;
    if (std::holds_alternative<ContextModel::Prompt>(stage)) {
        button(ContextPanelPhrases::back, "chevron.left", false, [&panel] { panel.back(); });
        button(ContextPanelPhrases::runButton, "return", true, [&panel] { panel.submitPrompt(); });
    } else if (std::holds_alternative<ContextModel::Running>(stage)) {
        m_spinner = new Spinner(m_loop, 13, action->tint, layer);
        m_text = contextTextBox(layer);
        m_text->setPlainText(qs(model.resultText().value_or(" ")));
        button(ContextPanelPhrases::back, "chevron.left", false, [&panel] { panel.back(); });
    } else if (const auto* failed = std::get_if<ContextModel::Failed>(&stage)) {
        auto* holder = new QWidget;
        auto* column = new QVBoxLayout(holder);
        column->setContentsMargins(0, 0, 0, 0);
        m_message = contextLabel(qs(failed->message), KitFont::system(13), Palette::ink(), holder);
        m_message->setWordWrap(true);
        m_message->setTextInteractionFlags(Qt::TextSelectableByMouse);
        m_message->setFocusPolicy(Qt::NoFocus);
        m_message->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        column->addWidget(m_message);
        column->addStretch(1);
        m_files = contextScroll(holder, layer);
        button(ContextPanelPhrases::back, "chevron.left", false, [&panel] { panel.back(); });
        if (failed->action.permissions.contains(ActionPermission::ai))
            button(AIPhrases::openSettings, "key.fill", true, [&panel] { panel.openAISettings(); });
    } else if (const auto* result = std::get_if<ContextModel::Result>(&stage)) {
        if (const auto* files = std::get_if<ActionOutput::Files>(&result->output.value)) {
            auto* list = new QWidget;
            auto* column = new QVBoxLayout(list);
            column->setContentsMargins(0, 0, 0, 0);
            column->setSpacing(6);
            const QFont nameFont = KitFont::system(13, KitFont::Medium);
            const int textWidth = kPanelWidth - 2 * kPad - 30 - 10 - 14;
            for (const auto& file : files->files) {
                auto* row = new QWidget(list);
                auto* line = new QHBoxLayout(row);
                line->setContentsMargins(0, 0, 0, 0);
                line->setSpacing(10);
                auto* thumb = new FileThumb(file.string(), 30, row);
                thumb->setFixedSize(30, 30);
                line->addWidget(thumb);
                auto* texts = new QVBoxLayout;
                texts->setSpacing(1);
                const QString name = qs(file.filename().string());
                QLabel* nameLabel = contextLabel(elideText(name, nameFont, textWidth), nameFont, Palette::ink(), row);
                nameLabel->setToolTip(name);
                texts->addWidget(nameLabel);
                const QFont sizeFont = KitFont::system(11);
                texts->addWidget(contextLabel(elideText(qs(ContextPanelPhrases::size(file)), sizeFont, textWidth), sizeFont,
                                              Palette::tertiary(), row));
                line->addLayout(texts, 1);
                column->addWidget(row);
            }
            column->addStretch(1);
            m_files = contextScroll(list, layer);
            button(Phrases::toShelf, "tray.and.arrow.down", false, [&panel] { panel.shelveResult(); });
            button(Phrases::reveal, "folder", true, [&panel] { panel.revealResult(); });
        } else {
            m_text = contextTextBox(layer);
            m_text->setPlainText(qs(model.resultText().value_or(" ")));
            button(ContextPanelPhrases::back, "chevron.left", false, [&panel] { panel.back(); });
            button(Phrases::toShelf, "tray.and.arrow.down", false, [&panel] { panel.shelveResult(); });
            button(ContextPanelPhrases::paste, "text.insert", false, [&panel] { panel.pasteResult(); });
            button(Phrases::copy, "doc.on.doc", true, [&panel] { panel.copyResult(); });
        }
    }
    layoutOutcome();
    m_stageWidgets->show();
    update();
}

void ContextView::layoutOutcome() {
    if (!m_stageWidgets)
        return;
    const auto& stage = m_panel.model().stage();
    const ActionDefinition* action = contextStageAction(stage);
    if (!action)
        return;
    // In the layer's coordinates: the stage's content inside its padding.
    const QRect content(kPad, kPad, kPanelWidth - 2 * kPad, stageHeight - 2 * kPad);
    const bool busy = std::holds_alternative<ContextModel::Running>(stage);
    const int title = contextTitleHeight(*action, busy);
    const int buttonHeight = static_cast<int>(PillButton::kHeight);
    // The buttons shrink together (their titles end in an ellipsis) when a language's words
    // do not fit the row.
    int total = -kButtonGap;
    for (PillButton* b : m_buttons)
        total += b->sizeHint().width() + kButtonGap;
    const int room = content.width();
    const double shrink = total > room ? double(room - kButtonGap * (int(m_buttons.size()) - 1)) /
                                             double(total - kButtonGap * (int(m_buttons.size()) - 1))
                                       : 1.0;
    std::vector<int> widths;
    for (PillButton* b : m_buttons)
        widths.push_back(static_cast<int>(std::floor(b->sizeHint().width() * shrink)));

    if (std::holds_alternative<ContextModel::Prompt>(stage)) {
        // Buttons right under the field; the field's height follows its lines.
        const int fieldTop = content.top() + title + 14;
        const QFont font = KitFont::system(15);
        const QFontMetrics metrics(font);
        const QString text = qs(m_panel.model().input());
        const int lines = std::clamp(
            static_cast<int>(contextWrapped(text.isEmpty() ? QStringLiteral(" ") : text, font, content.width() - 24, 1000).size()), 1, 4);
        const int fieldHeight = lines * metrics.lineSpacing() + 24;
        int x = content.right() + 1;
        const int y = fieldTop + fieldHeight + 14;
        for (int i = static_cast<int>(m_buttons.size()) - 1; i >= 0; --i) {
            x -= widths[static_cast<std::size_t>(i)];
            m_buttons[static_cast<std::size_t>(i)]->setGeometry(x, y, widths[static_cast<std::size_t>(i)], buttonHeight);
            x -= kButtonGap;
        }
        return;
    }
    if (m_spinner)
        m_spinner->setGeometry(content.right() + 1 - 13, content.top() + (std::min(title, 30) - 13) / 2, 13, 13);
    const int blockTop = content.top() + title + 12;
    const int buttonsTop = content.bottom() + 1 - buttonHeight;
    // Back stands alone at the left edge of the text block; every other button sits at the right.
    const bool backLeft = m_text != nullptr;
    int x = content.right() + 1;
    for (int i = static_cast<int>(m_buttons.size()) - 1; i >= (backLeft ? 1 : 0); --i) {
        x -= widths[static_cast<std::size_t>(i)];
        m_buttons[static_cast<std::size_t>(i)]->setGeometry(x, buttonsTop, widths[static_cast<std::size_t>(i)], buttonHeight);
        x -= kButtonGap;
    }
    if (backLeft && !m_buttons.empty())
        m_buttons.front()->setGeometry(content.left(), buttonsTop, widths.front(), buttonHeight);
    const int blockBottom = buttonsTop - 12;
    if (m_text) {
        m_textBox = QRect(content.left(), blockTop, content.width(), std::max(0, blockBottom - blockTop)).translated(0, kStageTop);
        m_text->setGeometry(content.left(), blockTop, content.width(), std::max(0, blockBottom - blockTop));
    } else if (m_message) {
        // The box grows with the message up to the room above the buttons, then scrolls.
        const int symbolSide = 13;
        const int labelWidth = content.width() - 24 - symbolSide - 10;
        const int wanted = m_message->heightForWidth(labelWidth);
        const int height = std::min(wanted + 24, std::max(0, blockBottom - blockTop));
        m_messageBox = QRect(content.left(), blockTop + kStageTop, content.width(), height);
        m_message->setFixedWidth(labelWidth);
        m_files->setGeometry(content.left() + 12 + symbolSide + 10, blockTop + 12, labelWidth + kMessageScrollRoom, std::max(0, height - 24));
    } else if (m_files) {
        m_files->setGeometry(content.left(), blockTop, content.width(), std::max(0, blockBottom - blockTop));
    }
}

std::vector<std::pair<std::string, std::string>> ContextView::hints() const {
    const auto& stage = m_panel.model().stage();
    const std::string close(ContextPanelPhrases::closeHint.text());
    const std::string back(ContextPanelPhrases::back.text());
    if (std::holds_alternative<ContextModel::List>(stage))
        return {{"↩", std::string(ContextPanelPhrases::run.text())},
                {"Ctrl 1–9", std::string(ContextPanelPhrases::quick.text())},
                {"esc", close}};
    if (std::holds_alternative<ContextModel::Prompt>(stage) || std::holds_alternative<ContextModel::Running>(stage))
        return {{"↩", std::string(ContextPanelPhrases::run.text())}, {"esc", back}};
    const auto* result = std::get_if<ContextModel::Result>(&stage);
    if (result && std::holds_alternative<ActionOutput::Text>(result->output.value))
        return {{"Ctrl C", std::string(Phrases::copy.text())},
                {"Ctrl ↩", std::string(ContextPanelPhrases::paste.text())},
                {"⌫", back}};
    return {{"⌫", back}, {"esc", close}};
}

QRect ContextView::listArea() const { return QRect(0, kListTop, kPanelWidth, kListBottom - kListTop); }

int ContextView::listContentHeight() const {
    const auto count = static_cast<int>(m_panel.model().visible().size());
    return count == 0 ? 0 : count * (rowHeight + rowSpacing) - rowSpacing + kRowInset;
}

std::vector<std::pair<int, QRect>> ContextView::rowFrames() const {
    std::vector<std::pair<int, QRect>> frames;
    if (!std::holds_alternative<ContextModel::List>(m_panel.model().stage()))
        return frames;
    const int count = static_cast<int>(m_panel.model().visible().size());
    for (int i = 0; i < count; ++i) {
        const QRect row(kRowInset, kListTop + i * (rowHeight + rowSpacing) - m_scroll, kPanelWidth - 2 * kRowInset, rowHeight);
        if (row.bottom() >= kListTop && row.top() < kListBottom)
            frames.emplace_back(i, row);
    }
    return frames;
}

int ContextView::rowAt(QPoint point) const {
    if (!listArea().contains(point))
        return -1;
    for (const auto& [index, frame] : rowFrames())
        if (frame.contains(point))
            return index;
    return -1;
}

void ContextView::scrollToSelection() {
    const int selection = m_panel.model().selection();
    const int count = static_cast<int>(m_panel.model().visible().size());
    if (selection < 0 || selection >= count)
        return;
    // The smallest scroll that shows the row.
    const int top = selection * (rowHeight + rowSpacing);
    const int bottom = top + rowHeight;
    const int visible = kListBottom - kListTop;
    if (top < m_scroll)
        m_scroll = top;
    else if (bottom > m_scroll + visible)
        m_scroll = bottom - visible;
}

QImage ContextView::picture() {
    // A picture taken off screen still needs its layouts run, as a shown panel has them.
    if (!isVisible() && !parentWidget()) {
        setAttribute(Qt::WA_DontShowOnScreen);
        show();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    ensurePolished();
    QImage image(size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::transparent);
    render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

void ContextView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // The kit's floating glass over a dark plate; outside the rounded corners nothing is drawn.
    const GlassShape shape = GlassShape::rounded(cornerRadius);
    painter.fillPath(shape.path(QRectF(rect())), QColor(22, 22, 26, 236));
    FloatingGlass glass;
    glass.shape = shape;
    glass.shadow = false;
    glass.strength = 0.6;
    glass.paintLayers(painter, QRectF(rect()));
    painter.setClipPath(shape.path(QRectF(rect())));

    const int w = width();
    paintHeader(painter);
    contextHairline(painter, headerHeight, w);
    const auto& stage = m_panel.model().stage();
    if (std::holds_alternative<ContextModel::List>(stage)) {
        paintList(painter);
    } else if (const ActionDefinition* action = contextStageAction(stage)) {
        paintTitle(painter, *action);
        if (std::holds_alternative<ContextModel::Prompt>(stage)) {
            paintPrompt(painter, *action);
        } else if (m_text) {
            QPainterPath box;
            box.addRoundedRect(QRectF(m_textBox), 12, 12);
            painter.fillPath(box, Palette::black(0.22));
        } else if (!m_messageBox.isNull()) {
            QPainterPath box;
            box.addRoundedRect(QRectF(m_messageBox), 12, 12);
            painter.fillPath(box, Palette::withOpacity(Palette::warning(), 0.10));
            const QFontMetrics metrics(KitFont::system(13));
            Symbols::paint(painter, "exclamationmark.triangle.fill",
                           QPointF(m_messageBox.left() + 12 + 6.5, m_messageBox.top() + 12 + metrics.height() / 2.0), 13,
                           Palette::warning());
        }
    }
    contextHairline(painter, headerHeight + 1 + stageHeight, w);
    paintFooter(painter);
}

void ContextView::paintHeader(QPainter& painter) {
    const ActionContext& context = m_panel.model().context();
    const ContextKind kind = contextKindOf(context);
    const QRectF tile(kPad, (headerHeight - 40) / 2.0, 40, 40);
    if (kind.image && context.image) {
        painter.save();
        QPainterPath clip;
        clip.addRoundedRect(tile, 9, 9);
        painter.setClipPath(clip, Qt::IntersectClip);
        const QImage& image = *context.image;
        // Aspect fill: the shorter side fills the tile.
        const double scale = std::max(tile.width() / std::max(1, image.width()), tile.height() / std::max(1, image.height()));
        const QSizeF drawn(image.width() * scale, image.height() * scale);
        painter.drawImage(QRectF(tile.center() - QPointF(drawn.width() / 2, drawn.height() / 2), drawn), image);
        painter.restore();
    } else if (!kind.thumb) {
        QPainterPath back;
        back.addRoundedRect(tile, 10, 10);
        painter.fillPath(back, Palette::withOpacity(Palette::accent(), 0.14));
        Symbols::paint(painter, kind.symbol, tile.center(), 17, Palette::accent());
    }
    const int left = static_cast<int>(tile.right()) + 12;
    const int right = (m_caps ? m_caps->x() : kPanelWidth - kPad) - 8;
    const int textWidth = std::max(0, right - left);
    const QFont kindFont = KitFont::system(13.5, KitFont::Semibold);
    const QFont glimpseFont = KitFont::system(11.5);
    const QFontMetrics kindMetrics(kindFont), glimpseMetrics(glimpseFont);
    const QStringList glimpse =
        kind.glimpse.empty() ? QStringList() : contextWrapped(qs(kind.glimpse), glimpseFont, textWidth, 2);
    const int height = kindMetrics.height() + (glimpse.isEmpty() ? 0 : 2 + glimpseMetrics.lineSpacing() * int(glimpse.size()));
    int y = (headerHeight - height) / 2;
    painter.setFont(kindFont);
    painter.setPen(Palette::ink());
    painter.drawText(QRect(left, y, textWidth, kindMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     elideText(qs(kind.line), kindFont, textWidth));
    y += kindMetrics.height() + 2;
    painter.setFont(glimpseFont);
    painter.setPen(Palette::secondary());
    for (const QString& line : glimpse) {
        painter.drawText(QRect(left, y, textWidth, glimpseMetrics.lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter, line);
        y += glimpseMetrics.lineSpacing();
    }
}

void ContextView::paintList(QPainter& painter) {
    const ContextModel& model = m_panel.model();
    const int w = width();
    // The filter row.
    Symbols::paint(painter, "magnifyingglass", QPointF(kPad + 6.5, kStageTop + filterHeight / 2.0), 13, Palette::tertiary());
    const QFont filterFont = KitFont::system(14);
    painter.setFont(filterFont);
    const int fieldLeft = kPad + 13 + 10;
    const int fieldWidth = w - fieldLeft - kPad;
    const QRect field(fieldLeft, kStageTop, fieldWidth, filterHeight);
    const QString filter = qs(model.filter());
    int caret = fieldLeft;
    if (filter.isEmpty()) {
        painter.setPen(Palette::tertiary());
        painter.drawText(field, Qt::AlignLeft | Qt::AlignVCenter, elideText(qs(ContextPanelPhrases::filter.text()), filterFont, fieldWidth));
    } else {
        // A long filter shows its end, where the typing goes.
        const QFontMetrics metrics(filterFont);
        QString shown = filter;
        if (metrics.horizontalAdvance(shown) > fieldWidth - 4)
            shown = metrics.elidedText(shown, Qt::ElideLeft, fieldWidth - 4);
        painter.setPen(Palette::ink());
        painter.drawText(field, Qt::AlignLeft | Qt::AlignVCenter, shown);
        caret += metrics.horizontalAdvance(shown);
    }
    // Before an empty field's placeholder, after typed text.
    painter.fillRect(QRectF(filter.isEmpty() ? caret - 3 : caret + 1, kStageTop + 12, 1.2, filterHeight - 24), Palette::accent());

    const auto shown = model.visible();
    if (shown.empty()) {
        const bool none = model.actions().empty();
        const QFont font = KitFont::system(12.5);
        const QString text = qs(none ? ContextPanelPhrases::emptyHint.text() : ContextPanelPhrases::noMatch.text());
        const QRect textBounds = QFontMetrics(font).boundingRect(QRect(0, 0, 380, 1000), Qt::AlignHCenter | Qt::TextWordWrap, text);
        const int height = 22 + 6 + textBounds.height();
        const int top = kListTop + (kListBottom - kListTop - height) / 2;
        Symbols::paint(painter, none ? "hand.point.up.left" : "magnifyingglass", QPointF(w / 2.0, top + 11), 22, Palette::tertiary());
        painter.setFont(font);
        painter.setPen(Palette::secondary());
        painter.drawText(QRect((w - 380) / 2, top + 28, 380, textBounds.height()), Qt::AlignHCenter | Qt::TextWordWrap, text);
        return;
    }
    painter.save();
    painter.setClipRect(listArea(), Qt::IntersectClip);
    const AIService* ai = AIService::shared();
    const bool ready = ai && ai->ready();
    const QFont titleFont = KitFont::system(13.5, KitFont::Medium);
    const QFont badgeFont = KitFont::system(9, KitFont::Bold);
    const QFont numberFont = KitFont::rounded(10, KitFont::Semibold);
    for (const auto& [index, row] : rowFrames()) {
        const ActionDefinition& action = shown[static_cast<std::size_t>(index)];
        const bool selected = index == model.selection();
        if (selected) {
            QPainterPath back;
            back.addRoundedRect(QRectF(row), 11, 11);
            painter.fillPath(back, Palette::white(0.12));
        }
        paintActionGlyph(painter, action, QPointF(row.left() + 10, row.center().y() + 0.5 - 14), 28);
        int right = row.right() + 1 - 10;
        if (selected && index < 9) {
            const QString number = QStringLiteral("Ctrl %1").arg(index + 1);
            painter.setFont(numberFont);
            painter.setPen(Palette::tertiary());
            const int numberWidth = QFontMetrics(numberFont).horizontalAdvance(number) + 1;
            painter.drawText(QRect(right - numberWidth, row.top(), numberWidth, row.height()), Qt::AlignRight | Qt::AlignVCenter, number);
            right -= numberWidth;
        }
        right -= 8;
        const int titleLeft = row.left() + 10 + 28 + 12;
        if (action.permissions.contains(ActionPermission::ai)) {
            const QString text = ready ? QStringLiteral("AI") : qs(ContextPanelPhrases::keyNeeded.text());
            const int badgeWidth = QFontMetrics(badgeFont).horizontalAdvance(text) + 10;
            const int natural = static_cast<int>(std::ceil(QFontMetricsF(titleFont).horizontalAdvance(qs(action.title.text())))) + 2;
            const int titleWidth = std::min(natural, right - badgeWidth - 12 - titleLeft);
            const QRectF badge(titleLeft + titleWidth + 12, row.center().y() + 0.5 - 7.5, badgeWidth, 15);
            QPainterPath capsule;
            capsule.addRoundedRect(badge, 7.5, 7.5);
            painter.fillPath(capsule, ready ? Palette::withOpacity(action.tint, 0.12) : Palette::white(0.12));
            painter.setFont(badgeFont);
            painter.setPen(ready ? action.tint : Palette::tertiary());
            painter.drawText(badge, Qt::AlignCenter, text);
            right = static_cast<int>(badge.left()) - 12;
        }
        painter.setFont(titleFont);
        painter.setPen(Palette::ink());
        painter.drawText(QRect(titleLeft, row.top(), std::max(0, right - titleLeft), row.height()), Qt::AlignLeft | Qt::AlignVCenter,
                         elideText(qs(action.title.text()), titleFont, std::max(0, right - titleLeft)));
    }
    painter.restore();
}

void ContextView::paintTitle(QPainter& painter, const ActionDefinition& action) {
    const bool busy = std::holds_alternative<ContextModel::Running>(m_panel.model().stage());
    const int top = kStageTop + kPad;
    const int height = contextTitleHeight(action, busy);
    paintActionGlyph(painter, action, QPointF(kPad, top + (height > 30 ? 0 : 0)), 30);
    painter.setFont(contextTitleFont());
    painter.setPen(Palette::ink());
    painter.drawText(QRect(kPad + 30 + 10, top, contextTitleTextWidth(busy), height),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap | Qt::TextWrapAnywhere, qs(action.title.text()));
}

void ContextView::followInput() {
    const QString input = qs(m_panel.model().input());
    if (input == m_edited)
        return;
    m_edited = input;
    m_caret = m_anchor = static_cast<int>(input.size());
}

// The editing keys of a one-field text box: moving (Shift extends the selection), selecting all,
// deleting, and typing over what is selected. False for a key the prompt does not take.
bool ContextView::editPrompt(QKeyEvent* event) {
    followInput();
    const auto modifiers = event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const bool shift = modifiers & Qt::ShiftModifier;
    const bool plain = (modifiers & ~Qt::ShiftModifier) == Qt::NoModifier;
    QString text = m_edited;
    const int size = static_cast<int>(text.size());
    const int from = std::min(m_caret, m_anchor);
    const int to = std::max(m_caret, m_anchor);
    auto step = [&text](int at, int direction) {
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
        finder.setPosition(at);
        const int next = static_cast<int>(direction > 0 ? finder.toNextBoundary() : finder.toPreviousBoundary());
        return next < 0 ? at : next;
    };
    auto moveTo = [&](int at) {
        m_caret = at;
        if (!shift)
            m_anchor = at;
        update();
        return true;
    };
    if (event->matches(QKeySequence::SelectAll)) {
        m_anchor = 0;
        m_caret = size;
        update();
        return true;
    }
    if (!plain)
        return false;
    switch (event->key()) {
    case Qt::Key_Home: return moveTo(0);
    case Qt::Key_End: return moveTo(size);
    case Qt::Key_Left: return moveTo(!shift && from != to ? from : step(m_caret, -1));
    case Qt::Key_Right: return moveTo(!shift && from != to ? to : step(m_caret, 1));
    default: break;
    }
    int caret = from;
    if (event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete) {
        if (from == to) {
            const int other = step(from, event->key() == Qt::Key_Backspace ? -1 : 1);
            text.remove(std::min(from, other), std::abs(other - from));
            caret = std::min(from, other);
        } else {
            text.remove(from, to - from);
        }
    } else if (!event->text().isEmpty() && event->text().at(0).isPrint()) {
        text.replace(from, to - from, event->text());
        caret = from + static_cast<int>(event->text().size());
    } else {
        return false;
    }
    m_edited = text;
    m_caret = m_anchor = caret;
    m_panel.model().setInput(text.toStdString());
    layoutOutcome();
    return true;
}

void ContextView::paintPrompt(QPainter& painter, const ActionDefinition& action) {
    const int top = kStageTop + kPad + contextTitleHeight(action, false) + 14;
    const int width = kPanelWidth - 2 * kPad;
    const QFont font = KitFont::system(15);
    const QFontMetrics metrics(font);
    followInput();
    const QString input = m_edited;
    const bool empty = input.isEmpty();
    const QString placeholder = action.prompt ? qs(action.prompt->placeholder.text()) : QString();
    if (!empty) {
        // Laid out as a text box lays it out, so the caret and the selection sit where the text is.
        QTextLayout layout(input, font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (int row = 0;; ++row) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            line.setLineWidth(width - 24);
            line.setPosition(QPointF(0, row * metrics.lineSpacing()));
        }
        layout.endLayout();
        // Past four lines the field scrolls, keeping the line with the caret in view.
        const int rows = layout.lineCount();
        const int shown = std::min(rows, 4);
        const int caretRow = std::max(0, layout.lineForTextPosition(m_caret).lineNumber());
        const int first = std::clamp(caretRow - shown + 1, 0, rows - shown);
        const QRectF field(kPad, top, width, shown * metrics.lineSpacing() + 24);
        QPainterPath shape;
        shape.addRoundedRect(field, 12, 12);
        painter.fillPath(shape, Palette::black(0.28));
        QPainterPath inner;
        inner.addRoundedRect(field.adjusted(0.4, 0.4, -0.4, -0.4), 11.6, 11.6);
        painter.strokePath(inner, QPen(Palette::withOpacity(action.tint, 0.5), 0.8));
        const QRectF text(field.left() + 12, field.top() + 12, width - 24, shown * metrics.lineSpacing());
        const QPointF origin(text.left(), text.top() - first * metrics.lineSpacing());
        painter.save();
        painter.setClipRect(text.adjusted(-2, 0, 2, 0));
        painter.setFont(font);
        painter.setPen(Palette::ink());
        QList<QTextLayout::FormatRange> selection;
        if (m_caret != m_anchor) {
            QTextLayout::FormatRange range;
            range.start = std::min(m_caret, m_anchor);
            range.length = std::abs(m_caret - m_anchor);
            range.format.setBackground(Palette::withOpacity(action.tint, 0.45));
            range.format.setForeground(Palette::ink());
            selection << range;
        }
        layout.draw(&painter, origin, selection);
        const QTextLine line = layout.lineForTextPosition(m_caret);
        if (line.isValid()) {
            const double x = origin.x() + line.cursorToX(m_caret);
            const double y = origin.y() + line.position().y();
            painter.fillRect(QRectF(x, y + 3, 1.2, metrics.lineSpacing() - 6), action.tint);
        }
        painter.restore();
        return;
    }
    QStringList lines = contextWrapped(placeholder.isEmpty() ? QStringLiteral(" ") : placeholder, font, width - 24, 4);
    const QRectF field(kPad, top, width, lines.size() * metrics.lineSpacing() + 24);
    QPainterPath shape;
    shape.addRoundedRect(field, 12, 12);
    painter.fillPath(shape, Palette::black(0.28));
    QPainterPath inner;
    inner.addRoundedRect(field.adjusted(0.4, 0.4, -0.4, -0.4), 11.6, 11.6);
    painter.strokePath(inner, QPen(Palette::withOpacity(action.tint, 0.5), 0.8));
    painter.setFont(font);
    painter.setPen(Palette::tertiary());
    double y = field.top() + 12;
    for (const QString& line : lines) {
        painter.drawText(QRectF(field.left() + 12, y, width - 24, metrics.lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter, line);
        y += metrics.lineSpacing();
    }
    painter.fillRect(QRectF(field.left() + 12 - 3, field.top() + 12 + 3, 1.2, metrics.lineSpacing() - 6), action.tint);
}

void ContextView::paintFooter(QPainter& painter) {
    const int top = headerHeight + 1 + stageHeight + 1;
    const QFont keyFont = KitFont::rounded(10, KitFont::Bold);
    const QFont labelFont = KitFont::system(10.5);
    int x = 16;
    for (const auto& [keyText, label] : hints()) {
        painter.setFont(keyFont);
        painter.setPen(Palette::ink());
        const int keyWidth = QFontMetrics(keyFont).horizontalAdvance(qs(keyText)) + 1;
        painter.drawText(QRect(x, top, keyWidth, footerHeight), Qt::AlignLeft | Qt::AlignVCenter, qs(keyText));
        x += keyWidth + 4;
        painter.setFont(labelFont);
        painter.setPen(Palette::tertiary());
        const int labelWidth = QFontMetrics(labelFont).horizontalAdvance(qs(label)) + 1;
        painter.drawText(QRect(x, top, labelWidth, footerHeight), Qt::AlignLeft | Qt::AlignVCenter, qs(label));
        x += labelWidth + 14;
    }
    if (m_panel.model().context().fromClipboard) {
        const QFont font = KitFont::system(10.5, KitFont::Medium);
        const QString text = qs(ContextPanelPhrases::fromClipboard.text());
        const int room = std::max(0, kPanelWidth - 16 - x - 14 - 4);
        const QString shown = elideText(text, font, room);
        const int textWidth = QFontMetrics(font).horizontalAdvance(shown) + 1;
        const int right = kPanelWidth - 16;
        painter.setFont(font);
        painter.setPen(Palette::tertiary());
        painter.drawText(QRect(right - textWidth, top, textWidth, footerHeight), Qt::AlignLeft | Qt::AlignVCenter, shown);
        Symbols::paint(painter, "doc.on.clipboard", QPointF(right - textWidth - 4 - 5.5, top + footerHeight / 2.0), 11,
                       Palette::tertiary());
    }
}

void ContextView::keyPressEvent(QKeyEvent* event) {
    using Key = ContextActionsPanel::Key;
    ContextActionsPanel::KeyPress press;
    const auto modifiers = event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    press.control = modifiers & Qt::ControlModifier;
    press.onlyControl = modifiers == Qt::ControlModifier;
    press.noModifiers = modifiers == Qt::NoModifier;
    press.textSelected = (m_text && m_text->textCursor().hasSelection()) || (m_message && m_message->hasSelectedText());
    switch (event->key()) {
    case Qt::Key_Return: press.key = Key::returnKey; break;
    case Qt::Key_Enter: press.key = Key::enter; break;
    case Qt::Key_Escape: press.key = Key::escape; break;
    case Qt::Key_Down: press.key = Key::down; break;
    case Qt::Key_Up: press.key = Key::up; break;
    case Qt::Key_Left: press.key = Key::left; break;
    case Qt::Key_Backspace: press.key = Key::deleteKey; break;
    case Qt::Key_C: press.key = Key::c; break;
    default:
        if (event->key() >= Qt::Key_1 && event->key() <= Qt::Key_9) {
            press.key = Key::digit;
            press.digit = event->key() - Qt::Key_0;
        }
    }
    // The prompt takes Return itself.
    auto& model = m_panel.model();
    if (std::holds_alternative<ContextModel::Prompt>(model.stage()) &&
        (press.key == Key::returnKey || press.key == Key::enter)) {
        m_panel.submitPrompt();
        return;
    }
    if (m_panel.key(press))
        return;
    // Ctrl+C over a selection in the result copies what is selected.
    if (press.key == Key::c && press.onlyControl && press.textSelected) {
        if (m_text && m_text->textCursor().hasSelection())
            m_text->copy();
        return;
    }
    // Typing edits the filter in the list and the input in the prompt.
    if (std::holds_alternative<ContextModel::Prompt>(model.stage())) {
        editPrompt(event);
        return;
    }
    const bool list = std::holds_alternative<ContextModel::List>(model.stage());
    if (!list)
        return;
    std::string text = model.filter();
    if (event->key() == Qt::Key_Backspace) {
        QString edited = qs(text);
        edited.chop(1);
        text = edited.toStdString();
    } else if (!event->text().isEmpty() && event->text().at(0).isPrint() && !press.control) {
        text += event->text().toStdString();
    } else {
        return;
    }
    model.setFilter(text);
    model.setSelection(0);
}

void ContextView::mousePressEvent(QMouseEvent* event) {
    auto& model = m_panel.model();
    if (!std::holds_alternative<ContextModel::List>(model.stage()) || event->button() != Qt::LeftButton)
        return;
    const int index = rowAt(event->position().toPoint());
    const auto shown = model.visible();
    if (index >= 0 && index < static_cast<int>(shown.size()))
        m_panel.choose(shown[static_cast<std::size_t>(index)]);
}

void ContextView::mouseMoveEvent(QMouseEvent* event) {
    auto& model = m_panel.model();
    if (!std::holds_alternative<ContextModel::List>(model.stage()))
        return;
    const int index = rowAt(event->position().toPoint());
    if (index >= 0 && index != model.selection())
        model.setSelection(index);
}

void ContextView::wheelEvent(QWheelEvent* event) {
    if (!std::holds_alternative<ContextModel::List>(m_panel.model().stage()))
        return;
    const int most = std::max(0, listContentHeight() - (kListBottom - kListTop));
    const int step = event->pixelDelta().isNull() ? -event->angleDelta().y() * (rowHeight + rowSpacing) / 120 : -event->pixelDelta().y();
    m_scroll = std::clamp(m_scroll + step, 0, most);
    update();
}

namespace {

// Two holiday photos in the pictures folder as it is named in the language, and their smaller
// copies beside them, written for real so their sizes and thumbnails are read as any file's.
std::pair<std::vector<std::filesystem::path>, std::vector<std::filesystem::path>> sampleImages(const QTemporaryDir& root,
                                                                                               Language language) {
    static constexpr const char* kNames[][3] = {
        {"Pictures", "Holidays", "IMG_2041 holiday by the lake, evening light"},
        {"Изображения", "Отпуск", "IMG_2041 отпуск на озере, вечерний свет"},
        {"Зображення", "Відпустка", "IMG_2041 відпустка біля озера, вечірнє світло"},
        {"Images", "Vacances", "IMG_2041 vacances au bord du lac, lumière du soir"}};
    const auto& names = kNames[std::size_t(language) % std::size(kNames)];
    const std::filesystem::path folder = std::filesystem::path(root.path().toStdString()) / names[0] / names[1];
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    const std::string suffix(ContextPhrases::compressedSuffix.text());
    std::vector<std::filesystem::path> sources, smaller;
    int index = 0;
    for (const char* stem : {names[2], "IMG_2042"}) {
        QImage photo(960, 640, QImage::Format_RGB32);
        QPainter p(&photo);
        QLinearGradient sky(0, 0, 0, 640);
        sky.setColorAt(0, index == 0 ? QColor(52, 84, 150) : QColor(70, 120, 90));
        sky.setColorAt(0.6, index == 0 ? QColor(236, 150, 96) : QColor(200, 210, 150));
        sky.setColorAt(1, QColor(30, 44, 60));
        p.fillRect(photo.rect(), sky);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(250, 226, 170));
        p.drawEllipse(QPointF(640 - index * 300, 300), 60, 60);
        p.end();
        ++index;
        sources.push_back(folder / (std::string(stem) + ".png"));
        smaller.push_back(folder / (std::string(stem) + " (" + suffix + ").jpg"));
        if (!writePicture(photo, sources.back()))
            std::fprintf(stderr, "PELMORA: cannot write %s\n", sources.back().c_str());
        photo.save(QString::fromStdString(smaller.back().string()), "JPEG", 72);
    }
    return {sources, smaller};
}

} // namespace

bool ContextView::dump(const std::filesystem::path& folder,
                       const std::function<void(const ContextView&, const std::string&)>& drawn) {
    ContextActionsPanel panel({});
    ManualRunLoop loop;
    const Language saved = currentLanguage();
    bool ok = true;
    const auto summarize = [] {
        for (const auto& action : ActionRegistry::catalog())
            if (action.id == "ai.ask")
                return action;
        auto stand = ActionDefinition::task("ai.ask", PhraseValue("Ask AI…", "Спросить ИИ…", "Запитати ШІ…", "Demander à l’IA…"),
                                            "sparkles", nullptr);
        stand.prompt = ActionPrompt{PhraseValue("Your question", "Ваш вопрос", "Ваше питання", "Votre question"), nullptr};
        stand.permissions = {ActionPermission::ai};
        return stand;
    }();
    const ActionDefinition compress = [] {
        for (const auto& action : ActionRegistry::catalog())
            if (action.id == "image.compress")
                return action;
        return ActionDefinition::task("image.compress",
                                      PhraseValue("Compress image", "Сжать картинку", "Стиснути зображення", "Compresser l’image"),
                                      "arrow.down.right.and.arrow.up.left", nullptr);
    }();
    QTemporaryDir files;
    const icu::Locale systemLocale = icu::Locale::getDefault();
    for (Language language : kAllLanguages) {
        setCurrentLanguage(language);
        // The person's desktop runs in the picture's language too: its sizes are written the
        // system's way, and its folders have their names in that language.
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icuLocale(language), status);
        const auto [sources, compressed] = sampleImages(files, language);
        panel.open(ActionContext(std::string("PELMORA turns a selection into actions: summarize, translate, count words.")));
        panel.model().setSelection(1);
        ContextView view(panel, loop);
        struct Shot {
            const char* name;
            std::function<void()> set;
        };
        const std::vector<Shot> shots = {
            {"list", [] {}},
            {"prompt",
             [&] {
                 panel.model().setStage(ContextModel::Prompt{summarize});
                 panel.model().setInput("");
             }},
            {"running",
             [&] {
                 panel.model().setStage(ContextModel::Running{summarize});
                 panel.model().setStreamed("• A selection becomes actions.\n• Summaries stream in as they come.");
             }},
            {"result",
             [&] {
                 panel.model().setStage(ContextModel::Result{summarize, ActionOutput::text("• A selection becomes actions.\n"
                                                                                            "• Summaries, translations, counts.")});
             }},
            {"failed",
             [&] { panel.model().setStage(ContextModel::Failed{summarize, std::string(AIPhrases::needsKey.text())}); }},
            // Two pictures chosen and made smaller: the header tells the pictures.
            {"files",
             [&, sources = sources, compressed = compressed] {
                 panel.open(ActionContext(std::nullopt, std::nullopt, std::nullopt, sources));
                 panel.model().setStage(ContextModel::Result{compress, ActionOutput::files(compressed)});
             }},
        };
        for (const auto& shot : shots) {
            shot.set();
            const auto file = folder / ("context-actions-" + std::string(shot.name) + "-" + std::string(rawValue(language)) + ".png");
            if (!writePicture(view.picture(), file)) {
                std::fprintf(stderr, "PELMORA: cannot write %s\n", file.c_str());
                ok = false;
            }
            if (drawn)
                drawn(view, file.filename().string());
        }
        panel.model().setStage(ContextModel::List{});
    }
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(systemLocale, status);
    setCurrentLanguage(saved);
    return ok;
}

} // namespace pelmora
