// SPDX-License-Identifier: MIT
// The engine's trigger side on virtual time: the ten triggers, the conditions, the 3 s rule, the
// poll's memory, the list and its file, and the folder watchers it keeps.
#include "automations/AutomationEngine.h"

#include "automations/AutomationFile.h"
#include "host/ManualRunLoop.h"
#include "host/PowerSourceHost.h"

#include <OstrelMac/MacSystem.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>

namespace pelmora {
namespace {

namespace fs = std::filesystem;
using TK = AutomationTrigger::Kind;
using CK = AutomationCondition::Kind;

using App = ostrel::Workspace::Application;

PowerSourcesInfo batteryInfo(int percent, bool onAC) {
    PowerSourcesInfo info;
    info.providingType = onAC ? "AC Power" : "Battery Power";
    PowerSourceDescription battery;
    battery.type = "InternalBattery";
    battery.powerSourceState = info.providingType;
    battery.currentCapacity = percent;
    battery.maxCapacity = 100;
    info.sources.push_back(battery);
    return info;
}

class AutomationEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/pelmora-autoengine-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = pattern;
        ::setenv("PELMORA_HOME", root.c_str(), 1);
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        power->info = batteryInfo(50, false);
        workspace->setApplications({App{10, std::string("Files"), std::string("org.gnome.Nautilus")}});
    }
    void TearDown() override {
        engine.reset();
        std::error_code error;
        fs::remove_all(root, error);
        ::unsetenv("PELMORA_HOME");
    }

    AutomationEngine& make(bool start = true) {
        AutomationEngine::Hosts hosts{loop};
        hosts.store = root / "automations.json";
        hosts.switchedOn = [this] { return on; };
        hosts.workspace = workspace;
        hosts.power = power;
        hosts.outputs = [this]() -> std::optional<std::vector<std::string>> { return outputs; };
        hosts.currentOutput = [this]() -> std::optional<std::string> { return current; };
        hosts.notify = [this](IslandNotice notice) { notices.push_back(std::move(notice)); };
        engine = std::make_unique<AutomationEngine>(std::move(hosts));
        if (start) {
            engine->start();
            // The first poll records the outputs and the minute, the first even second the battery.
            loop.advance(std::chrono::seconds(2));
        }
        return *engine;
    }

    // An automation without steps: each firing leaves one record in the history.
    Automation automation(std::string name, TK kind, std::string text = {}) {
        Automation a;
        a.name = std::move(name);
        a.trigger.kind = kind;
        a.trigger.text = std::move(text);
        return engine->add(a);
    }

    std::vector<std::string> ran() {
        loop.runPending();
        std::vector<std::string> names;
        for (auto it = engine->history().rbegin(); it != engine->history().rend(); ++it)
            names.push_back(it->name);
        return names;
    }

    void setBattery(int percent, bool onAC) {
        power->info = batteryInfo(percent, onAC);
        // Two polls: one of them falls on an even second.
        loop.advance(std::chrono::seconds(2));
    }

    fs::path root;
    ManualRunLoop loop;
    std::shared_ptr<ostrel::MemoryWorkspace> workspace = std::make_shared<ostrel::MemoryWorkspace>();
    std::shared_ptr<MemoryPowerSources> power = std::make_shared<MemoryPowerSources>();
    std::optional<std::vector<std::string>> outputs = std::vector<std::string>{"Built-in Speakers"};
    std::optional<std::string> current = std::string("Built-in Speakers");
    bool on = true;
    std::vector<IslandNotice> notices;
    std::unique_ptr<AutomationEngine> engine;
};

TEST_F(AutomationEngineTest, WhatIsThereAtStartFiresNothing) {
    make(false);
    automation("plug", TK::deviceConnected);
    automation("launch", TK::appLaunched, "org.gnome.Nautilus");
    automation("charger", TK::powerDisconnected);
    automation("low", TK::batteryBelow);
    engine->start();
    loop.advance(std::chrono::seconds(5));
    EXPECT_TRUE(ran().empty());
}

