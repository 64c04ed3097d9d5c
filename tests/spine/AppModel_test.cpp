// SPDX-License-Identifier: MIT
// The main panel's model: its defaults keys, start and shutdown, actions, toasts, texts and numbers.
#include "HubFixture.h"

#include "spine/L10n.h"

#include <gmock/gmock.h>

#include <cmath>
#include <limits>

using namespace pelmora;
using namespace std::chrono_literals;
using ::testing::ElementsAre;

namespace {

using AppModelTest = test::HubFixture;

TEST_F(AppModelTest, FirstLaunchWithEmptyDefaults) {
    AppModel& app = makeModel();
    EXPECT_EQ(app.language(), Language::en);
    EXPECT_EQ(app.pane(), Pane::energy);
    EXPECT_EQ(app.workRange(), WorkRange::today);
    EXPECT_FALSE(app.pinned());
    EXPECT_TRUE(app.showInDock());
    EXPECT_FALSE(app.menuOpen());
    EXPECT_FALSE(app.panelVisible());
    EXPECT_TRUE(app.statusVisible());
    EXPECT_TRUE(app.hotKeyReady());
    EXPECT_FALSE(app.toast());
    for (const char* key : {"language", "pane", "pinned", "showInDock"})
        EXPECT_FALSE(store.contains(key)) << key;
    EXPECT_EQ(store.integer("suite.settingsVersion"), 1) << "making the hub made the settings";
}

TEST_F(AppModelTest, StoredKeysAreReadAndUnusableOnesFallBackWithoutWrites) {
    struct Case {
        DefaultsValue language, pane, pinned, dock;
        Language wantLanguage;
        Pane wantPane;
        bool wantPinned, wantDock;
    };
    const Case cases[] = {
        {std::string("fr"), std::string("work"), true, false, Language::fr, Pane::work, true, false},
        {std::string("de"), std::string("music"), std::int64_t{1}, std::string("no"), Language::en, Pane::energy,
         false, true},
        {std::string("RU"), std::string("Energy"), std::string("true"), std::int64_t{0}, Language::en, Pane::energy,
         false, true},
        {true, 3.5, false, true, Language::en, Pane::energy, false, true},
    };
    for (const Case& c : cases) {
        store.set("language", c.language);
        store.set("pane", c.pane);
        store.set("pinned", c.pinned);
        store.set("showInDock", c.dock);
        store.set("suite.settingsVersion", std::int64_t{1});
        const auto before = store.all();
        AppModel& app = makeModel();
        EXPECT_EQ(app.language(), c.wantLanguage);
        EXPECT_EQ(app.pane(), c.wantPane);
        EXPECT_EQ(app.pinned(), c.wantPinned);
        EXPECT_EQ(app.showInDock(), c.wantDock);
        EXPECT_EQ(store.all(), before) << "reading writes nothing back";
    }
}

TEST_F(AppModelTest, StartStartsTheHubAndItsTicks) {
    AppModel& app = makeModel();
    app.start();
    EXPECT_TRUE(app.hub().started());
    EXPECT_EQ(app.hub().app(), &app);
    EXPECT_EQ(loop.timerCount(), 5u)
        << "the model's tick, the hub's, the power watcher and the agents' two scans (the timers' ticker waits for a timer)";
    queue.runPending();
    EXPECT_EQ(queue.timerCount(), 1u) << "the sampler's second";
    app.start();
    queue.runPending();
    EXPECT_EQ(loop.timerCount(), 5u);
    EXPECT_EQ(queue.timerCount(), 1u);
}

TEST_F(AppModelTest, APreviewModelNeverStartsTheHub) {
    AppModel& app = makeModel(/*preview=*/true);
    EXPECT_TRUE(app.preview());
    app.start();
    EXPECT_FALSE(app.hub().started());
    EXPECT_EQ(loop.timerCount(), 1u);
}

TEST_F(AppModelTest, ShutdownStopsTheHubOnce) {
    AppModel& app = makeModel();
    int stops = 0;
    app.hub().addShutdownStep({"probe", [&stops] { ++stops; }});
    app.start();
    app.shutdown();
    app.shutdown();
    EXPECT_EQ(stops, 1);
}

TEST_F(AppModelTest, SelectingTheCurrentTabOnlyClosesTheMenu) {
    AppModel& app = makeModel();
    std::vector<AppModel::Field> heard;
    app.observe([&heard](AppModel::Field field) { heard.push_back(field); });
    app.toggleMenu();
    app.select(Pane::energy);
    EXPECT_FALSE(app.menuOpen());
    EXPECT_FALSE(store.contains("pane"));
    EXPECT_THAT(heard, ElementsAre(AppModel::Field::menuOpen, AppModel::Field::menuOpen));

    app.select(Pane::automations);
    EXPECT_EQ(app.pane(), Pane::automations);
    EXPECT_EQ(store.text("pane"), "automations");
}

TEST_F(AppModelTest, PinningAndTheDockPreferenceAreStored) {
    AppModel& app = makeModel();
    int dockCalls = 0;
    app.onDockPreferenceChange = [&dockCalls] { ++dockCalls; };
    app.togglePinned();
    EXPECT_TRUE(app.pinned());
    EXPECT_EQ(store.boolean("pinned"), true);
    app.togglePinned();
    EXPECT_EQ(store.boolean("pinned"), false);

    app.setShowInDock(true); // the same value: still written and told
    EXPECT_EQ(store.boolean("showInDock"), true);
    EXPECT_EQ(dockCalls, 1);
    app.setShowInDock(false);
    EXPECT_EQ(store.boolean("showInDock"), false);
    EXPECT_EQ(dockCalls, 2);
}

TEST_F(AppModelTest, LanguageChangesReachTheHubTheStoreAndTheController) {
    AppModel& app = makeModel();
    int calls = 0;
    app.onLanguageChange = [&calls] { ++calls; };
    std::optional<Language> seen;
    app.observe([&seen](AppModel::Field field) {
        if (field == AppModel::Field::language)
            seen = currentLanguage();
    });
    app.setLanguage(Language::en);
    EXPECT_FALSE(store.contains("language"));
    EXPECT_EQ(calls, 0);
    app.setLanguage(Language::ru);
    EXPECT_EQ(store.text("language"), "ru");
    EXPECT_EQ(app.hub().language(), Language::ru);
    EXPECT_EQ(currentLanguage(), Language::ru);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(seen, Language::ru) << "views redraw with phrases already in the new language";
    EXPECT_EQ(app.text(Copy::toolsSubtitle), L10n::text(Copy::toolsSubtitle, Language::ru));
}

TEST_F(AppModelTest, ANewerToastStaysItsFullTime) {
    AppModel& app = makeModel();
    app.showToast(Toast("eye", "first", Toast::Tone::info));
    loop.advance(2s);
    app.showToast(Toast("eye", "second", Toast::Tone::success));
    ASSERT_TRUE(app.toast());
    EXPECT_EQ(app.toast()->text, "second");
    loop.advance(3399ms);
    ASSERT_TRUE(app.toast()) << "the first toast's timer does not clear the second";
    EXPECT_EQ(app.toast()->text, "second");
    loop.advance(1ms);
    EXPECT_FALSE(app.toast());
}

TEST_F(AppModelTest, TheToastTimerAfterTheModelIsGoneDoesNothing) {
    makeModel().showToast(Toast("eye", "bye"));
    model.reset();
    loop.advance(5s);
    SUCCEED();
}

TEST_F(AppModelTest, HidingThePanelClosesTheMenu) {
    AppModel& app = makeModel();
    app.panelWillShow();
    EXPECT_TRUE(app.panelVisible());
    app.toggleMenu();
    app.panelDidHide();
    EXPECT_FALSE(app.panelVisible());
    EXPECT_FALSE(app.menuOpen());
}

TEST_F(AppModelTest, TrackedSettersTellOnlyChanges) {
    AppModel& app = makeModel();
    std::vector<AppModel::Field> heard;
    app.observe([&heard](AppModel::Field field) { heard.push_back(field); });
    app.setStatusVisible(true);
    app.setHotKeyReady(false);
    app.setWorkRange(WorkRange::today);
    app.setWorkRange(WorkRange::week);
    app.requestScrollToEnd();
    app.requestScrollToEnd();
    // The work tab's header line follows the range.
    EXPECT_THAT(heard, ElementsAre(AppModel::Field::hotKeyReady, AppModel::Field::workRange, AppModel::Field::subtitle,
                                   AppModel::Field::scrollToEnd, AppModel::Field::scrollToEnd));
    EXPECT_EQ(app.scrollToEnd(), 2);
}

TEST_F(AppModelTest, Subtitles) {
    AppModel& app = makeModel();
    EXPECT_EQ(app.subtitle(Pane::tools), "Capture, alerts and utilities");
    EXPECT_EQ(app.subtitle(Pane::settings), "Version 2.4.1");
    EXPECT_EQ(app.subtitle(Pane::energy), "Closing the lid puts the computer to sleep");
    EXPECT_EQ(app.subtitle(Pane::system), "Processor \u2014 \u00B7 Memory 0%");
    EXPECT_EQ(app.subtitle(Pane::sound), "No devices");
    EXPECT_EQ(app.subtitle(Pane::work), "0s in editors today");
    for (Pane pane : {Pane::features, Pane::automations})
        EXPECT_EQ(app.subtitle(pane), "") << rawValue(pane);
    model.reset();
    EXPECT_EQ(makeModel(false, {"PELMORA"}, "").subtitle(Pane::settings), "Version 1.0");
}

struct NumberCase {
    Language language;
    std::string (*run)(const AppModel&);
    std::string want;
};

TEST_F(AppModelTest, NumberTexts) {
    const std::string nnbsp = "\u202F";
    const NumberCase cases[] = {
        {Language::en, [](const AppModel& m) { return m.percent(49.5); }, "50%"},
        {Language::en, [](const AppModel& m) { return m.percent(-0.4); }, "0%"},
        {Language::fr, [](const AppModel& m) { return m.percent(7); }, "7" + nnbsp + "%"},
        {Language::en, [](const AppModel& m) { return m.finePercent(45.04); }, "45%"},
        {Language::en, [](const AppModel& m) { return m.finePercent(45.06); }, "45.1%"},
        {Language::fr, [](const AppModel& m) { return m.finePercent(45.06); }, "45,1" + nnbsp + "%"},
        {Language::en, [](const AppModel& m) { return m.finePercent(99.96); }, "100%"},
        {Language::en, [](const AppModel& m) { return m.integer(12345); }, "12,345"},
        {Language::fr, [](const AppModel& m) { return m.integer(12345); }, "12" + nnbsp + "345"},
        {Language::ru, [](const AppModel& m) { return m.integer(-7); }, "-7"},
        {Language::en, [](const AppModel& m) { return m.gigabytes(17179869184.0); }, "16.0 GB"},
        {Language::ru, [](const AppModel& m) { return m.gigabytes(17179869184.0); }, "16,0 \u0413\u0411"},
        {Language::uk, [](const AppModel& m) { return m.gigabytes(0); }, "0,0 \u0413\u0411"},
        {Language::fr, [](const AppModel& m) { return m.gigabytes(1610612736.0); }, "1,5 Go"},
        {Language::en, [](const AppModel& m) { return m.celsius(54.5); }, "55\u00B0C"},
        {Language::en, [](const AppModel& m) { return m.celsius(-3.5); }, "-4\u00B0C"},
        {Language::fr, [](const AppModel& m) { return m.celsius(12345); }, "12345\u00B0C"},
        {Language::en, [](const AppModel& m) { return m.decimal(3.14159, 2); }, "3.14"},
        // The number formats round a half to the even neighbour.
        {Language::en, [](const AppModel& m) { return m.decimal(1234.5, 0); }, "1,234"},
        {Language::en, [](const AppModel& m) { return m.decimal(0.125, 2); }, "0.12"},
        {Language::en, [](const AppModel& m) { return m.percent(std::nan("")); }, "\u2014"},
        {Language::en, [](const AppModel& m) { return m.finePercent(1e300); }, "\u2014"},
        {Language::en, [](const AppModel& m) { return m.celsius(-std::numeric_limits<double>::infinity()); }, "\u2014"},
    };
    for (const NumberCase& c : cases) {
        store.set("language", std::string(rawValue(c.language)));
        model.reset();
        EXPECT_EQ(c.run(makeModel()), c.want) << rawValue(c.language) << " " << c.want;
    }
}

TEST_F(AppModelTest, FormatsAreMadeOncePerLanguageAndDigits) {
    AppModel& app = makeModel();
    app.integer(1);
    app.percent(2);
    app.finePercent(2.5);
    EXPECT_THAT(app.formatterKeys(), ElementsAre("en-0", "en-1"));
    app.setLanguage(Language::fr);
    EXPECT_EQ(app.integer(1000), "1\u202F000");
    EXPECT_THAT(app.formatterKeys(), ElementsAre("en-0", "en-1", "fr-0")) << "the old formats stay";
}

TEST_F(AppModelTest, TextsFollowThePanelsLanguage) {
    store.set("language", std::string("uk"));
    AppModel& app = makeModel();
    EXPECT_EQ(app.format(Copy::runDone, {"Disk"}), L10n::format(Copy::runDone, Language::uk, {"Disk"}));
    EXPECT_EQ(app.duration(125), L10n::duration(125, Language::uk));
}

} // namespace
