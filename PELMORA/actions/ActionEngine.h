// SPDX-License-Identifier: MIT
#pragma once

#include "actions/ActionModel.h"

#include "host/RunLoop.h"
#include "island/LiveActivityCenter.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pelmora {

// Runs one action and reports how it ended. Main thread.
struct ActionEngine {
    // What the engine reaches of the program: the main loop (runs started by run() and
    // perform() begin on its next turn) and the island's live activities (none: runs show no
    // activity). Set once by whoever starts the actions; tests set their own.
    struct Environment {
        RunLoop* loop = nullptr;
        LiveActivityCenter* live = nullptr;
    };
    static void setEnvironment(Environment environment);
    static const Environment& environment();

    // Runs the action; `done` hears the result exactly once and nothing is ever thrown. An
    // instant body runs at once; a task that needs AI while the AI client is not ready is
    // refused without its body running; a run given by the caller is used as it is.
    static void execute(const ActionDefinition& action, const ActionContext& context,
                        std::optional<std::string> input, std::shared_ptr<ActionRun> run, ActionDone done);

    // Starts the first action of the list with the identifier, as run() does; false when none has it.
    static bool perform(const std::string& id, const std::vector<ActionDefinition>& list);
};

// Every action of the suite, and the two lookups on it. Lists are built anew at every call.
struct ActionRegistry {
    using Provider = std::function<std::vector<ActionDefinition>()>;
    // The suite's own commands (the command bar's) and the context catalogue; either may be
    // missing while its feature is not built.
    static void setSuiteActions(Provider provider);
    static void setCatalog(Provider provider);

    static std::vector<ActionDefinition> suiteActions();
    static std::vector<ActionDefinition> catalog();
    // The suite's commands, then the catalogue.
    static std::vector<ActionDefinition> all();
    // The catalogue actions that fit, those made for the context's main kind first, then the
    // more specific ones, then catalogue order.
    static std::vector<ActionDefinition> actions(const ActionContext& context);
    // The first action of all() with exactly this identifier.
    static std::optional<ActionDefinition> action(const std::string& id);
};

} // namespace pelmora
