// SPDX-License-Identifier: MIT
#include "actions/ContextActionsPanel.h"

#include "actions/ActionEngine.h"

#include "platform/kit/Palette.h"
#include "spine/HubPhrases.h"
#include "spine/Phrases.h"

namespace pelmora {

ContextActionsPanel::ContextActionsPanel(Hooks hooks) : m_hooks(std::move(hooks)) {}

ContextActionsPanel::~ContextActionsPanel() {
    if (m_current)
        m_current->cancel();
}

void ContextActionsPanel::notify(IslandNotice notice) {
    if (m_hooks.notify)
        m_hooks.notify(std::move(notice));
}

void ContextActionsPanel::toggle() {
    if (m_open)
        close();
    else
        open();
}

void ContextActionsPanel::open() {
    if (m_open)
        return;
    if (!m_hooks.readSelection) {
        open(ActionContext());
        return;
    }
    std::weak_ptr<int> alive = m_alive;
    m_hooks.readSelection([this, alive](ActionContext context) {
        if (!alive.expired())
            open(context);
    });
}

void ContextActionsPanel::open(const ActionContext& context) {
    m_model.setContext(context);
    m_model.setActions(ActionRegistry::actions(context));
    m_model.setFilter("");
    m_model.setSelection(0);
    m_model.setInput("");
    m_model.setStreamed("");
    m_model.setStage(ContextModel::List{});
    if (m_open)
        return;
    m_open = true;
    if (m_hooks.show)
        m_hooks.show();
}

void ContextActionsPanel::close() {
    if (!m_open)
        return;
    m_open = false;
    if (m_current) {
        m_current->cancel();
        m_current.reset();
    }
    if (m_hooks.hide)
        m_hooks.hide();
}

bool ContextActionsPanel::key(const KeyPress& press) {
    if (!m_open)
        return false;
    const auto& stage = m_model.stage();
    if (std::holds_alternative<ContextModel::List>(stage)) {
        switch (press.key) {
        case Key::returnKey:
        case Key::enter:
            if (auto selected = m_model.selected())
                choose(*selected);
            return true;
        case Key::escape:
            if (!m_model.filter().empty()) {
                m_model.setFilter("");
                m_model.setSelection(0);
            } else {
                close();
            }
            return true;
        case Key::down:
            m_model.moveDown();
            return true;
        case Key::up:
            m_model.moveUp();
            return true;
        case Key::digit: {
            if (!press.onlyControl || press.digit < 1 || press.digit > 9)
                return false;
            const auto shown = m_model.visible();
            if (static_cast<int>(shown.size()) < press.digit)
                return false;
            choose(shown[static_cast<std::size_t>(press.digit - 1)]);
            return true;
        }
        default:
            return false;
        }
    }
    if (std::holds_alternative<ContextModel::Prompt>(stage) || std::holds_alternative<ContextModel::Running>(stage)) {
        if (press.key == Key::escape) {
            back();
            return true;
        }
        return false;
    }
    // Result and failed.
    switch (press.key) {
    case Key::c:
        if (!press.onlyControl)
            return false;
        if (press.textSelected)
            return false;
        copyResult();
        return true;
    case Key::returnKey:
        if (!press.onlyControl)
            return false;
        pasteResult();
        return true;
    case Key::deleteKey:
        if (!press.noModifiers)
            return false;
        back();
        return true;
    case Key::left:
        if (!press.onlyControl)
            return false;
        back();
        return true;
    case Key::escape:
        close();
        return true;
    default:
        return false;
    }
}

void ContextActionsPanel::choose(const ActionDefinition& action) {
    if (std::holds_alternative<ContextModel::List>(m_model.stage()) && action.prompt) {
        m_model.setInput(action.prompt->initial ? action.prompt->initial(m_model.context()) : std::string());
        m_model.setStage(ContextModel::Prompt{action});
        return;
    }
    run(action, m_model.input());
}

void ContextActionsPanel::submitPrompt() {
    if (const auto* prompt = std::get_if<ContextModel::Prompt>(&m_model.stage())) {
        const ActionDefinition action = prompt->action;
        run(action, m_model.input());
    }
}

void ContextActionsPanel::run(const ActionDefinition& action, std::string input) {
    const ActionContext context = m_model.context();
    std::shared_ptr<LiveActivity> activity;
    if (action.activity && m_hooks.live)
        activity = m_hooks.live->start(action.symbol, action.tint, action.activity->text());
    auto current = std::make_shared<ActionRun>(std::move(activity));
    std::weak_ptr<int> alive = m_alive;
    current->onText = [this, alive](const std::string& whole) {
        if (!alive.expired())
            m_model.setStreamed(whole);
    };
    m_current = current;
    m_model.setStreamed("");
    m_model.setStage(ContextModel::Running{action});
    ActionEngine::execute(action, context, std::move(input), current, [this, alive, current, action](ActionResult result) {
        if (alive.expired() || m_current != current)
            return; // cancelled or replaced: the result is dropped
        m_current.reset();
        if (result.ok()) {
            finish(action, result.value());
            return;
        }
        const std::string message = result.error().description();
        if (m_open) {
            m_model.setStage(ContextModel::Failed{action, message});
            return;
        }
        IslandNotice notice("exclamationmark.triangle.fill", Palette::warning(), action.title.text());
        notice.detail = message;
        notice.style = IslandNotice::Style::warning;
        notice.duration = 4.5;
        notify(std::move(notice));
    });
}

void ContextActionsPanel::finish(const ActionDefinition& action, const ActionOutput& output) {
    if (const auto* said = std::get_if<ActionOutput::Notice>(&output.value)) {
        close();
        IslandNotice notice(said->symbol, Palette::positive(), said->text);
        notice.style = IslandNotice::Style::success;
        notice.duration = 2.0;
        notify(std::move(notice));
        return;
    }
    if (std::holds_alternative<ActionOutput::None>(output.value)) {
        // "Share…" ends at once with its menu still up over the panel; the menu closes it.
        if (!m_sharing)
            close();
        return;
    }
    if (m_open) {
        m_model.setStage(ContextModel::Result{action, output});
        return;
    }
    if (const auto* files = std::get_if<ActionOutput::Files>(&output.value)) {
        IslandNotice notice("checkmark.circle.fill", Palette::positive(), action.title.text());
        std::string names;
        for (const auto& file : files->files)
            names += (names.empty() ? "" : ", ") + file.filename().string();
        notice.detail = names;
        notice.style = IslandNotice::Style::success;
        notice.duration = 3.5;
        notice.actionTitle = std::string(Phrases::reveal.text());
        notice.action = [reveal = m_hooks.reveal, list = files->files] {
            if (reveal)
                reveal(list);
        };
        notify(std::move(notice));
    }
}

void ContextActionsPanel::back() {
    if (m_current) {
        m_current->cancel();
        m_current.reset();
    }
    m_model.setInput("");
    m_model.setStage(ContextModel::List{});
}

void ContextActionsPanel::copyResult() {
    const auto text = m_model.resultText();
    if (!text)
        return;
    if (m_hooks.copy)
        m_hooks.copy(*text);
    close();
    IslandNotice notice("doc.on.doc.fill", Palette::accent(), std::string(Phrases::copy.text()));
    notice.detail = *text;
    notice.duration = 1.8;
    notify(std::move(notice));
}

void ContextActionsPanel::pasteResult() {
    const auto text = m_model.resultText();
    if (!text)
        return;
    close();
    if (m_hooks.paste)
        m_hooks.paste(*text);
}

void ContextActionsPanel::shelveResult() {
    const auto* result = std::get_if<ContextModel::Result>(&m_model.stage());
    const auto* files = result ? std::get_if<ActionOutput::Files>(&result->output.value) : nullptr;
    if (files) {
        std::vector<std::string> urls;
        for (const auto& file : files->files)
            urls.push_back(file.string());
        if (m_hooks.shelfAddURLs)
            m_hooks.shelfAddURLs(urls);
    } else if (const auto text = m_model.resultText(); text && m_hooks.shelfAddText) {
        m_hooks.shelfAddText(*text);
    }
    close();
    IslandNotice notice("tray.full.fill", Palette::accent(), std::string(Phrases::onShelf.text()));
    notice.duration = 1.6;
    notify(std::move(notice));
}

void ContextActionsPanel::revealResult() {
    const auto* result = std::get_if<ContextModel::Result>(&m_model.stage());
    const auto* files = result ? std::get_if<ActionOutput::Files>(&result->output.value) : nullptr;
    if (!files)
        return;
    if (m_hooks.reveal)
        m_hooks.reveal(files->files);
    close();
}

void ContextActionsPanel::openAISettings() {
    close();
    if (m_hooks.openAISettings)
        m_hooks.openAISettings();
}

void ContextActionsPanel::share(const ActionContext& items) {
    if (!m_open || !m_hooks.share || (items.files.empty() && !items.url && !items.image))
        return;
    m_sharing = true;
    std::weak_ptr<int> alive = m_alive;
    m_hooks.share(items, [this, alive] {
        if (alive.expired())
            return;
        m_sharing = false;
        close();
    });
}

void ContextActionsPanel::outsideClick() {
    if (!m_sharing)
        close();
}

void ContextActionsPanel::otherApplication() {
    if (!m_sharing)
        close();
}

} // namespace pelmora