TEST_F(AutomationEngineTest, EachTriggerFiresTheAutomationsThatMatchIt) {
    make();
    struct Case {
        TK kind;
        std::function<void()> happen;
        std::vector<std::string> expected;
    };
    Automation device = automation("device AirPods", TK::deviceConnected, "airpods");
    Automation anyDevice = automation("any device", TK::deviceConnected);
    Automation gone = automation("device gone", TK::deviceDisconnected, "AirPods");
    Automation file = automation("pdf", TK::fileAdded, root.string() + "/./Downloads/");
    file.trigger.extensions = ".PDF; jpg,,png ";
    engine->update(file);
    Automation launched = automation("launch", TK::appLaunched, "us.zoom.xos");
    Automation quit = automation("quit", TK::appQuit, "us.zoom.xos");
    automation("any app", TK::appLaunched); // an app trigger without an id matches no app
    Automation agent = automation("claude", TK::agentFinished, "claude");
    automation("any agent", TK::agentFinished);
    Automation low = automation("low", TK::batteryBelow);
    low.trigger.number = 20;
    engine->update(low);
    automation("plugged", TK::powerConnected);
    automation("unplugged", TK::powerDisconnected);
    Automation alarm = automation("alarm", TK::schedule);
    alarm.trigger.number = 8 * 60 + 3; // the loop starts at 08:00 UTC; the cases before take a minute
    engine->update(alarm);

    const std::vector<Case> cases{
        {TK::deviceConnected, [&] { outputs->push_back("AirPods Pro"); loop.advance(std::chrono::seconds(1)); },
         {"any device", "device AirPods"}},
        {TK::deviceDisconnected, [&] { outputs->pop_back(); loop.advance(std::chrono::seconds(1)); }, {"device gone"}},
        {TK::fileAdded, [&] { engine->fileAdded(root / "Downloads" / "Report.PDF"); }, {"pdf"}},
        {TK::fileAdded, [&] { engine->fileAdded(root / "Downloads" / "notes.txt"); }, {}},
        {TK::fileAdded, [&] { engine->fileAdded(root / "Elsewhere" / "a.pdf"); }, {}},
        {TK::appLaunched, [&] {
             workspace->setApplications({App{10, std::string("Files"), std::string("org.gnome.Nautilus")},
                                         App{20, std::string("zoom"), std::string("us.zoom.xos")}});
             workspace->post(ostrel::Workspace::Change::launched);
         }, {"launch"}},
        {TK::appQuit, [&] {
             workspace->setApplications({App{10, std::string("Files"), std::string("org.gnome.Nautilus")}});
             loop.advance(std::chrono::seconds(1)); // no news: the poll sees it
         }, {"quit"}},
        {TK::agentFinished, [&] { engine->agentFinished(AgentFinish{AgentKind::claude, std::string("site")}); },
         {"any agent", "claude"}},
        {TK::agentFinished, [&] { engine->agentFinished(AgentFinish{AgentKind::codex, std::nullopt}); }, {"any agent"}},
        {TK::powerConnected, [&] { setBattery(50, true); }, {"plugged"}},
        {TK::powerDisconnected, [&] { setBattery(50, false); }, {"unplugged"}},
        {TK::batteryBelow, [&] { setBattery(19, false); }, {"low"}},
        {TK::schedule, [&] { loop.advance(std::chrono::minutes(3)); }, {"alarm"}},
    };
    for (const Case& c : cases) {
        loop.advance(std::chrono::seconds(4)); // past the 3 s rule of the case before
        const std::size_t before = ran().size();
        c.happen();
        const auto all = ran();
        std::vector<std::string> fired(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
        std::sort(fired.begin(), fired.end());
        EXPECT_EQ(fired, c.expected) << AutomationTrigger::rawValue(c.kind);
    }
}

TEST_F(AutomationEngineTest, EventsCarryTheirTitlesAndValues) {
    make();
    automation("agent", TK::agentFinished);
    automation("launch", TK::appLaunched, "us.zoom.xos");
    engine->agentFinished(AgentFinish{AgentKind::claude, std::string("site"), 600, false, std::nullopt,
                                      std::string("fix it")});
    workspace->setApplications({App{20, std::string("Zoom Meetings"), std::string("us.zoom.xos")}});
    workspace->post(ostrel::Workspace::Change::launched);
    ran();
    ASSERT_EQ(engine->history().size(), 2u);
    EXPECT_EQ(engine->history()[1].detail, std::string(agentShortName(AgentKind::claude)) + " \u00B7 site");
    EXPECT_EQ(engine->history()[0].detail, "Zoom Meetings");
}

TEST_F(AutomationEngineTest, OwnAndNamelessAppsNeverFire) {
    make();
    automation("self", TK::appLaunched, "com.pelmora.menu");
    automation("any", TK::appQuit, "");
    engine->appChanged("com.pelmora.menu", "PELMORA", true);
    engine->appChanged("", "nameless", false);
    workspace->setApplications({App{30, std::string("nameless"), std::nullopt}});
    workspace->post(ostrel::Workspace::Change::launched);
    EXPECT_TRUE(ran().empty());
}

TEST_F(AutomationEngineTest, AnAutomationFiresOnceWithinThreeSeconds) {
    make();
    automation("launch", TK::appLaunched, "us.zoom.xos");
    engine->appChanged("us.zoom.xos", "zoom", true);
    loop.advance(std::chrono::seconds(2));
    engine->appChanged("us.zoom.xos", "zoom", true);
    EXPECT_EQ(ran().size(), 1u);
    loop.advance(std::chrono::seconds(1));
    engine->appChanged("us.zoom.xos", "zoom", true);
    EXPECT_EQ(ran().size(), 2u);
}

TEST_F(AutomationEngineTest, ManyAutomationsOnOneEventAllFire) {
    make();
    for (int i = 0; i < 40; ++i)
        automation("agent " + std::to_string(i), TK::agentFinished);
    engine->agentFinished(AgentFinish{});
    ran();
    for (const Automation& a : engine->items())
        EXPECT_EQ(a.runs, 1) << a.name;
}

TEST_F(AutomationEngineTest, FilesLandingTogetherEachRunAndOneLandingDuringARunWaitsItsTurn) {
    make();
    Automation a;
    a.name = "downloads";
    a.trigger.kind = TK::fileAdded;
    a.trigger.text = (root / "in").string();
    AutomationStep wait;
    wait.kind = AutomationStep::Kind::wait;
    wait.number = 5;
    a.steps = {wait};
    a = engine->add(a);
    engine->fileAdded(root / "in" / "one.pdf");
    engine->fileAdded(root / "in" / "two.pdf"); // lands while the first run waits
    engine->fileAdded(root / "in" / "one.pdf"); // the same file again within 3 s: once
    loop.runPending();
    EXPECT_EQ(engine->running().count(a.id), 1u);
    loop.advance(std::chrono::seconds(5));
    loop.runPending();
    ASSERT_EQ(engine->history().size(), 1u);
    EXPECT_EQ(engine->history()[0].detail, "one.pdf");
    loop.advance(std::chrono::seconds(5));
    loop.runPending();
    ASSERT_EQ(engine->history().size(), 2u);
    EXPECT_EQ(engine->history()[0].detail, "two.pdf");
    EXPECT_EQ(engine->items().front().runs, 2);
}

TEST_F(AutomationEngineTest, TheScheduleFiresOncePerMinuteOnItsDays) {
    make();
    const int today = AutomationEngine::weekday(loop.now());
    const int tomorrow = today % 7 + 1;
    Automation daily = automation("daily", TK::schedule);
    daily.trigger.number = 8 * 60 + 2;
    engine->update(daily);
    Automation today_ = automation("today", TK::schedule);
    today_.trigger.number = 8 * 60 + 2;
    today_.trigger.weekdays = {today};
    engine->update(today_);
    Automation other = automation("other day", TK::schedule);
    other.trigger.number = 8 * 60 + 2;
    other.trigger.weekdays = {tomorrow};
    engine->update(other);
    loop.advance(std::chrono::minutes(3));
    auto names = ran();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"daily", "today"}));
}

