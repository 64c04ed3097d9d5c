// SPDX-License-Identifier: MIT
#include "ActionsSupport.h"
#include "../spine/CurrentLanguage.h"

#include "actions/ActionEngine.h"
#include "actions/ContextActionsPanel.h"
#include "actions/ContextCatalog.h"

#include <gtest/gtest.h>

using namespace pelmora;
using namespace pelmora::test;

namespace {

using Key = ContextActionsPanel::Key;
using Press = ContextActionsPanel::KeyPress;

Press press(Key key) { return Press{key, 0, false, false, true, false}; }
Press control(Key key, int digit = 0) { return Press{key, digit, true, true, false, false}; }

class PanelTest : public ::testing::Test {
protected:
    PanelTest() {
        center.notify = [](IslandNotice) {};
        ActionEngine::setEnvironment({&loop, &center});
        ActionRegistry::setCatalog([this] { return catalog; });
        auto text = [this](std::string id, std::string title) {
            auto action = ActionDefinition::task(
                id, PhraseValue(title, title, title, title), "star",
                [this, id](const ActionContext& context, std::shared_ptr<ActionRun> run, std::optional<std::string> input,
                           ActionDone done) {
                    started.push_back(id + ":" + input.value_or("-"));
                    run->stream("partial");
                    pending.push_back([context, done, id] {
                        if (id == "t.fail")
                            done(base::Failure{ActionError::message("Broke")});
                        else if (id == "t.notice")
                            done(ActionOutput::notice("Done!", "checkmark"));
                        else if (id == "t.files")
                            done(ActionOutput::files({"/tmp/a.zip"}));
                        else
                            done(ActionOutput::text("Result of " + context.text.value_or("")));
                    });
                });
            action.accepts = {ActionInput::text};
            action.keywords = {"kw" + title};
            return action;
        };
        catalog = {text("t.one", "One"), text("t.two", "Two"), text("t.fail", "Fail"), text("t.notice", "Notice"),
                   text("t.files", "Files"), text("t.prompt", "Prompt")};
        catalog.back().prompt = ActionPrompt{PhraseValue("Ask", "Ask", "Ask", "Ask"),
                                             [](const ActionContext& context) { return "about " + context.text.value_or(""); }};
        catalog.back().activity = PhraseValue("Asking", "Asking", "Asking", "Asking");

        ContextActionsPanel::Hooks hooks;
        hooks.show = [this] { ++shows; };
        hooks.hide = [this] { ++hides; };
        hooks.notify = [this](IslandNotice notice) { notices.push_back(notice.title); };
        hooks.copy = [this](const std::string& text) { copied.push_back(text); };
        hooks.paste = [this](const std::string& text) { pasted.push_back(text); };
        hooks.shelfAddText = [this](const std::string& text) { shelved.push_back(text); };
        hooks.readSelection = [](std::function<void(ActionContext)> then) { then(ActionContext(std::string("selected"))); };
        hooks.openAISettings = [this] { ++settingsOpened; };
        hooks.live = &center;
        panel = std::make_unique<ContextActionsPanel>(hooks);
    }
    ~PanelTest() override {
        panel.reset();
        ActionRegistry::setCatalog(nullptr);
        ActionEngine::setEnvironment({});
    }

    void finishRuns() {
        auto runs = std::move(pending);
        pending.clear();
        for (auto& run : runs)
            run();
    }
    std::string stage() { return panel->model().stageID(); }

    CurrentLanguage language{Language::en};
    ManualRunLoop loop;
    LiveActivityCenter center{loop};
    std::vector<ActionDefinition> catalog;
    std::vector<std::string> started, notices, copied, pasted, shelved;
    std::vector<std::function<void()>> pending;
    int shows = 0, hides = 0, settingsOpened = 0;
    std::unique_ptr<ContextActionsPanel> panel;
};

} // namespace

