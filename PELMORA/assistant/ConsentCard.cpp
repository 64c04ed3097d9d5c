// SPDX-License-Identifier: MIT
#include "assistant/ConsentCard.h"

#include "assistant/MindPhrases.h"
#include "platform/kit/KitFont.h"
#include "platform/kit/Palette.h"
#include "platform/kit/PillButton.h"
#include "platform/kit/QtText.h"
#include "platform/kit/Symbols.h"
#include "spine/Language.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace pelmora {

namespace {


QString consentCss(const QColor& color) { return color.name(QColor::HexArgb); }

// Plain text always: titles, summaries and paths come from tools and models.
QLabel* text(const QString& content, double size, const QColor& color, KitFont::Weight weight = KitFont::Regular) {
    auto* label = new QLabel(content);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(KitFont::system(size, weight));
    label->setStyleSheet(QStringLiteral("QLabel { color: %1; background: transparent; }").arg(consentCss(color)));
    label->setObjectName(QStringLiteral("consentText"));
    return label;
}

QLabel* consentSymbol(std::string_view name, double size, const QColor& color) {
    auto* label = new QLabel;
    label->setPixmap(QPixmap::fromImage(Symbols::image(name, size, color)));
    label->setStyleSheet(QStringLiteral("QLabel { background: transparent; }"));
    return label;
}

// A symbol and a text in one colour: the tainted warning and the tools' warnings.
QWidget* warningRow(std::string_view name, const QString& content) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(consentSymbol(name, 11, Palette::warning()), 0, Qt::AlignTop);
    layout->addWidget(text(content, 11, Palette::warning()), 1);
    return row;
}

// One line that keeps the start and the end of a long path.
class MiddleElided : public QLabel {
public:
    explicit MiddleElided(QString full) : m_full(std::move(full)) {
        setTextFormat(Qt::PlainText);
        setMinimumWidth(40);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setText(m_full);
    }
    const QString& full() const { return m_full; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        setText(fontMetrics().elidedText(m_full, Qt::ElideMiddle, width()));
    }

private:
    QString m_full;
};

} // namespace

ConsentCard::ConsentCard(const MindConversation::Item& item, Decide decide, QWidget* parent)
    : QWidget(parent), m_item(item), m_decide(std::move(decide)) {
    using Status = MindConversation::Item::Status;
    setObjectName(QStringLiteral("consentCard"));
    setFocusPolicy(Qt::StrongFocus);
    m_rows = new QVBoxLayout(this);
    m_rows->setContentsMargins(12, 12, 12, 12);
    m_rows->setSpacing(8);

    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    header->addWidget(consentSymbol("hand.raised.fill", 12.5, Palette::accent()));
    header->addWidget(text(qs(m_item.text), 12.5, Palette::ink(), KitFont::Semibold), 1);
    m_rows->addLayout(header);

    if (m_item.request && m_item.request->tainted)
        m_rows->addWidget(warningRow("exclamationmark.shield.fill", qs(MindPhrases::tainted.text())));

    if (m_item.request) {
        const auto& calls = m_item.request->items;
        for (const auto& call : calls) {
            auto* block = new QVBoxLayout;
            block->setSpacing(3);
            const auto& preview = call.preview;
            if (calls.size() >= 2)
                block->addWidget(
                    text(qs(MindPhrases::tool(call.tool.rawValue(), call.toolTitle)), 12, Palette::ink(), KitFont::Medium));
            // Summaries are English; elsewhere the translated change lines stand for them.
            if (preview.changes.empty() || currentLanguage() == Language::en)
                block->addWidget(text(qs(preview.summary), 12, Palette::ink()));
            const std::size_t shown = std::min<std::size_t>(preview.changes.size(), kChangeLines);
            for (std::size_t i = 0; i < shown; ++i) {
                auto* line = new MiddleElided(QStringLiteral("· ") + qs(MindPhrases::change(preview.changes[i])));
                line->setFont(KitFont::system(11));
                line->setObjectName(QStringLiteral("consentText"));
                line->setStyleSheet(
                    QStringLiteral("QLabel { color: %1; background: transparent; }").arg(consentCss(Palette::secondary())));
                block->addWidget(line);
            }
            const std::int64_t hidden =
                static_cast<std::int64_t>(preview.changes.size() - shown) + std::max<std::int64_t>(preview.omitted, 0);
            if (hidden >= 1)
                block->addWidget(text(qs(MindPhrases::andMore(hidden)), 11, Palette::tertiary()));
            for (const auto& warning : preview.warnings)
                block->addWidget(warningRow("exclamationmark.triangle.fill", qs(MindPhrases::warning(warning))));
            m_rows->addLayout(block);
        }
    }

    if (m_item.status == Status::running) {
        auto* buttons = new QHBoxLayout;
        buttons->setSpacing(8);
        buttons->addStretch(1);
        m_deny = new PillButton(std::string(MindPhrases::deny.text()),
                                [this] { answer(ostrel::ConfirmationDecision::declined); });
        m_allow = new PillButton(std::string(MindPhrases::allow.text()),
                                 [this] { answer(ostrel::ConfirmationDecision::approved); }, std::nullopt, true);
        buttons->addWidget(m_deny);
        buttons->addWidget(m_allow);
        m_rows->addLayout(buttons);
    } else {
        QString outcome;
        if (m_item.detail)
            outcome = qs(*m_item.detail);
        else
            outcome = qs(m_item.status == Status::done ? MindPhrases::allowed.text() : MindPhrases::denied.text());
        m_rows->addWidget(text(outcome, 11, Palette::tertiary()));
    }
}

void ConsentCard::answer(ostrel::ConfirmationDecision decision) {
    // The host ignores a second answer; the card is redrawn from the conversation.
    if (m_decide)
        m_decide(m_item.id, decision);
}

void ConsentCard::keyPressEvent(QKeyEvent* event) {
    // Ctrl+Return (the platform's Command-Return) allows while the question waits.
    if (m_allow && (event->modifiers() & Qt::ControlModifier) &&
        (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        answer(ostrel::ConfirmationDecision::approved);
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ConsentCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool waiting = m_item.status == MindConversation::Item::Status::running;
    QPen pen(Palette::withOpacity(Palette::accent(), waiting ? 0.7 : 0.2), 1);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // Inset by half the pen so the border stays inside the card.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
}

QStringList ConsentCard::texts() const {
    QStringList out;
    for (auto* label : findChildren<QLabel*>(QStringLiteral("consentText"))) {
        if (auto* elided = dynamic_cast<MiddleElided*>(label))
            out << elided->full();
        else
            out << label->text();
    }
    return out;
}

} // namespace pelmora
