// SPDX-License-Identifier: MIT
#include "actions/ActionEngine.h"

#include "actions/AIService.h"

#include <algorithm>

namespace pelmora {

namespace {

ActionEngine::Environment& environmentSlot() {
    static ActionEngine::Environment environment;
    return environment;
}

ActionRegistry::Provider& suiteProvider() {
    static ActionRegistry::Provider provider;
    return provider;
}

ActionRegistry::Provider& catalogProvider() {
    static ActionRegistry::Provider provider;
    return provider;
}

} // namespace

void ActionEngine::setEnvironment(Environment environment) { environmentSlot() = environment; }

const ActionEngine::Environment& ActionEngine::environment() { return environmentSlot(); }

void ActionEngine::execute(const ActionDefinition& action, const ActionContext& context,
                           std::optional<std::string> input, std::shared_ptr<ActionRun> run, ActionDone done) {
    if (const auto* instant = std::get_if<ActionDefinition::Instant>(&action.body)) {
        if (*instant)
            (*instant)();
        done(ActionOutput::none());
        return;
    }
    const auto& body = std::get<ActionDefinition::Task>(action.body);

    if (action.permissions.contains(ActionPermission::ai)) {
        const AIService* ai = AIService::shared();
        if (!ai || !ai->ready()) {
            if (run && run->activity())
                run->activity()->finish();
            done(base::Failure{ActionError::message(std::string(AIPhrases::needsKey.text()))});
            return;
        }
    }

    const bool callersRun = static_cast<bool>(run);
    if (!run) {
        std::shared_ptr<LiveActivity> activity;
        if (action.activity && environment().live)
            activity = environment().live->start(action.symbol, action.tint, action.activity->text());
        run = std::make_shared<ActionRun>(std::move(activity));
    }
    if (!body) {
        done(ActionOutput::none());
        return;
    }

    // A body that reports twice is heard once.
    auto reported = std::make_shared<bool>(false);
    body(context, run, std::move(input),
         [run, callersRun, reported, done = std::move(done)](ActionResult result) {
             if (*reported)
                 return;
             *reported = true;
             if (const auto& activity = run->activity()) {
                 if (result.ok() || callersRun)
                     activity->finish();
                 else
                     activity->fail(result.error().description());
             }
             done(std::move(result));
         });
}

bool ActionEngine::perform(const std::string& id, const std::vector<ActionDefinition>& list) {
    const auto found = std::find_if(list.begin(), list.end(), [&](const ActionDefinition& action) { return action.id == id; });
    if (found == list.end())
        return false;
    found->run();
    return true;
}

void ActionRegistry::setSuiteActions(Provider provider) { suiteProvider() = std::move(provider); }

void ActionRegistry::setCatalog(Provider provider) { catalogProvider() = std::move(provider); }

std::vector<ActionDefinition> ActionRegistry::suiteActions() {
    return suiteProvider() ? suiteProvider()() : std::vector<ActionDefinition>{};
}

std::vector<ActionDefinition> ActionRegistry::catalog() {
    return catalogProvider() ? catalogProvider()() : std::vector<ActionDefinition>{};
}

std::vector<ActionDefinition> ActionRegistry::all() {
    auto actions = suiteActions();
    auto context = catalog();
    actions.insert(actions.end(), std::make_move_iterator(context.begin()), std::make_move_iterator(context.end()));
    return actions;
}

std::vector<ActionDefinition> ActionRegistry::actions(const ActionContext& context) {
    const ActionInput primary = context.primary();
    struct Kept {
        ActionDefinition action;
        std::size_t position;
    };
    std::vector<Kept> kept;
    auto list = catalog();
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].fits(context))
            kept.push_back({std::move(list[i]), i});
    std::stable_sort(kept.begin(), kept.end(), [primary](const Kept& a, const Kept& b) {
        const auto key = [primary](const Kept& k) {
            return std::tuple(k.action.accepts.contains(primary) ? 0 : 1, k.action.accepts.size(), k.position);
        };
        return key(a) < key(b);
    });
    std::vector<ActionDefinition> result;
    result.reserve(kept.size());
    for (auto& entry : kept)
        result.push_back(std::move(entry.action));
    return result;
}

std::optional<ActionDefinition> ActionRegistry::action(const std::string& id) {
    for (auto& action : all())
        if (action.id == id)
            return std::move(action);
    return std::nullopt;
}

} // namespace pelmora
