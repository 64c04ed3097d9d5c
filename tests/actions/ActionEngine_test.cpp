// SPDX-License-Identifier: MIT
#include "ActionsSupport.h"
#include "../spine/CurrentLanguage.h"

#include "actions/AIService.h"
#include "actions/ActionEngine.h"

#include "host/MemoryKeychain.h"

#include <gtest/gtest.h>

using namespace pelmora;
using namespace pelmora::test;

namespace {

struct Call {
    ActionContext context;
    std::optional<std::string> input;
    std::shared_ptr<ActionRun> run;
};

class ActionEngineTest : public ::testing::Test {
protected:
    ActionEngineTest() {
        center.notify = [this](IslandNotice notice) { notices.push_back(notice); };
        ActionEngine::setEnvironment({&loop, &center});
    }
    ~ActionEngineTest() override {
        ActionEngine::setEnvironment({});
        ActionRegistry::setCatalog(nullptr);
        ActionRegistry::setSuiteActions(nullptr);
        AIService::setShared(nullptr);
    }

    // A task whose body records its call and ends as told.
    ActionDefinition task(std::string id, std::optional<ActionError> failure = std::nullopt) {
        return ActionDefinition::task(std::move(id), PhraseValue("Task", "Задача", "Задача", "Tâche"), "bolt",
                                      [this, failure](const ActionContext& context, std::shared_ptr<ActionRun> run,
                                                      std::optional<std::string> input, ActionDone done) {
                                          calls.push_back({context, input, run});
                                          if (failure)
                                              done(base::Failure{*failure});
                                          else
                                              done(ActionOutput::text("out"));
                                      });
    }

    std::optional<ActionResult> execute(const ActionDefinition& action, std::shared_ptr<ActionRun> run = nullptr,
                                        ActionContext context = ActionContext(std::string("x"))) {
        std::optional<ActionResult> result;
        ActionEngine::execute(action, context, std::string("typed"), std::move(run), [&](ActionResult r) { result = std::move(r); });
        return result;
    }

    CurrentLanguage language{Language::en};
    ManualRunLoop loop;
    LiveActivityCenter center{loop};
    std::vector<IslandNotice> notices;
    std::vector<Call> calls;
};

} // namespace

TEST_F(ActionEngineTest, AnInstantBodyRunsOnceAndLeavesTheRunAlone) {
    int ran = 0;
    const auto action = ActionDefinition::instant("i", PhraseValue("I", "I", "I", "I"), "star", [&] { ++ran; });
    auto run = std::make_shared<ActionRun>(center.start("star", Qt::white, "Mine"));
    auto result = execute(action, run);
    ASSERT_TRUE(result && result->ok());
    EXPECT_TRUE(std::holds_alternative<ActionOutput::None>(result->value().value));
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(run->activity()->state(), LiveActivity::State::running);
}

TEST_F(ActionEngineTest, AnEngineRunShowsAnActivityThatEndsWithTheBody) {
    auto action = task("t");
    action.activity = PhraseValue("Working", "Работа", "Робота", "Travail");
    auto result = execute(action);
    ASSERT_TRUE(result && result->ok());
    EXPECT_EQ(std::get<ActionOutput::Text>(result->value().value).text, "out");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].input, "typed");
    ASSERT_TRUE(calls[0].run->activity());
    EXPECT_EQ(calls[0].run->activity()->title(), "Working");
    EXPECT_EQ(calls[0].run->activity()->state(), LiveActivity::State::done);
    EXPECT_TRUE(notices.empty());

    // Without an activity phrase the run has none.
    auto plain = task("p");
    ASSERT_TRUE(execute(plain)->ok());
    EXPECT_FALSE(calls[1].run->activity());
}

TEST_F(ActionEngineTest, AFailureFailsTheEnginesActivityButOnlyFinishesTheCallers) {
    auto action = task("t", ActionError::message("Broke"));
    action.activity = PhraseValue("Working", "Работа", "Робота", "Travail");
    auto result = execute(action);
    ASSERT_TRUE(result && !result->ok());
    EXPECT_EQ(result->error().description(), "Broke");
    EXPECT_EQ(calls[0].run->activity()->state(), LiveActivity::State::failed);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].detail, "Broke");

    auto mine = std::make_shared<ActionRun>(center.start("star", Qt::white, "Mine"));
    result = execute(action, mine);
    ASSERT_FALSE(result->ok());
    EXPECT_EQ(calls[1].run, mine); // no second activity: the caller's run is used as it is
    EXPECT_EQ(mine->activity()->state(), LiveActivity::State::done);
    EXPECT_EQ(center.items().size(), 0u);
    EXPECT_EQ(notices.size(), 1u);
}

