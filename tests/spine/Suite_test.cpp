// SPDX-License-Identifier: MIT
// The hub's mechanism on virtual time: start, coalesced apply, tick, notices, scripted control,
// shutdown, and callbacks that arrive after it is gone.
#include "HubFixture.h"

#include "app/ScriptedControl.h"
#include "panel/Suite.h"

#include <gmock/gmock.h>

using namespace pelmora;
using namespace std::chrono_literals;
using ::testing::ElementsAre;

namespace {

class SuiteTest : public test::HubFixture {
protected:
    // Counts every apply() and keeps the island switch each one saw.
    void countApplies(Suite& hub) {
        hub.addApplyStep({"probe", [this](const SuiteSettings& settings) { applied.push_back(settings.island); }});
    }
    std::vector<bool> applied;
};

TEST_F(SuiteTest, TenSwitchesInOneTurnApplyOnceAfterTheTurn) {
    AppModel& app = makeModel();
    Suite& hub = app.hub();
    countApplies(hub);
    app.start();
    ASSERT_EQ(applied.size(), 1u) << "start applies once";

    hub.settings.island = false;
    for (int i = 0; i < 9; ++i)
        hub.settings.mixer.update([](bool& on) { on = !on; });
    EXPECT_EQ(applied.size(), 1u) << "nothing is applied within the turn";
    EXPECT_TRUE(hub.applyPending());
    loop.runPending();
    EXPECT_THAT(applied, ElementsAre(true, false)) << "one apply, reading the settings afresh";
    EXPECT_FALSE(hub.applyPending());

    hub.settings.island = true;
    loop.runPending();
    EXPECT_THAT(applied, ElementsAre(true, false, true));
}

TEST_F(SuiteTest, StepsRunInTheirOrderEveryTime) {
    AppModel& app = makeModel();
    std::vector<std::string> ran;
    for (const char* name : {"first", "second", "third"})
        app.hub().addApplyStep({name, [&ran, name](const SuiteSettings&) { ran.push_back(name); }});
    // The hub's own rows come first.
    EXPECT_THAT(app.hub().applyStepNames(), ElementsAre("island", "agents", "hooks", "first", "second", "third"));
    app.hub().apply(); // also before start
    app.hub().apply();
    EXPECT_THAT(ran, ElementsAre("first", "second", "third", "first", "second", "third"));
}

TEST_F(SuiteTest, SettingsChangesBeforeStartApplyNothing) {
    AppModel& app = makeModel();
    countApplies(app.hub());
    app.hub().settings.island = false;
    loop.runPending();
    EXPECT_TRUE(applied.empty());
    EXPECT_FALSE(app.hub().started());
}

TEST_F(SuiteTest, ASecondStartChangesNothing) {
    ScriptedControl::install();
    AppModel& app = makeModel({}, {"PELMORA", "--qa"});
    Suite& hub = app.hub();
    countApplies(hub);
    int ticks = 0;
    hub.addHousekeepingStep([&ticks] { ++ticks; });
    hub.start(app);
    const std::size_t timers = loop.timerCount();
    hub.start(app);
    app.start(); // the model's own start would start the hub a third time
    EXPECT_EQ(applied.size(), 1u);
    EXPECT_EQ(loop.timerCount(), timers + 1) << "only the model's own tick is new";
    EXPECT_EQ(bus.observerCount(), 2u) << "scripted control and the studio's notice are observed once";
    loop.advance(3s);
    EXPECT_EQ(ticks, 3) << "one housekeeping tick a second, not two";
}

TEST_F(SuiteTest, StartTakesTheModelsLanguage) {
    store.set("language", std::string("uk"));
    AppModel& app = makeModel();
    EXPECT_EQ(app.hub().language(), Language::uk);
    EXPECT_EQ(currentLanguage(), Language::uk);
    app.start();
    EXPECT_EQ(app.hub().app(), &app);
    EXPECT_EQ(Suite::shared(), &app.hub());
}

TEST_F(SuiteTest, ALanguageWriteOfTheSameValueCallsNothing) {
    AppModel& app = makeModel();
    std::vector<Suite::Field> heard;
    app.hub().observe([&heard](Suite::Field field) { heard.push_back(field); });
    app.hub().setLanguage(Language::en);
    EXPECT_TRUE(heard.empty());
    app.hub().setLanguage(Language::fr);
    EXPECT_THAT(heard, ElementsAre(Suite::Field::language));
    EXPECT_EQ(currentLanguage(), Language::fr);
}

TEST_F(SuiteTest, ShutdownRunsItsStepsInOrderOnce) {
    AppModel& app = makeModel();
    std::vector<std::string> stopped;
    for (const char* name : {"voice", "stage", "now playing"})
        app.hub().addShutdownStep({name, [&stopped, name] { stopped.push_back(name); }});
    app.start();
    app.shutdown();
    app.shutdown();
    app.hub().shutdown();
    EXPECT_THAT(stopped, ElementsAre("voice", "stage", "now playing"));
    EXPECT_THAT(app.hub().shutdownStepNames(), ElementsAre("voice", "stage", "now playing"));
}

TEST_F(SuiteTest, CallbacksAfterTheHubIsGoneDoNothing) {
    {
        ScriptedControl::install();
        AppModel& app = makeModel({}, {"PELMORA", "--qa"});
        app.start();
        app.hub().settings.island = false; // queues an apply
        bus.deliver("com.pelmora.qa", "panel.system.end"); // queues a scroll
        model.reset();
    }
    EXPECT_EQ(Suite::shared(), nullptr);
    EXPECT_EQ(bus.observerCount(), 0u) << "the hub stops listening when it goes";
    loop.runPending();
    loop.advance(5s);
    SUCCEED();
}

struct NoticeCase {
    IslandNotice::Style style;
    std::optional<std::string> detail;
    Toast::Tone tone;
    std::string text;
};

TEST_F(SuiteTest, NoticesBecomeToastsWhileTheIslandsNoticesAreOff) {
    AppModel& app = makeModel();
    app.start();
    app.hub().settings.islandNotices = false;
    EXPECT_FALSE(app.hub().noticesShow());
    const std::vector<NoticeCase> cases = {
        {IslandNotice::Style::success, "report.pdf", Toast::Tone::success, "Downloaded \u00B7 report.pdf"},
        {IslandNotice::Style::info, std::nullopt, Toast::Tone::success, "Downloaded"},
        {IslandNotice::Style::warning, "12 %", Toast::Tone::warning, "Downloaded \u00B7 12 %"},
        {IslandNotice::Style::alert, "", Toast::Tone::warning, "Downloaded \u00B7 "},
    };
    for (const NoticeCase& c : cases) {
        IslandNotice notice("arrow.down.circle.fill", QColor(), "Downloaded");
        notice.detail = c.detail;
        notice.style = c.style;
        app.hub().notify(notice);
        ASSERT_TRUE(app.toast());
        EXPECT_EQ(app.toast()->symbol, "arrow.down.circle.fill");
        EXPECT_EQ(app.toast()->text, c.text);
        EXPECT_EQ(app.toast()->tone, c.tone) << c.text;
    }
}

TEST_F(SuiteTest, NoticesWithoutAPanelModelAreDropped) {
    AppModel& app = makeModel(/*preview=*/true);
    app.start(); // a preview model never hands itself to the hub
    app.hub().settings.island = false;
    app.hub().notify(IslandNotice("timer", QColor(), "Time is up"));
    EXPECT_FALSE(app.toast());
    EXPECT_FALSE(app.hub().island().notice());
}

TEST_F(SuiteTest, MascotMoodFirstMatchWins) {
    struct Case {
        std::string symbol;
        IslandNotice::Style style;
        PandaMood mood;
    };
    const Case cases[] = {
        {"battery.0percent", IslandNotice::Style::success, PandaMood::sleepy},
        {"battery.25percent", IslandNotice::Style::warning, PandaMood::sleepy},
        {"battery.75percent", IslandNotice::Style::info, PandaMood::hello},
        {"timer", IslandNotice::Style::success, PandaMood::alarm},
        {"timer.circle", IslandNotice::Style::success, PandaMood::done},
        {"x", IslandNotice::Style::info, PandaMood::hello},
        {"x", IslandNotice::Style::success, PandaMood::done},
        {"x", IslandNotice::Style::warning, PandaMood::limit},
        {"x", IslandNotice::Style::alert, PandaMood::alarm},
    };
    for (const Case& c : cases) {
        IslandNotice notice(c.symbol, QColor(), "x");
        notice.style = c.style;
        EXPECT_EQ(Suite::pandaMood(notice), c.mood) << c.symbol;
    }
}

TEST_F(SuiteTest, ScriptedControlOnlyWithTheFlag) {
    ScriptedControl::install();
    AppModel& app = makeModel({}, {"PELMORA", "--qaa", "qa"});
    app.start();
    EXPECT_EQ(bus.observerCount(), 1u) << "the agents' studio notice only";
    EXPECT_EQ(bus.deliver("com.pelmora.qa", "panel.work"), 0);
    EXPECT_EQ(app.pane(), Pane::energy);
}

TEST_F(SuiteTest, ScriptedPanelCommands) {
    ScriptedControl::install();
    AppModel& app = makeModel({}, {"PELMORA", "--background", "--qa"});
    int shown = 0;
    int hidden = 0;
    app.onShow = [&shown] { ++shown; };
    app.onHide = [&hidden] { ++hidden; };
    app.start();

    bus.deliver("com.pelmora.qa", "panel.work");
    EXPECT_EQ(app.pane(), Pane::work);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(store.text("pane"), "work");

    bus.deliver("com.pelmora.qa", "..panel...hide..");
    EXPECT_EQ(hidden, 1);

    bus.deliver("com.pelmora.qa", "panel.system.end");
    EXPECT_EQ(app.pane(), Pane::system);
    loop.advance(799ms);
    EXPECT_EQ(app.scrollToEnd(), 0);
    loop.advance(1ms);
    EXPECT_EQ(app.scrollToEnd(), 1);

    // Empty, unknown and incomplete commands, and those of features the program lacks.
    for (const char* command : {"", ".", "panel", "panel.music", "Panel.work", "panel.Work", "bogus.work",
                                "context.close"})
        bus.deliver("com.pelmora.qa", command);
    EXPECT_EQ(app.pane(), Pane::system);
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(hidden, 1);
    EXPECT_FALSE(app.toast());
}

TEST_F(SuiteTest, OpenSettingsShowsTheFeaturesPane) {
    AppModel& app = makeModel();
    int shown = 0;
    app.onShow = [&shown] { ++shown; };
    app.hub().openSettings(); // before start there is no model to show
    EXPECT_EQ(shown, 0);
    app.start();
    app.toggleMenu();
    app.hub().openSettings();
    EXPECT_EQ(app.pane(), Pane::features);
    EXPECT_FALSE(app.menuOpen());
    EXPECT_EQ(shown, 1);
}

TEST_F(SuiteTest, OpenAutomationsShowsTheAutomationsTab) {
    AppModel& app = makeModel();
    int shown = 0;
    app.onShow = [&shown] { ++shown; };
    app.hub().openAutomations(); // before start there is no model to show
    EXPECT_EQ(shown, 0);
    app.start();
    app.hub().openAutomations();
    EXPECT_EQ(app.pane(), Pane::automations);
    EXPECT_EQ(shown, 1);
}

TEST_F(SuiteTest, ObservableFieldsTellOnlyChanges) {
    AppModel& app = makeModel();
    std::vector<Suite::Field> heard;
    app.hub().observe([&heard](Suite::Field field) { heard.push_back(field); });
    app.hub().setMicMuted(false);
    app.hub().setSpectrumLevels({});
    app.hub().setMicMuted(true);
    app.hub().setSpectrumLevels({0.5f, 0.25f});
    app.hub().setSpectrumLevels({0.5f, 0.25f});
    EXPECT_THAT(heard, ElementsAre(Suite::Field::micMuted, Suite::Field::spectrumLevels));
    EXPECT_TRUE(app.hub().callMicOff()) << "every microphone muted means the call's is off";
}

} // namespace