TEST_F(AutomationEngineTest, EachBatteryCrossingFiresOnce) {
    make();
    Automation low = automation("low", TK::batteryBelow);
    low.trigger.number = 20;
    engine->update(low);
    setBattery(20, false);
    setBattery(19, false);
    loop.advance(std::chrono::seconds(4));
    setBattery(12, false);
    EXPECT_EQ(ran().size(), 1u);
    setBattery(20, false);
    setBattery(18, false);
    EXPECT_EQ(ran().size(), 2u);
    // Plugging in below the level fires only the charger: no crossing.
    automation("plugged", TK::powerConnected);
    loop.advance(std::chrono::seconds(4));
    setBattery(15, true);
    EXPECT_EQ(ran().back(), "plugged");
    EXPECT_EQ(ran().size(), 3u);
}

TEST_F(AutomationEngineTest, AMachineWithoutBatteryNeverFiresPowerTriggers) {
    power->info = PowerSourcesInfo{"AC Power", {}};
    make();
    automation("plugged", TK::powerConnected);
    automation("low", TK::batteryBelow);
    power->info = PowerSourcesInfo{"Battery Power", {}};
    loop.advance(std::chrono::seconds(4));
    power->info.reset(); // the system says nothing at all
    loop.advance(std::chrono::seconds(4));
    EXPECT_TRUE(ran().empty());
}

