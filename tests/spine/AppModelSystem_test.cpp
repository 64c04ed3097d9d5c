// SPDX-License-Identifier: MIT
// The system services inside the panel model and the hub: samples reaching the power service,
// the alerts and the views, the busiest apps, power events becoming notices, and the order in
// which it all starts and stops. The machine is held in memory.
#include "HubFixture.h"

#include "spine/HubPhrases.h"
#include "spine/L10n.h"
#include "spine/Say.h"
#include "panel/Suite.h"

#include "platform/kit/Palette.h"

#include <gmock/gmock.h>

using namespace pelmora;
using namespace std::chrono_literals;
using ::testing::ElementsAre;

namespace {

PowerSourcesInfo battery(double percent, bool adapter, bool charging = false) {
    PowerSourceDescription source;
    source.type = "InternalBattery";
    source.powerSourceState = adapter ? "AC Power" : "Battery Power";
    source.currentCapacity = percent;
    source.maxCapacity = 100;
    source.isCharging = charging;
    return {adapter ? "AC Power" : "Battery Power", {source}};
}

class AppModelSystemTest : public test::HubFixture {
protected:
    AppModelSystemTest() {
        // A steady 30 % load once two processor reads exist.
        system.sources->ticks = CpuTicks{};
        system.sources->step = CpuTicks{30, 0, 70, 0};
    }
    // The sampler's first pass, handed to the main thread.
    void firstPass() {
        queue.runPending();
        loop.runPending();
    }
    // Seconds of the sampler's queue, each handed to the main thread at once.
    void samplerSeconds(int count) {
        for (int i = 0; i < count; ++i) {
            queue.advance(1s);
            loop.runPending();
        }
    }
    // Work the model handed to the sampler's queue, done now.
    void settle() {
        queue.runPending();
        loop.runPending();
    }
    void listen(AppModel& app) {
        app.observe([this](AppModel::Field field) { heard.push_back(field); });
    }
    long count(AppModel::Field field) const { return std::count(heard.begin(), heard.end(), field); }

