// SPDX-License-Identifier: MIT
#pragma once

#include "actions/ActionModel.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace pelmora {

// The state of the context-actions panel: the context, the actions offered for it, the search
// text, the highlighted row, the stage, the prompt's text and the text streamed so far. The
// controller makes every stage change; the view writes only filter, selection and input.
// Main thread.
class ContextModel {
public:
    struct Prompt {
        ActionDefinition action;
    };
    struct Running {
        ActionDefinition action;
    };
    struct Result {
        ActionDefinition action;
        ActionOutput output;
    };
    struct Failed {
        ActionDefinition action;
        std::string message;
    };
    struct List {};
    using Stage = std::variant<Prompt, Running, Result, Failed, List>;

    enum class Field { context, actions, filter, selection, stage, input, streamed };

    const ActionContext& context() const { return m_context; }
    void setContext(ActionContext context);
    const std::vector<ActionDefinition>& actions() const { return m_actions; }
    void setActions(std::vector<ActionDefinition> actions);
    const std::string& filter() const { return m_filter; }
    void setFilter(std::string filter);
    int selection() const { return m_selection; }
    void setSelection(int selection);
    const Stage& stage() const { return m_stage; }
    void setStage(Stage stage);
    const std::string& input() const { return m_input; }
    void setInput(std::string input);
    const std::string& streamed() const { return m_streamed; }
    void setStreamed(std::string streamed);

    // The actions whose title (current language, any case) holds the trimmed filter, or one
    // of whose keywords begins with it; all of them for an empty filter.
    std::vector<ActionDefinition> visible() const;
    std::optional<ActionDefinition> selected() const;
    // "list", or the stage's name, "." and the action's id.
    std::string stageID() const;
    // The result's text, or the streamed text while running; nothing otherwise.
    std::optional<std::string> resultText() const;

    // The arrow keys: no wrap-around.
    void moveDown();
    void moveUp();

    int observe(std::function<void(Field)> observer);
    void unobserve(int id);

private:
    void changed(Field field);

    ActionContext m_context;
    std::vector<ActionDefinition> m_actions;
    std::string m_filter;
    int m_selection = 0;
    Stage m_stage = List{};
    std::string m_input;
    std::string m_streamed;
    std::map<int, std::function<void(Field)>> m_observers;
    int m_nextObserver = 1;
};

} // namespace pelmora