TEST_F(AutomationEngineTest, ConditionsPassAsTheyShould) {
    make();
    struct Case {
        const char* what;
        AutomationCondition condition;
        std::optional<PowerSourcesInfo> power;
        int minute; // of the day, UTC
        bool passes;
    };
    auto condition = [](CK kind, std::int64_t number = 20, std::int64_t number2 = 1080, std::string text = {},
                        std::vector<std::int64_t> days = {}) {
        AutomationCondition c;
        c.kind = kind;
        c.number = number;
        c.number2 = number2;
        c.text = std::move(text);
        c.weekdays = std::move(days);
        return c;
    };
    const auto noBattery = std::optional<PowerSourcesInfo>(PowerSourcesInfo{"AC Power", {}});
    const int today = AutomationEngine::weekday(loop.now());
    const std::vector<Case> cases{
        {"below, 15 < 20", condition(CK::batteryBelow), batteryInfo(15, false), 480, true},
        {"below, 20 < 20", condition(CK::batteryBelow), batteryInfo(20, false), 480, false},
        {"below, no battery", condition(CK::batteryBelow), noBattery, 480, false},
        {"above, 21 > 20", condition(CK::batteryAbove), batteryInfo(21, false), 480, true},
        {"above, 20 > 20", condition(CK::batteryAbove), batteryInfo(20, false), 480, false},
        {"above, no battery", condition(CK::batteryAbove), noBattery, 480, true},
        {"on power", condition(CK::onPower), batteryInfo(50, true), 480, true},
        {"on power, on battery", condition(CK::onPower), batteryInfo(50, false), 480, false},
        {"on power, no battery", condition(CK::onPower), noBattery, 480, true},
        {"on battery", condition(CK::onBattery), batteryInfo(50, false), 480, true},
        {"on battery, no battery", condition(CK::onBattery), noBattery, 480, false},
        {"app running", condition(CK::appRunning, 0, 0, "org.gnome.Nautilus"), batteryInfo(50, false), 480, true},
        {"app running, other", condition(CK::appRunning, 0, 0, "us.zoom.xos"), batteryInfo(50, false), 480, false},
        {"app not running", condition(CK::appNotRunning, 0, 0, "us.zoom.xos"), batteryInfo(50, false), 480, true},
        {"between 22:00 and 06:00 at 23:30", condition(CK::timeBetween, 1320, 360), batteryInfo(50, false), 1410, true},
        {"between 22:00 and 06:00 at 05:59", condition(CK::timeBetween, 1320, 360), batteryInfo(50, false), 359, true},
        {"between 22:00 and 06:00 at 06:00", condition(CK::timeBetween, 1320, 360), batteryInfo(50, false), 360, false},
        {"between 09:00 and 09:00", condition(CK::timeBetween, 540, 540), batteryInfo(50, false), 540, false},
        {"between 08:00 and 18:00 at 08:00", condition(CK::timeBetween, 480, 1080), batteryInfo(50, false), 480, true},
        {"weekdays, empty", condition(CK::weekdays), batteryInfo(50, false), 480, true},
        {"weekdays, today", condition(CK::weekdays, 0, 0, {}, {today}), batteryInfo(50, false), 480, true},
        {"weekdays, another day", condition(CK::weekdays, 0, 0, {}, {today % 7 + 1}), batteryInfo(50, false), 480, false},
        {"output is", condition(CK::outputIs, 0, 0, "speakers"), batteryInfo(50, false), 480, true},
        {"output is, other", condition(CK::outputIs, 0, 0, "AirPods"), batteryInfo(50, false), 480, false},
    };
    // Each case on its own loop, started at its minute of the loop's first day.
    const auto dayStart = loop.now() - std::chrono::minutes(480) - std::chrono::seconds(2);
    for (const Case& c : cases) {
        power->info = c.power;
        ManualRunLoop at(dayStart + std::chrono::minutes(c.minute) + std::chrono::seconds(30));
        AutomationEngine::Hosts hosts{at};
        hosts.store = root / "conditions.json";
        hosts.workspace = workspace;
        hosts.power = power;
        hosts.outputs = [this]() -> std::optional<std::vector<std::string>> { return outputs; };
        hosts.currentOutput = [this]() -> std::optional<std::string> { return current; };
        AutomationEngine judge(std::move(hosts));
        EXPECT_EQ(judge.passes(c.condition), c.passes) << c.what;
    }
    // An output that is not among the listed ones, and no sound devices at all, fail.
    current = "Gone";
    EXPECT_FALSE(engine->passes(condition(CK::outputIs, 0, 0, "gone")));
    outputs.reset();
    EXPECT_FALSE(engine->passes(condition(CK::outputIs, 0, 0, "")));
}