TEST_F(PanelTest, OpeningListsTheFittingActionsAndKeysChoose) {
    panel->toggle();
    EXPECT_TRUE(panel->isOpen());
    EXPECT_EQ(shows, 1);
    EXPECT_EQ(panel->model().actions().size(), 6u);
    panel->open(); // open while open does nothing
    EXPECT_EQ(shows, 1);

    EXPECT_TRUE(panel->key(press(Key::down)));
    EXPECT_TRUE(panel->key(press(Key::returnKey)));
    EXPECT_EQ(started, std::vector<std::string>{"t.two:"});
    EXPECT_EQ(stage(), "running.t.two");
    EXPECT_EQ(panel->model().resultText(), "partial");
    finishRuns();
    EXPECT_EQ(stage(), "result.t.two");
    EXPECT_EQ(panel->model().resultText(), "Result of selected");

    EXPECT_TRUE(panel->key(press(Key::deleteKey)));
    EXPECT_EQ(stage(), "list");
    EXPECT_FALSE(panel->key(control(Key::digit, 9))); // fewer than nine visible: not used up
    EXPECT_TRUE(panel->key(control(Key::digit, 3)));
    EXPECT_EQ(started.back(), "t.fail:");
    finishRuns();
    EXPECT_EQ(stage(), "failed.t.fail");
    EXPECT_TRUE(panel->key(press(Key::escape)));
    EXPECT_FALSE(panel->isOpen());
    EXPECT_EQ(hides, 1);
    panel->close();
    EXPECT_EQ(hides, 1);
}

TEST_F(PanelTest, EscapeClearsTheFilterFirstAndReturnWithNothingVisibleIsUsedUp) {
    panel->open(ActionContext(std::string("x")));
    panel->model().setFilter("zzz");
    EXPECT_TRUE(panel->key(press(Key::returnKey)));
    EXPECT_TRUE(started.empty());
    EXPECT_TRUE(panel->key(press(Key::escape)));
    EXPECT_TRUE(panel->isOpen());
    EXPECT_EQ(panel->model().filter(), "");
    panel->model().setFilter("kwf");
    EXPECT_EQ(panel->model().visible().size(), 2u);
    EXPECT_TRUE(panel->key(press(Key::escape)));
    EXPECT_TRUE(panel->key(press(Key::escape)));
    EXPECT_FALSE(panel->isOpen());
}

TEST_F(PanelTest, PromptsAskFirstAndStaleRunsAreDropped) {
    panel->open(ActionContext(std::string("doc")));
    panel->choose(catalog.back());
    EXPECT_EQ(stage(), "prompt.t.prompt");
    EXPECT_EQ(panel->model().input(), "about doc");
    EXPECT_TRUE(panel->key(press(Key::escape)));
    EXPECT_EQ(stage(), "list");
    EXPECT_EQ(panel->model().input(), "");

    panel->choose(catalog.back());
    panel->model().setInput("why?");
    panel->submitPrompt();
    EXPECT_EQ(started.back(), "t.prompt:why?");
    ASSERT_EQ(center.items().size(), 1u);
    // Escape while running: back to the list, the activity ends, the result never shows.
    EXPECT_TRUE(panel->key(press(Key::escape)));
    EXPECT_TRUE(center.items().empty());
    finishRuns();
    EXPECT_EQ(stage(), "list");

    // A newer run replaces an older one; closing drops the last.
    panel->choose(catalog[0]);
    panel->choose(catalog[1]);
    finishRuns();
    EXPECT_EQ(panel->model().resultText(), "Result of doc");
    EXPECT_EQ(stage(), "result.t.two");
    panel->choose(catalog[0]);
    panel->close();
    finishRuns();
    EXPECT_EQ(stage(), "running.t.one");
    EXPECT_TRUE(notices.empty());
}