    std::vector<AppModel::Field> heard;
};

TEST_F(AppModelSystemTest, EverySampleReachesPowerAndAlertsWhileThePanelIsHidden) {
    store.set("alertsEnabled", true);
    store.set("language", std::string("ru"));
    const double total = physicalMemoryBytes();
    ASSERT_GT(total, 0);
    system.sources->use.used = total * 0.95;
    system.sources->reading = PowerReading{true, 0, {}};
    system.powerSources->info = battery(12, /*adapter=*/false);
    AppModel& app = makeModel();
    app.start();

    firstPass();
    EXPECT_FALSE(app.currentSnapshot().cpuReady) << "one processor read gives no load yet";
    EXPECT_TRUE(app.power().known());
    EXPECT_TRUE(app.power().lidAwake());
    EXPECT_EQ(app.power().battery().percent, 12);
    EXPECT_TRUE(system.banners.posted.empty()) << "no alerts before the first load";

    samplerSeconds(1);
    EXPECT_TRUE(app.currentSnapshot().cpuReady);
    EXPECT_DOUBLE_EQ(app.currentSnapshot().cpu, 30);
    ASSERT_EQ(system.banners.posted.size(), 2u);
    EXPECT_EQ(system.banners.posted[0].title, L10n::text(Copy::memory, Language::ru));
    EXPECT_EQ(system.banners.posted[0].body, L10n::format(Copy::nMemory, Language::ru, {"95%"}));
    EXPECT_EQ(system.banners.posted[1].body, L10n::format(Copy::nBatteryLid, Language::ru, {"12%"}))
        << "the closed-lid state comes from the power service";

    EXPECT_EQ(app.snapshot(), SystemSnapshot()) << "a hidden panel publishes nothing";
    EXPECT_TRUE(app.cpuHistory().empty());
}

TEST_F(AppModelSystemTest, FiguresArePublishedWhileVisibleAndOnlyWhenTheyChanged) {
    AppModel& app = makeModel();
    listen(app);
    app.start();
    firstPass();
    samplerSeconds(2);
    EXPECT_EQ(count(AppModel::Field::snapshot), 0);
    EXPECT_EQ(count(AppModel::Field::cpuHistory), 0);

    app.panelWillShow();
    EXPECT_EQ(app.snapshot(), app.currentSnapshot()) << "opening shows the newest sample at once";
    EXPECT_THAT(app.cpuHistory(), ElementsAre(30, 30));
    EXPECT_EQ(count(AppModel::Field::snapshot), 1);
    EXPECT_EQ(count(AppModel::Field::cpuHistory), 1);

    settle();
    EXPECT_EQ(count(AppModel::Field::snapshot), 1) << "the power settings read again hand over equal figures";
    samplerSeconds(1);
    EXPECT_EQ(count(AppModel::Field::snapshot), 1) << "an equal sample wakes no view";
    EXPECT_EQ(count(AppModel::Field::cpuHistory), 3) << "each load joins the history";

    system.sources->use.used = 5e9;
    samplerSeconds(1);
    EXPECT_EQ(count(AppModel::Field::snapshot), 2);
    EXPECT_EQ(app.snapshot().memoryUsed, 5e9);

    app.panelDidHide();
    system.sources->use.used = 6e9;
    samplerSeconds(1);
    EXPECT_EQ(app.snapshot().memoryUsed, 5e9) << "hidden: the last published figures stay";
    EXPECT_EQ(app.currentSnapshot().memoryUsed, 6e9);
    EXPECT_EQ(count(AppModel::Field::snapshot), 2);
}

TEST_F(AppModelSystemTest, TheHistoryKeepsTheLastSixtyLoads) {
    AppModel& app = makeModel();
    app.panelWillShow();
    app.start();
    firstPass();
    for (int load = 1; load <= 65; ++load) {
        system.sources->step = CpuTicks{static_cast<std::uint64_t>(load), 0, static_cast<std::uint64_t>(100 - load), 0};
        samplerSeconds(1);
    }
    // The load a read reports is the step of the read before it.
    ASSERT_EQ(app.cpuHistory().size(), AppModel::kHistoryLength);
    EXPECT_DOUBLE_EQ(app.cpuHistory().front(), 5);
    EXPECT_DOUBLE_EQ(app.cpuHistory().back(), 64);
}

TEST_F(AppModelSystemTest, BusiestAppsAreSampledOnlyWhileTheSystemTabIsOnScreen) {
    std::uint64_t used = 0;
    system.sources->paths[100] = "/usr/bin/worker";
    system.sources->table = std::vector<ProcessSample>{{100, used}};
    auto busySecond = [&](std::uint64_t nanoseconds) {
        used += nanoseconds;
        system.sources->table = std::vector<ProcessSample>{{100, used}};
        samplerSeconds(1);
    };
    AppModel& app = makeModel();
    listen(app);
    app.start();
    firstPass();

    app.select(Pane::system);
    for (int i = 0; i < 4; ++i)
        busySecond(2'000'000'000);
    EXPECT_TRUE(app.busiest().empty()) << "the system tab behind a hidden panel";

    app.panelWillShow();
    settle();
    for (int i = 0; i < 2; ++i)
        busySecond(2'000'000'000);
    const BusyApp worker{"/usr/bin/worker", "worker", std::nullopt, 50};
    EXPECT_THAT(app.busiest(), ElementsAre(worker)) << "two of four processors' seconds each second";
    EXPECT_EQ(count(AppModel::Field::busiest), 1);

    for (int i = 0; i < 2; ++i)
        busySecond(2'000'000'000);
    EXPECT_EQ(count(AppModel::Field::busiest), 1) << "an equal list wakes no view";

    app.select(Pane::energy);
    settle();
    for (int i = 0; i < 4; ++i)
        busySecond(1'000'000'000);
    EXPECT_THAT(app.busiest(), ElementsAre(worker)) << "another tab: no sampling";

    app.select(Pane::system);
    app.panelDidHide();
    settle();
    for (int i = 0; i < 4; ++i)
        busySecond(1'000'000'000);
    EXPECT_THAT(app.busiest(), ElementsAre(worker)) << "hiding switches it off on the system tab too";

    app.panelWillShow();
    settle();
    for (int i = 0; i < 2; ++i)
        busySecond(1'000'000'000);
    EXPECT_THAT(app.busiest(), ElementsAre(BusyApp{"/usr/bin/worker", "worker", std::nullopt, 25}));
}

TEST_F(AppModelSystemTest, StartWiresBeforeItStartsAndShutdownLeavesTheServicesRunning) {
    store.set("idleHeld", true);
    system.powerSources->info = battery(80, /*adapter=*/true);
    AppModel& app = makeModel();
    int chromeChanges = 0;
    app.onChromeChange = [&chromeChanges] { ++chromeChanges; };
    int hubStops = 0;
    app.hub().addShutdownStep({"probe", [&hubStops] { ++hubStops; }});
    queue.runPending();
    EXPECT_TRUE(system.assertions.held.empty()) << "creation starts nothing";
    EXPECT_EQ(queue.timerCount(), 0u);
    EXPECT_FALSE(app.hub().power().state());

    app.start();
    EXPECT_EQ(system.assertions.held.size(), 1u) << "the power service restored keep-awake";
    EXPECT_TRUE(app.hub().power().state()) << "the hub took the power watcher's first reading";
    EXPECT_EQ(app.currentSnapshot(), SystemSnapshot()) << "the sampler's first pass is still on its queue";

    system.sources->reading = PowerReading{false, 10, {}};
    firstPass();
    EXPECT_TRUE(app.currentSnapshot().battery.present);
    EXPECT_EQ(app.power().battery().percent, 80) << "the first sample already reaches the power service";
    EXPECT_EQ(chromeChanges, 1) << "the first power reading tells the menu-bar icon";

    app.shutdown();
    app.shutdown();
    EXPECT_EQ(hubStops, 1);
    system.powerSources->info = battery(70, /*adapter=*/false);
    samplerSeconds(5);
    EXPECT_EQ(app.power().battery().percent, 70) << "the sampler runs on until the process ends";
    EXPECT_EQ(system.assertions.held.size(), 1u);

    // Going away with a sample handed over and a power poll due.
    queue.advance(1s);
    model.reset();
    loop.advance(2s);
    queue.advance(1s);
    loop.runPending();
}

TEST_F(AppModelSystemTest, APictureModelSamplesAMachineInMemoryOnItsOwnLoop) {
    model = std::make_unique<AppModel>(AppModel::Hosts{loop, store, &bus, {"PELMORA"}, "2.4.1", &sounds}, true);
    model->start();
    loop.runPending();
    EXPECT_TRUE(model->currentSnapshot().fansRead) << "the first pass ran on the panel's loop";
    EXPECT_FALSE(model->currentSnapshot().battery.present);
    EXPECT_FALSE(model->currentSnapshot().power);
    EXPECT_EQ(queue.timerCount(), 0u) << "the fixture's machine is not used";
    EXPECT_FALSE(model->hub().started());
}

// --- power events through the hub

class SuitePowerTest : public AppModelSystemTest {
protected:
    AppModel& started(double percent, bool adapter) {
        system.powerSources->info = battery(percent, adapter);
        AppModel& app = makeModel();
        app.start();
        loop.runPending();
        return app;
    }
    // The watcher reads the power sources every two seconds.
    void poll(double percent, bool adapter, bool charging = false) {
        system.powerSources->info = battery(percent, adapter, charging);
        loop.advance(2s);
    }
};

TEST_F(SuitePowerTest, ALowBatteryBecomesALevelNoticeOnTheIsland) {
    AppModel& app = started(21, /*adapter=*/false);
    Suite& hub = app.hub();
    poll(20, false);
    const auto& notice = hub.island().notice();
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->symbol, "battery.25percent");
    EXPECT_EQ(notice->tint, Palette::danger());
    EXPECT_EQ(notice->title, "Battery low");
    EXPECT_EQ(notice->detail, Say::percent(20));
    EXPECT_EQ(notice->style, IslandNotice::Style::warning);
    EXPECT_EQ(notice->duration, 5);
    EXPECT_EQ(notice->level, 0.2);
    EXPECT_FALSE(notice->mascot) << "a level notice gets no mood";
    EXPECT_FALSE(app.toast());
}

TEST_F(SuitePowerTest, WithTheIslandOffAPowerEventBecomesAToastInThePanelsLanguage) {
    store.set("language", std::string("fr"));
    AppModel& app = started(40, /*adapter=*/false);
    app.hub().settings.island = false;
    loop.runPending();
    poll(41, true, /*charging=*/true);
    EXPECT_FALSE(app.hub().island().notice());
    ASSERT_TRUE(app.toast());
    EXPECT_EQ(app.toast()->symbol, "bolt.fill");
    EXPECT_NE(Phrases::charging.text(), "Charging");
    EXPECT_EQ(app.toast()->text, std::string(Phrases::charging.text()) + " \u00B7 41\u202F%");
    EXPECT_EQ(app.toast()->tone, Toast::Tone::success);
}

TEST_F(SuitePowerTest, PowerEventsPostNothingWhileIslandPowerIsOff) {
    AppModel& app = started(99, /*adapter=*/true);
    app.hub().settings.islandPower = false;
    loop.runPending();
    poll(100, true);
    poll(100, false);
    EXPECT_FALSE(app.hub().island().notice());
    EXPECT_FALSE(app.toast());

    app.hub().settings.islandPower = true;
    loop.runPending();
    poll(100, true, /*charging=*/false);
    ASSERT_TRUE(app.hub().island().notice());
    EXPECT_EQ(app.hub().island().notice()->symbol, "powerplug.fill");
    EXPECT_EQ(app.hub().island().notice()->title, "On power adapter");
}

TEST_F(SuitePowerTest, APictureModelNeverWatchesThePower) {
    system.powerSources->info = battery(50, false);
    AppModel& app = makeModel(/*preview=*/true);
    app.start();
    EXPECT_FALSE(app.hub().power().state());
    poll(50, true);
    EXPECT_FALSE(app.hub().island().notice());
}

} // namespace

namespace {

// Fan control inside the panel model: made with it, fed every sample outside the pictures, and
// handing the fans back at quit before the hub stops.
class AppModelFansTest : public test::HubFixture {
protected:
    AppModelFansTest() {
        system.fans.isFile = [](const std::string&) { return true; };
        system.fans.exchange = [this](const std::string& line) -> std::optional<std::string> {
            sent.push_back(line);
            return line == "hello" ? "ok pelmora-fans 1" : "ok";
        };
    }
    void settle() {
        queue.runPending();
        loop.runPending();
        queue.runPending();
        loop.runPending();
    }
    std::vector<std::string> sent;
};

TEST_F(AppModelFansTest, SamplesReachFanControlAndQuitHandsTheFansBackBeforeTheHub) {
    store.set("fanMode", std::string("max"));
    AppModel& app = makeModel();
    std::size_t sentWhenHubStopped = 0;
    app.hub().addShutdownStep({"probe", [this, &sentWhenHubStopped] { sentWhenHubStopped = sent.size() + 1; }});
    app.start();
    settle();
    EXPECT_TRUE(app.fans().installed());
    EXPECT_TRUE(app.fans().connected());
    // No fan in this machine: no range, so the first sample hands the fans to the system.
    EXPECT_EQ(sent, (std::vector<std::string>{"hello", "auto"}));
    app.fans().update({FanReading{0, 2000, 1200, 6000}}, 50);
    settle();
    EXPECT_EQ(sent.back(), "set 6000");
    EXPECT_EQ(app.fans().holdingSpeed(), 6000);
    sent.clear();
    app.shutdown();
    EXPECT_EQ(sent, (std::vector<std::string>{"auto"}));
    EXPECT_EQ(sentWhenHubStopped, 2u) << "the hub stops after the fans are handed back";
}

TEST_F(AppModelFansTest, APictureModelNeverTalksToTheHelper) {
    store.set("fanMode", std::string("max"));
    AppModel& app = makeModel(/*preview=*/true);
    app.start();
    settle();
    app.fans().update({FanReading{0, 2000, 1200, 6000}}, 50);
    settle();
    app.shutdown();
    EXPECT_TRUE(sent.empty());
    EXPECT_FALSE(app.fans().installed());
}

TEST_F(AppModelFansTest, TheSystemAndEnergyLines) {
    AppModel& app = makeModel();
    EXPECT_EQ(app.subtitle(Pane::system), "Processor \u2014 \u00B7 Memory 0%");
    SystemSnapshot sample;
    sample.cpu = 37.4;
    sample.cpuReady = true;
    sample.memoryTotal = 100;
    sample.memoryUsed = 66;
    EXPECT_EQ(app.systemLine(sample), "Processor 37% \u00B7 Memory 66%");
    sample.cpu = NAN;
    sample.memoryUsed = INFINITY;
    EXPECT_EQ(app.systemLine(sample), "Processor \u2014 \u00B7 Memory 100%");
    EXPECT_EQ(app.subtitle(Pane::energy), "Closing the lid puts the computer to sleep");
    // A machine without a lid is not told about closing one.
    SystemSnapshot desk;
    desk.battery.lid = false;
    app.power().update(desk);
    EXPECT_EQ(app.subtitle(Pane::energy), "The computer sleeps as the system settings say");
    app.setLanguage(Language::fr);
    EXPECT_EQ(app.subtitle(Pane::energy), "Mise en veille selon les réglages du système");
    app.setLanguage(Language::en);
    EXPECT_EQ(app.gigabytes(NAN), "\u2014");
}

} // namespace