TEST_F(AutomationEngineTest, AFailingConditionHoldsTheAutomationBack) {
    make();
    Automation a = automation("zoom on battery", TK::agentFinished);
    AutomationCondition c;
    c.kind = CK::onPower;
    a.conditions = {c};
    engine->update(a);
    engine->agentFinished(AgentFinish{});
    EXPECT_TRUE(ran().empty());
    setBattery(50, true);
    loop.advance(std::chrono::seconds(4));
    engine->agentFinished(AgentFinish{});
    EXPECT_EQ(ran().size(), 1u);
}

TEST_F(AutomationEngineTest, TheSwitchOffStopsFiringButNotPolling) {
    make();
    automation("plugged", TK::powerConnected);
    automation("agent", TK::agentFinished);
    on = false;
    setBattery(50, true);
    engine->agentFinished(AgentFinish{});
    on = true;
    loop.advance(std::chrono::seconds(4));
    EXPECT_TRUE(ran().empty()) << "nothing replayed";
    setBattery(50, false);
    setBattery(50, true);
    EXPECT_EQ(ran(), std::vector<std::string>{"plugged"});
}

TEST_F(AutomationEngineTest, ChangesToTheListAreSavedAndAnEditorCopyKeepsTheRuns) {
    make();
    const fs::path file = root / "automations.json";
    Automation typed;
    typed.name = "morning";
    typed.trigger.kind = TK::agentFinished;
    typed.runs = 9;
    typed.lastRun = loop.now();
    const Automation stored = engine->add(typed);
    EXPECT_NE(stored.id, typed.id);
    EXPECT_EQ(stored.runs, 0);
    EXPECT_FALSE(stored.lastRun);
    EXPECT_EQ(AutomationFile(file).read()->front().name, "morning");

    Automation editorCopy = stored;
    engine->run(stored);
    loop.runPending();
    ASSERT_EQ(engine->items().front().runs, 1);
    editorCopy.name = "mornings";
    engine->update(editorCopy);
    EXPECT_EQ(engine->items().front().name, "mornings");
    EXPECT_EQ(engine->items().front().runs, 1);
    EXPECT_TRUE(engine->items().front().lastRun);
    EXPECT_EQ(AutomationFile(file).read()->front().runs, 1);

    // An unchanged copy writes nothing; removing an unknown id still writes.
    fs::remove(file);
    engine->update(engine->items().front());
    EXPECT_FALSE(fs::exists(file));
    engine->remove(QUuid::createUuid());
    EXPECT_TRUE(fs::exists(file));
    engine->setEnabled(stored.id, false);
    EXPECT_FALSE(AutomationFile(file).read()->front().enabled);
    engine->remove(stored.id);
    EXPECT_TRUE(AutomationFile(file).read()->empty());
}

TEST_F(AutomationEngineTest, AStoreGivenAtCreationIsReadAtOnce) {
    Automation a;
    a.name = "kept";
    const std::vector<Automation> list{a};
    ASSERT_TRUE(AutomationFile(root / "automations.json").write(list));
    make(false);
    ASSERT_EQ(engine->items().size(), 1u);
    EXPECT_EQ(engine->items().front().name, "kept");
}

TEST_F(AutomationEngineTest, WatchersFollowTheEnabledFolderAutomations) {
    make();
    fs::create_directories(root / "in");
    Automation a = automation("in", TK::fileAdded, (root / "in").string() + "/");
    Automation b = automation("in too", TK::fileAdded, "  " + (root / "in").string());
    automation("nowhere", TK::fileAdded, "   ");
    Automation missing = automation("missing", TK::fileAdded, (root / "missing").string());
    EXPECT_EQ(engine->watchedFolders(), (std::vector<fs::path>{root / "in", root / "missing"}));
    ASSERT_NE(engine->watcher(root / "in"), nullptr);
    EXPECT_TRUE(engine->watcher(root / "in")->watching());
    EXPECT_FALSE(engine->watcher(root / "missing")->watching());
    engine->setEnabled(a.id, false);
    EXPECT_EQ(engine->watchedFolders().size(), 2u);
    engine->remove(b.id);
    engine->remove(missing.id);
    EXPECT_TRUE(engine->watchedFolders().empty());
    // Switching automations off keeps the watchers.
    on = false;
    engine->setEnabled(a.id, true);
    EXPECT_EQ(engine->watchedFolders(), std::vector<fs::path>{root / "in"});
}

