// SPDX-License-Identifier: MIT
#include "actions/ContextView.h"

#include "actions/AIService.h"
#include "actions/ActionEngine.h"
#include "actions/ContextPanelPhrases.h"

#include "platform/kit/KitFont.h"
#include "platform/kit/Palette.h"
#include "spine/Phrases.h"
#include "spine/Say.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cstdio>

namespace pelmora {

namespace {

QString q(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// What the header says the selection is, and a glimpse of it.
std::pair<std::string, std::string> kindOf(const ActionContext& context) {
    const auto primary = context.primary();
    switch (primary) {
    case ActionInput::image:
        return {context.files.size() > 1 ? ContextPanelPhrases::images(static_cast<long long>(context.files.size()))
                                         : std::string(ContextPanelPhrases::image.text()),
                context.files.empty() ? std::string() : context.files.front().filename().string()};
    case ActionInput::folder:
    case ActionInput::file:
        return {context.files.size() > 1 ? ContextPanelPhrases::files(static_cast<long long>(context.files.size()))
                                         : std::string((primary == ActionInput::folder ? ContextPanelPhrases::folder
                                                                                       : ContextPanelPhrases::file)
                                                           .text()),
                context.files.front().filename().string()};
    case ActionInput::url:
        return {std::string(ContextPanelPhrases::link.text()), *context.url};
    case ActionInput::text: {
        const QString text = q(*context.text);
        return {ContextPanelPhrases::textKind(Say::number(text.size())), text.simplified().left(80).toStdString()};
    }
    case ActionInput::none:
        break;
    }
    return {std::string(ContextPanelPhrases::nothing.text()), std::string(ContextPanelPhrases::nothingDetail.text())};
}

void hairline(QPainter& painter, int y, int width) {
    painter.fillRect(QRect(0, y, width, 1), Palette::hairline());
}

} // namespace

ContextView::ContextView(ContextActionsPanel& panel, QWidget* parent) : QWidget(parent), m_panel(panel) {
    setFixedSize(static_cast<int>(ContextActionsPanel::width), static_cast<int>(ContextActionsPanel::height));
    setFocusPolicy(Qt::StrongFocus);
    m_observer = m_panel.model().observe([this](ContextModel::Field) { update(); });
}

ContextView::~ContextView() { m_panel.model().unobserve(m_observer); }

std::vector<std::pair<std::string, std::string>> ContextView::hints() const {
    const auto& stage = m_panel.model().stage();
    const std::string close(ContextPanelPhrases::closeHint.text());
    if (std::holds_alternative<ContextModel::List>(stage))
        return {{"↩", std::string(ContextPanelPhrases::run.text())},
                {"Ctrl 1–9", std::string(ContextPanelPhrases::quick.text())},
                {"esc", close}};
    if (std::holds_alternative<ContextModel::Prompt>(stage))
        return {{"↩", std::string(ContextPanelPhrases::run.text())}, {"esc", std::string(ContextPanelPhrases::back.text())}};
    if (std::holds_alternative<ContextModel::Running>(stage))
        return {{"esc", std::string(ContextPanelPhrases::back.text())}};
    return {{"Ctrl C", std::string(Phrases::copy.text())},
            {"Ctrl ↩", std::string(ContextPanelPhrases::paste.text())},
            {"⌫", std::string(ContextPanelPhrases::back.text())},
            {"esc", close}};
}

void ContextView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 24, 24);
    painter.fillPath(shape, QColor(28, 28, 32, 245));
    const ContextModel& model = m_panel.model();
    const int w = width();

    // Header: the kind of selection, a glimpse, where it came from, the hot key.
    const auto [kind, glimpse] = kindOf(model.context());
    painter.setPen(Palette::ink());
    painter.setFont(KitFont::system(13, KitFont::Semibold));
    painter.drawText(QRect(20, 12, w - 160, 20), Qt::AlignLeft | Qt::AlignVCenter, q(kind));
    painter.setPen(Palette::secondary());
    painter.setFont(KitFont::system(11.5));
    const std::string from = model.context().fromClipboard ? std::string(ContextPanelPhrases::fromClipboard.text()) + " · " : "";
    painter.drawText(QRect(20, 34, w - 160, 18), Qt::AlignLeft | Qt::AlignVCenter,
                     painter.fontMetrics().elidedText(q(from + glimpse), Qt::ElideRight, w - 160));
    painter.setFont(KitFont::rounded(10, KitFont::Semibold));
    // A word cap grows with its word; a one-letter cap stays square.
    const QString caps[] = {QStringLiteral("Ctrl"), QStringLiteral("Alt"), QStringLiteral("A")};
    int capsWidth = -3;
    for (const QString& cap : caps)
        capsWidth += std::max(22, painter.fontMetrics().horizontalAdvance(cap) + 12) + 3;
    int capX = w - 20 - capsWidth;
    for (const QString& cap : caps) {
        const int capWidth = std::max(22, painter.fontMetrics().horizontalAdvance(cap) + 12);
        const QRectF box(capX, 22, capWidth, 22);
        painter.setPen(Palette::white(0.18));
        painter.setBrush(Palette::white(0.08));
        painter.drawRoundedRect(box, 22 * 0.3, 22 * 0.3);
        painter.setPen(Palette::ink());
        painter.drawText(box, Qt::AlignCenter, cap);
        capX += capWidth + 3;
    }
    painter.setBrush(Qt::NoBrush);
    hairline(painter, headerHeight, w);