TEST_F(PanelTest, OutcomesCopyPasteShelveAndNotify) {
    panel->open(ActionContext(std::string("a")));
    panel->choose(catalog[3]);
    finishRuns();
    EXPECT_FALSE(panel->isOpen());
    EXPECT_EQ(notices, std::vector<std::string>{"Done!"});

    panel->open(ActionContext(std::string("a")));
    panel->choose(catalog[0]);
    finishRuns();
    Press withSelection = control(Key::c);
    withSelection.textSelected = true;
    EXPECT_FALSE(panel->key(withSelection));
    EXPECT_TRUE(panel->isOpen());
    EXPECT_TRUE(panel->key(control(Key::c)));
    EXPECT_EQ(copied, std::vector<std::string>{"Result of a"});
    EXPECT_EQ(notices.back(), "Copy");

    panel->open(ActionContext(std::string("b")));
    panel->choose(catalog[0]);
    finishRuns();
    EXPECT_TRUE(panel->key(control(Key::returnKey)));
    EXPECT_EQ(pasted, std::vector<std::string>{"Result of b"});
    EXPECT_FALSE(panel->isOpen());

    panel->open(ActionContext(std::string("c")));
    panel->choose(catalog[0]);
    finishRuns();
    panel->shelveResult();
    EXPECT_EQ(shelved, std::vector<std::string>{"Result of c"});
    EXPECT_EQ(notices.back(), "On the shelf");

    // A click outside closes the panel and drops the run.
    panel->open(ActionContext(std::string("d")));
    panel->choose(catalog[4]);
    EXPECT_EQ(stage(), "running.t.files");
    panel->outsideClick();
    EXPECT_FALSE(panel->isOpen());

    panel->open(ActionContext(std::string("e")));
    panel->setSharing(true);
    panel->outsideClick();
    panel->otherApplication();
    EXPECT_TRUE(panel->isOpen());
    panel->setSharing(false);
    panel->openAISettings();
    EXPECT_FALSE(panel->isOpen());
    EXPECT_EQ(settingsOpened, 1);
}

// The catalogue's "Share…" runs to its end at once, with its menu still up: the panel stays
// open under the menu until the menu is gone.
TEST_F(PanelTest, TheShareActionLeavesItsMenuUpOverThePanel) {
    ContextActionsPanel::Hooks hooks;
    std::vector<ActionContext> shown;
    std::function<void()> closeMenu;
    hooks.share = [&](const ActionContext& items, std::function<void()> closed) {
        shown.push_back(items);
        closeMenu = std::move(closed);
    };
    hooks.show = [this] { ++shows; };
    hooks.hide = [this] { ++hides; };
    ContextActionsPanel sharer(hooks);
    ContextServices services;
    services.share = [&](const ActionContext& items) { sharer.share(items); };
    ContextCatalog::setServices(std::move(services));
    std::optional<ActionDefinition> share;
    for (auto& action : ContextCatalog::all())
        if (action.id == "file.share")
            share = action;
    ASSERT_TRUE(share);

    sharer.open(ActionContext(std::nullopt, std::nullopt, std::nullopt, {"/tmp/a.txt"}));
    sharer.choose(*share);
    loop.advance(std::chrono::milliseconds(10));
    ASSERT_EQ(shown.size(), 1u) << "the menu was shown";
    EXPECT_EQ(shown.front().files, std::vector<std::filesystem::path>{"/tmp/a.txt"});
    EXPECT_TRUE(sharer.isOpen()) << "the panel stays under its menu";
    EXPECT_EQ(hides, 0);
    ASSERT_TRUE(closeMenu);
    closeMenu();
    EXPECT_FALSE(sharer.isOpen());
    EXPECT_EQ(hides, 1);
    ContextCatalog::setServices({});
}

TEST_F(PanelTest, ShareHoldsThePanelOpenUntilTheMenuIsGone) {
    ContextActionsPanel::Hooks hooks;
    std::vector<ActionContext> shown;
    std::function<void()> closeMenu;
    hooks.share = [&](const ActionContext& items, std::function<void()> closed) {
        shown.push_back(items);
        closeMenu = std::move(closed);
    };
    hooks.hide = [this] { ++hides; };
    ContextActionsPanel sharer(hooks);
    const ActionContext files(std::nullopt, std::nullopt, std::nullopt, {"/tmp/a.txt"});

    sharer.share(files);
    EXPECT_TRUE(shown.empty()) << "nothing while the panel is closed";
    sharer.open(ActionContext(std::string("x")));
    sharer.share(ActionContext());
    EXPECT_TRUE(shown.empty()) << "nothing to share";

    sharer.share(files);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(sharer.sharing());
    sharer.outsideClick();
    sharer.otherApplication();
    EXPECT_TRUE(sharer.isOpen());
    closeMenu();
    EXPECT_FALSE(sharer.sharing());
    EXPECT_FALSE(sharer.isOpen());
}