TEST_F(AutomationEngineTest, AFileCopiedIntoAWatchedFolderRunsItsAutomationOnceItSettled) {
    fs::create_directories(root / "Downloads");
    make();
    Automation pdf = automation("pdf", TK::fileAdded, "  " + (root / "Downloads").string() + "/ ");
    pdf.trigger.extensions = "pdf";
    engine->update(pdf);
    FolderWatcher* watcher = engine->watcher(root / "Downloads");
    ASSERT_NE(watcher, nullptr);
    std::ofstream(root / "Downloads" / "notes.txt") << "text";
    {
        std::ofstream copy(root / "Downloads" / "Report.PDF", std::ios::binary);
        copy << std::string(4096, 'x') << std::flush;
        watcher->pump();
        loop.advance(std::chrono::milliseconds(900));
        copy << std::string(4096, 'y') << std::flush; // still being copied at the first check
        loop.advance(std::chrono::seconds(1));
    }
    EXPECT_TRUE(ran().empty());
    loop.advance(std::chrono::seconds(1));
    EXPECT_EQ(ran(), std::vector<std::string>{"pdf"});
    ASSERT_EQ(engine->history().size(), 1u);
    EXPECT_EQ(engine->history()[0].detail, "Report.PDF");
    loop.advance(std::chrono::seconds(10));
    EXPECT_EQ(ran().size(), 1u);
}

TEST(AutomationEngineHelpers, FileTypes) {
    EXPECT_EQ(AutomationEngine::extensions(".PDF; jpg,,png "), (std::set<std::string>{"pdf", "jpg", "png"}));
    EXPECT_EQ(AutomationEngine::extensions("PDF, .jpg;png"), (std::set<std::string>{"pdf", "jpg", "png"}));
    EXPECT_TRUE(AutomationEngine::extensions("").empty());
    EXPECT_TRUE(AutomationEngine::extensions(" ..; , ").empty());
}


// Files that came while the program was not running, or while it died, fire once at the next start;
// what had fired, and what was there before the automation, never again.
TEST_F(AutomationEngineTest, AFolderWatcherTakesUpWhatCameWhileTheProgramWasDown) {
    const fs::path in = root / "in";
    fs::create_directories(in);
    std::ofstream(in / "before.pdf") << "old";
    make();
    automation("in", TK::fileAdded, in.string());
    ASSERT_NE(engine->watcher(in), nullptr);
    std::ofstream(in / "live.pdf") << "live";
    engine->watcher(in)->pump();
    loop.advance(std::chrono::seconds(2));
    EXPECT_EQ(ran(), std::vector<std::string>{"in"});

    // Quit; files land meanwhile, one still being downloaded.
    engine.reset();
    std::ofstream(in / "away.pdf") << "away";
    std::ofstream(in / "half.pdf.crdownload") << "half";
    make();
    ASSERT_EQ(engine->history().size(), 1u);
    EXPECT_EQ(engine->history()[0].detail, "away.pdf");

    // The program dies while a new file settles: it was never told, so the next start tells it.
    std::ofstream(in / "settling.pdf") << "s";
    engine->watcher(in)->pump();
    loop.advance(std::chrono::milliseconds(900)); // scanned, first size check done
    EXPECT_EQ(engine->history().size(), 1u);
    engine.reset();
    make();
    ASSERT_EQ(engine->history().size(), 1u);
    EXPECT_EQ(engine->history()[0].detail, "settling.pdf");

    // Nothing new: nothing fires, however often the program starts.
    engine.reset();
    make();
    loop.advance(std::chrono::seconds(5));
    EXPECT_TRUE(engine->history().empty());

    // A folder no automation watches any more forgets; watched again, what it holds is old.
    engine->remove(engine->items().front().id);
    std::ofstream(in / "unwatched.pdf") << "u";
    automation("in again", TK::fileAdded, in.string());
    loop.advance(std::chrono::seconds(5));
    engine.reset();
    make();
    EXPECT_TRUE(engine->history().empty());
}

} // namespace
} // namespace pelmora