    // Stage.
    const QRect stageRect(0, headerHeight + 1, w, stageHeight - 1);
    const auto& stage = model.stage();
    if (std::holds_alternative<ContextModel::List>(stage)) {
        painter.setFont(KitFont::system(13));
        painter.setPen(model.filter().empty() ? Palette::tertiary() : Palette::ink());
        painter.drawText(QRect(20, stageRect.top() + 8, w - 40, 26), Qt::AlignLeft | Qt::AlignVCenter,
                         model.filter().empty() ? q(ContextPanelPhrases::filter.text()) : q(model.filter()));
        hairline(painter, stageRect.top() + 40, w);
        const auto shown = model.visible();
        if (shown.empty()) {
            painter.setPen(Palette::secondary());
            painter.setFont(KitFont::system(12));
            painter.drawText(stageRect.adjusted(40, 50, -40, -10), Qt::AlignCenter | Qt::TextWordWrap,
                             q(model.actions().empty() ? ContextPanelPhrases::emptyHint.text()
                                                       : ContextPanelPhrases::noMatch.text()));
        }
        const AIService* ai = AIService::shared();
        for (std::size_t i = 0; i < shown.size(); ++i) {
            const QRect row(10, stageRect.top() + 46 + static_cast<int>(i) * rowHeight, w - 20, rowHeight);
            if (row.bottom() > stageRect.bottom())
                break;
            if (static_cast<int>(i) == model.selection()) {
                painter.setBrush(Palette::white(0.08));
                painter.setPen(Qt::NoPen);
                painter.drawRoundedRect(row, 9, 9);
                painter.setBrush(Qt::NoBrush);
            }
            painter.setBrush(Palette::withOpacity(shown[i].tint, 0.22));
            painter.setPen(Qt::NoPen);
            painter.drawEllipse(QRectF(row.left() + 10, row.center().y() - 10, 20, 20));
            painter.setBrush(Qt::NoBrush);
            painter.setPen(Palette::ink());
            painter.setFont(KitFont::system(13));
            painter.drawText(QRect(row.left() + 40, row.top(), row.width() - 140, row.height()), Qt::AlignLeft | Qt::AlignVCenter,
                             q(shown[i].title.text()));
            int right = row.right() - 10;
            if (i < 9) {
                painter.setPen(Palette::tertiary());
                painter.setFont(KitFont::rounded(10.5, KitFont::Semibold));
                painter.drawText(QRect(right - 40, row.top(), 40, row.height()), Qt::AlignRight | Qt::AlignVCenter,
                                 QString("Ctrl %1").arg(i + 1));
                right -= 48;
            }
            if (shown[i].permissions.contains(ActionPermission::ai) && !(ai && ai->ready())) {
                const QRect badge(right - 40, row.center().y() - 9, 40, 18);
                painter.setPen(Palette::warning());
                painter.drawRoundedRect(badge, 5, 5);
                painter.setFont(KitFont::system(9, KitFont::Semibold));
                painter.drawText(badge, Qt::AlignCenter, q(ContextPanelPhrases::keyNeeded.text()));
            }
        }
    } else {
        const ActionDefinition* action = std::visit(
            [](const auto& s) -> const ActionDefinition* {
                if constexpr (std::is_same_v<std::decay_t<decltype(s)>, ContextModel::List>)
                    return nullptr;
                else
                    return &s.action;
            },
            stage);
        painter.setPen(Palette::ink());
        painter.setFont(KitFont::system(14, KitFont::Semibold));
        painter.drawText(QRect(20, stageRect.top() + 10, w - 40, 24), Qt::AlignLeft | Qt::AlignVCenter, q(action->title.text()));
        const QRect body(20, stageRect.top() + 44, w - 40, stageRect.height() - 54);
        painter.setFont(KitFont::system(12.5));
        if (const auto* prompt = std::get_if<ContextModel::Prompt>(&stage)) {
            painter.setPen(Palette::white(0.18));
            painter.drawRoundedRect(QRect(body.left(), body.top(), body.width(), 34), 9, 9);
            painter.setPen(model.input().empty() ? Palette::tertiary() : Palette::ink());
            const std::string shown = model.input().empty() ? prompt->action.prompt->placeholder.text() : model.input();
            painter.drawText(QRect(body.left() + 12, body.top(), body.width() - 24, 34), Qt::AlignLeft | Qt::AlignVCenter, q(shown));
        } else if (const auto* failed = std::get_if<ContextModel::Failed>(&stage)) {
            painter.setPen(Palette::warning());
            painter.drawText(body, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, q(failed->message));
            if (failed->action.permissions.contains(ActionPermission::ai)) {
                painter.setPen(Palette::ink());
                painter.drawText(QRect(body.left(), body.bottom() - 30, body.width(), 28), Qt::AlignLeft | Qt::AlignVCenter,
                                 q(AIPhrases::openSettings.text()));
            }
        } else if (const auto* result = std::get_if<ContextModel::Result>(&stage);
                   result && std::holds_alternative<ActionOutput::Files>(result->output.value)) {
            int y = body.top();
            for (const auto& file : std::get<ActionOutput::Files>(result->output.value).files) {
                painter.setPen(Palette::ink());
                painter.drawText(QRect(body.left(), y, body.width(), 20), Qt::AlignLeft | Qt::AlignVCenter, q(file.filename().string()));
                painter.setPen(Palette::tertiary());
                painter.drawText(QRect(body.left(), y + 20, body.width(), 18), Qt::AlignLeft | Qt::AlignVCenter,
                                 q(ContextPanelPhrases::size(file)));
                y += 44;
            }
        } else {
            painter.setPen(Palette::ink());
            painter.drawText(body, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, q(model.resultText().value_or("…")));
        }
    }
    hairline(painter, headerHeight + stageHeight, w);