TEST_F(ActionEngineTest, AIActionsAreRefusedWhileTheClientIsNotReady) {
    auto action = task("ai.x");
    action.permissions = {ActionPermission::ai};
    action.activity = PhraseValue("Asking", "Asking", "Asking", "Asking");

    auto mine = std::make_shared<ActionRun>(center.start("star", Qt::white, "Mine"));
    CurrentLanguage ukrainian(Language::uk);
    auto result = execute(action, mine);
    ASSERT_TRUE(result && !result->ok());
    EXPECT_EQ(result->error().description(), "Додайте ключ ШІ: Налаштування → ШІ для дій.");
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(mine->activity()->state(), LiveActivity::State::done);
    EXPECT_TRUE(center.items().empty()); // none started

    // A client with a key and a model lets it through.
    MemoryDefaults defaults;
    auto keychain = std::make_shared<MemoryKeychain>();
    AIService ai({loop, defaults, keychain, [](std::function<void()> work) { work(); }});
    AIService::setShared(&ai);
    EXPECT_FALSE(execute(action)->ok());
    ai.setKey("sk-1");
    loop.runPending();
    ASSERT_TRUE(ai.ready());
    EXPECT_TRUE(execute(action)->ok());
    EXPECT_EQ(calls.size(), 1u);
}

TEST_F(ActionEngineTest, RunAndPerformStartOnTheNextTurnWithTheEmptyContext) {
    const auto action = task("t");
    action.run();
    EXPECT_TRUE(calls.empty());
    loop.runPending();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_FALSE(calls[0].context.text);
    EXPECT_FALSE(calls[0].input);

    int first = 0, second = 0;
    const std::vector<ActionDefinition> list = {
        ActionDefinition::instant("a", PhraseValue("A", "A", "A", "A"), "s", [&] { ++first; }),
        ActionDefinition::instant("a", PhraseValue("A", "A", "A", "A"), "s", [&] { ++second; }),
    };
    EXPECT_FALSE(ActionEngine::perform("A", list));
    EXPECT_TRUE(ActionEngine::perform("a", list));
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
    EXPECT_TRUE(ActionEngine::perform("t", {task("t")}));
    loop.runPending();
    EXPECT_EQ(calls.size(), 2u);
}

TEST_F(ActionEngineTest, TheRegistryOrdersByPrimaryKindThenSpecificityThenCatalogue) {
    ActionsFolder dir;
    const auto a = dir.png("a.png");
    const auto b = dir.png("b.png");
    auto make = [this](std::string id, std::set<ActionInput> accepts) {
        auto action = task(std::move(id));
        action.accepts = std::move(accepts);
        return action;
    };
    ActionRegistry::setCatalog([&] {
        return std::vector<ActionDefinition>{
            make("file.one", {ActionInput::file}),
            make("any", {ActionInput::file, ActionInput::image, ActionInput::text}),
            make("image.one", {ActionInput::image}),
            make("text.one", {ActionInput::text}),
            make("image.two", {ActionInput::image}),
            make("image.file", {ActionInput::image, ActionInput::file}),
        };
    });
    auto ids = [](const std::vector<ActionDefinition>& list) {
        std::vector<std::string> names;
        for (const auto& action : list)
            names.push_back(action.id);
        return names;
    };
    EXPECT_EQ(ids(ActionRegistry::actions(ActionContext(std::nullopt, std::nullopt, std::nullopt, {a, b}))),
              (std::vector<std::string>{"image.one", "image.two", "image.file", "any", "file.one"}));
    EXPECT_EQ(ids(ActionRegistry::actions(ActionContext(std::string("t")))), (std::vector<std::string>{"text.one", "any"}));
    EXPECT_TRUE(ActionRegistry::actions(ActionContext(std::string(""))).empty());

    ActionRegistry::setSuiteActions([] {
        return std::vector<ActionDefinition>{ActionDefinition::instant("image.one", PhraseValue("Suite", "S", "S", "S"), "s", [] {})};
    });
    ASSERT_TRUE(ActionRegistry::action("image.one"));
    EXPECT_EQ(ActionRegistry::action("image.one")->title.text(Language::en), "Suite");
    EXPECT_EQ(ActionRegistry::all().size(), 7u);
    EXPECT_FALSE(ActionRegistry::action("nope"));
}
