// SPDX-License-Identifier: MIT
#include "actions/ContextModel.h"

#include "spine/TextTrim.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>

namespace pelmora {

namespace {

// Lower case by Unicode rules (titles are Cyrillic too).
std::string folded(std::string_view text) {
    std::string out;
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size()))).toLower(icu::Locale::getRoot()).toUTF8String(out);
    return out;
}

const ActionDefinition* actionOf(const ContextModel::Stage& stage) {
    return std::visit(
        [](const auto& s) -> const ActionDefinition* {
            if constexpr (std::is_same_v<std::decay_t<decltype(s)>, ContextModel::List>)
                return nullptr;
            else
                return &s.action;
        },
        stage);
}

} // namespace

void ContextModel::setContext(ActionContext context) {
    m_context = std::move(context);
    changed(Field::context);
}

void ContextModel::setActions(std::vector<ActionDefinition> actions) {
    m_actions = std::move(actions);
    changed(Field::actions);
}

void ContextModel::setFilter(std::string filter) {
    m_filter = std::move(filter);
    changed(Field::filter);
}

void ContextModel::setSelection(int selection) {
    m_selection = selection;
    changed(Field::selection);
}

void ContextModel::setStage(Stage stage) {
    m_stage = std::move(stage);
    changed(Field::stage);
}

void ContextModel::setInput(std::string input) {
    m_input = std::move(input);
    changed(Field::input);
}

void ContextModel::setStreamed(std::string streamed) {
    m_streamed = std::move(streamed);
    changed(Field::streamed);
}

std::vector<ActionDefinition> ContextModel::visible() const {
    const std::string query = folded(trimBlanks(m_filter));
    if (query.empty())
        return m_actions;
    std::vector<ActionDefinition> shown;
    for (const auto& action : m_actions) {
        const bool inTitle = folded(action.title.text()).find(query) != std::string::npos;
        const bool inKeywords = std::any_of(action.keywords.begin(), action.keywords.end(),
                                            [&](const std::string& word) { return folded(word).starts_with(query); });
        if (inTitle || inKeywords)
            shown.push_back(action);
    }
    return shown;
}

std::optional<ActionDefinition> ContextModel::selected() const {
    const auto shown = visible();
    if (m_selection < 0 || m_selection >= static_cast<int>(shown.size()))
        return std::nullopt;
    return shown[static_cast<std::size_t>(m_selection)];
}

std::string ContextModel::stageID() const {
    static constexpr const char* kNames[] = {"prompt", "running", "result", "failed", "list"};
    const ActionDefinition* action = actionOf(m_stage);
    if (!action)
        return "list";
    return std::string(kNames[m_stage.index()]) + "." + action->id;
}

std::optional<std::string> ContextModel::resultText() const {
    if (const auto* result = std::get_if<Result>(&m_stage)) {
        if (const auto* text = std::get_if<ActionOutput::Text>(&result->output.value))
            return text->text;
        return std::nullopt;
    }
    if (std::holds_alternative<Running>(m_stage) && !m_streamed.empty())
        return m_streamed;
    return std::nullopt;
}

void ContextModel::moveDown() {
    const int last = std::max(0, static_cast<int>(visible().size()) - 1);
    setSelection(std::min(m_selection + 1, last));
}

void ContextModel::moveUp() { setSelection(std::max(m_selection - 1, 0)); }

int ContextModel::observe(std::function<void(Field)> observer) {
    const int id = m_nextObserver++;
    m_observers.emplace(id, std::move(observer));
    return id;
}

void ContextModel::unobserve(int id) { m_observers.erase(id); }

void ContextModel::changed(Field field) {
    const auto observers = m_observers;
    for (const auto& [id, observer] : observers)
        observer(field);
}

} // namespace pelmora