    // Footer: the key hints.
    int x = 20;
    const int top = headerHeight + stageHeight + 1;
    for (const auto& [keyText, label] : hints()) {
        painter.setFont(KitFont::rounded(10, KitFont::Bold));
        painter.setPen(Palette::ink());
        const int keyWidth = painter.fontMetrics().horizontalAdvance(q(keyText));
        painter.drawText(QRect(x, top, keyWidth + 2, footerHeight - 1), Qt::AlignLeft | Qt::AlignVCenter, q(keyText));
        x += keyWidth + 4;
        painter.setFont(KitFont::system(10.5));
        painter.setPen(Palette::tertiary());
        const int labelWidth = painter.fontMetrics().horizontalAdvance(q(label));
        painter.drawText(QRect(x, top, labelWidth + 2, footerHeight - 1), Qt::AlignLeft | Qt::AlignVCenter, q(label));
        x += labelWidth + 16;
    }
}

void ContextView::keyPressEvent(QKeyEvent* event) {
    using Key = ContextActionsPanel::Key;
    ContextActionsPanel::KeyPress press;
    const auto modifiers = event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    press.control = modifiers & Qt::ControlModifier;
    press.onlyControl = modifiers == Qt::ControlModifier;
    press.noModifiers = modifiers == Qt::NoModifier;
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
    // Typing edits the filter in the list and the input in the prompt.
    const bool list = std::holds_alternative<ContextModel::List>(model.stage());
    const bool prompt = std::holds_alternative<ContextModel::Prompt>(model.stage());
    if (!list && !prompt)
        return;
    std::string text = list ? model.filter() : model.input();
    if (event->key() == Qt::Key_Backspace) {
        QString edited = q(text);
        edited.chop(1);
        text = edited.toStdString();
    } else if (!event->text().isEmpty() && event->text().at(0).isPrint() && !press.control) {
        text += event->text().toStdString();
    } else {
        return;
    }
    if (list) {
        model.setFilter(text);
        model.setSelection(0);
    } else {
        model.setInput(text);
    }
}

void ContextView::mousePressEvent(QMouseEvent* event) {
    auto& model = m_panel.model();
    if (!std::holds_alternative<ContextModel::List>(model.stage()))
        return;
    const int index = (static_cast<int>(event->position().y()) - (headerHeight + 1 + 46)) / rowHeight;
    const auto shown = model.visible();
    if (event->position().y() >= headerHeight + 47 && index >= 0 && index < static_cast<int>(shown.size())) {
        model.setSelection(index);
        m_panel.choose(shown[static_cast<std::size_t>(index)]);
    }
}

bool ContextView::dump(const std::filesystem::path& folder) {
    ContextActionsPanel panel({});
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
    for (Language language : kAllLanguages) {
        setCurrentLanguage(language);
        ContextActionsPanel::Hooks none;
        panel.open(ActionContext(std::string("PELMORA turns a selection into actions: summarize, translate, count words.")));
        panel.model().setSelection(1);
        ContextView view(panel);
        struct Shot {
            const char* name;
            std::function<void()> set;
        };
        const std::vector<Shot> shots = {
            {"list", [] {}},
            {"prompt", [&] { panel.model().setStage(ContextModel::Prompt{summarize}); }},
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
        };
        for (const auto& shot : shots) {
            shot.set();
            QImage picture(view.size() * 2, QImage::Format_ARGB32_Premultiplied);
            picture.setDevicePixelRatio(2);
            picture.fill(Qt::transparent);
            view.render(&picture);
            const auto file = folder / ("context-actions-" + std::string(shot.name) + "-" + std::string(rawValue(language)) + ".png");
            if (!picture.save(QString::fromStdString(file.string()))) {
                std::fprintf(stderr, "PELMORA: cannot write %s\n", file.c_str());
                ok = false;
            }
        }
        panel.model().setStage(ContextModel::List{});
    }
    setCurrentLanguage(saved);
    return ok;
}

} // namespace pelmora
