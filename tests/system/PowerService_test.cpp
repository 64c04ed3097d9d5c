// SPDX-License-Identifier: MIT
#include "system/PowerService.h"

#include "host/ManualRunLoop.h"

#include <gtest/gtest.h>

using namespace pelmora;
using namespace std::chrono_literals;

namespace {

class PowerServiceTest : public ::testing::Test {
protected:
    void SetUp() override { make(); }

    void make() {
        PowerControls controls;
        controls.assertions = &assertions;
        controls.setSleepDisabled = [this](bool disabled, const std::optional<LegacyTimers>& timers,
                                           const std::string& prompt) -> base::Result<void, AdminError> {
            commands.push_back({disabled, timers, prompt});
            if (adminAnswer)
                return base::Failure{*adminAnswer};
            systemSleepDisabled = disabled;
            return {};
        };
        controls.probe = [this]() -> std::optional<PowerReading> {
            if (!probeWorks)
                return std::nullopt;
            return PowerReading{stuck ? !systemSleepDisabled : systemSleepDisabled, 10, {}};
        };
        controls.displaySleep = [this] { ++displaySleeps; };
        service = std::make_unique<PowerService>(main, worker, defaults, controls);
        service->onStateChange = [this] { ++stateChanges; };
    }

    // The request's short wait, the command, the read-back and its return to the main thread.
    void settle() {
        main.advance(100ms);
        worker.runPending();
        main.runPending();
    }

    SystemSnapshot snapshot(bool sleepDisabled, std::vector<std::string> holders = {}, BatteryInfo battery = {}) {
        SystemSnapshot s;
        s.power = PowerReading{sleepDisabled, 10, std::move(holders)};
        s.battery = battery;
        return s;
    }

    struct Command {
        bool disabled;
        std::optional<LegacyTimers> timers;
        std::string prompt;
    };

    ManualRunLoop main, worker;
    MemoryDefaults defaults;
    MemorySleepAssertions assertions;
    std::unique_ptr<PowerService> service;
    std::vector<Command> commands;
    std::optional<AdminError> adminAnswer;
    bool systemSleepDisabled = false;
    bool probeWorks = true;
    bool stuck = false;
    int stateChanges = 0;
    int displaySleeps = 0;
};

BatteryInfo onBattery() {
    BatteryInfo battery;
    battery.present = true;
    battery.onAdapter = false;
    battery.percent = 60;
    return battery;
}

} // namespace

TEST_F(PowerServiceTest, KeepAwakeHoldsOneAssertionAndComesBackAfterARestart) {
    service->setIdle(true);
    service->setIdle(true);
    EXPECT_EQ(assertions.held.size(), 1u);
    EXPECT_EQ(assertions.held.begin()->second, "PELMORA keeps the computer awake");
    EXPECT_TRUE(service->idleHeld());
    EXPECT_EQ(defaults.boolean("idleHeld"), true);

    assertions.held.clear(); // the process ended
    make();
    service->start();
    EXPECT_TRUE(service->idleHeld());
    EXPECT_EQ(assertions.held.size(), 1u);
    service->setIdle(false);
    service->setIdle(false);
    EXPECT_TRUE(assertions.held.empty());
    EXPECT_EQ(defaults.boolean("idleHeld"), false);

    assertions.refuse = true;
    service->setIdle(true);
    EXPECT_FALSE(service->idleHeld());
    EXPECT_EQ(defaults.boolean("idleHeld"), false);
}

TEST_F(PowerServiceTest, AppliesReadingsAndTellsWhenTheSleepStateIsLearnt) {
    service->update(snapshot(false, {"powerd", "backup"}));
    EXPECT_TRUE(service->known());
    EXPECT_FALSE(service->lidAwake());
    EXPECT_EQ(stateChanges, 1); // learnt for the first time
    EXPECT_EQ(service->sleepHolders(), std::vector<std::string>{"backup"});
    EXPECT_EQ(service->sleepMinutes(), 10);
    service->update(snapshot(false));
    EXPECT_EQ(stateChanges, 1);
    service->update(snapshot(true));
    EXPECT_EQ(stateChanges, 2);
    EXPECT_TRUE(service->awakeSince());
    EXPECT_TRUE(defaults.contains("awakeSince"));
    service->update(snapshot(false));
    EXPECT_FALSE(service->awakeSince());
    EXPECT_FALSE(defaults.contains("awakeSince"));
}

TEST_F(PowerServiceTest, KeepsTheStoredStartOfLidAwakeAcrossARestart) {
    defaults.set("awakeSince", 1'700'000'000.0);
    service->start();
    service->update(snapshot(true));
    ASSERT_TRUE(service->awakeSince());
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(service->awakeSince()->time_since_epoch()).count(),
              1'700'000'000);
}

TEST_F(PowerServiceTest, TurningOnOnBatteryAsksFirst) {
    SystemSnapshot s = snapshot(false, {}, onBattery());
    service->update(s);
    service->toggleLid("on", "off");
    EXPECT_TRUE(service->confirmBattery());
    settle();
    EXPECT_TRUE(commands.empty());
    service->cancelConfirm();
    EXPECT_FALSE(service->confirmBattery());
    service->toggleLid("on", "off");
    service->toggleLid("on", "off"); // a second toggle goes ahead like a confirmation
    EXPECT_FALSE(service->confirmBattery());
    EXPECT_TRUE(service->busy());
    settle();
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_TRUE(commands[0].disabled);
    EXPECT_EQ(commands[0].prompt, "on");
    EXPECT_FALSE(service->busy());
    EXPECT_TRUE(service->lidAwake());
    EXPECT_FALSE(service->message());

    // Turning off never asks.
    service->toggleLid("on", "off");
    settle();
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_FALSE(commands[1].disabled);
    EXPECT_EQ(commands[1].prompt, "off");
    EXPECT_FALSE(service->lidAwake());
}

TEST_F(PowerServiceTest, AMachineWithoutBatteryNeverAsks) {
    service->update(snapshot(false));
    service->toggleLid("on", "off");
    EXPECT_FALSE(service->confirmBattery());
    settle();
    EXPECT_EQ(commands.size(), 1u);
    service->update(snapshot(false, {}, onBattery()));
    service->confirmOnBattery("sure");
    settle();
    EXPECT_EQ(commands.back().prompt, "sure");
}

TEST_F(PowerServiceTest, RestoresTheTimersEarlierVersionsSaved) {
    struct Case {
        std::map<std::string, DefaultsValue> stored;
        std::optional<LegacyTimers> timers;
    };
    const Case cases[] = {
        {{{"savedBatterySleep", std::int64_t(15)}}, LegacyTimers{15, 10, 1, 10}},
        {{{"savedAdapterSleep", std::int64_t(500)}, {"savedAdapterDisk", std::int64_t(-3)}}, LegacyTimers{1, 10, 180, 0}},
        {{{"savedBatterySleep", std::string("x")}, {"savedBatteryDisk", 2.5}}, LegacyTimers{1, 10, 1, 10}},
        {{{"savedBatteryDisk", std::int64_t(20)}}, std::nullopt},
    };
    for (const Case& c : cases) {
        defaults = MemoryDefaults();
        for (auto& [key, value] : c.stored)
            defaults.set(key, value);
        EXPECT_EQ(service->legacyTimers(), c.timers);
    }

    defaults = MemoryDefaults();
    defaults.set("savedBatterySleep", std::int64_t(15));
    defaults.set("savedSleepGuessed", true);
    service->update(snapshot(true));
    systemSleepDisabled = true;
    service->toggleLid("on", "off");
    settle();
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].timers, (LegacyTimers{15, 10, 1, 10}));
    EXPECT_TRUE(service->restoredTimers());
    for (const auto& key : PowerService::legacyKeys())
        EXPECT_FALSE(defaults.contains(key)) << key;
    // Turning on never restores.
    defaults.set("savedBatterySleep", std::int64_t(15));
    service->toggleLid("on", "off");
    settle();
    EXPECT_FALSE(commands.back().timers);
    EXPECT_FALSE(service->restoredTimers());
}

TEST_F(PowerServiceTest, ReportsCancelledFailedAndUnverifiedChanges) {
    service->update(snapshot(false));
    const int before = stateChanges;
    adminAnswer = AdminError{AdminError::Kind::cancelled, ""};
    service->toggleLid("on", "off");
    settle();
    EXPECT_EQ(service->message(), (PowerMessage{PowerMessage::Kind::cancelled, {}}));
    EXPECT_FALSE(service->busy());
    EXPECT_FALSE(service->lidAwake());
    EXPECT_EQ(stateChanges, before);

    adminAnswer = AdminError{AdminError::Kind::failed, "Not authorized"};
    service->toggleLid("on", "off");
    EXPECT_FALSE(service->message()); // cleared by the new request
    settle();
    EXPECT_EQ(service->message(), (PowerMessage{PowerMessage::Kind::failed, "Not authorized"}));

    adminAnswer.reset();
    stuck = true; // the command ran, but the setting did not change
    service->toggleLid("on", "off");
    settle();
    EXPECT_EQ(service->message(), (PowerMessage{PowerMessage::Kind::unverified, {}}));
    EXPECT_FALSE(service->lidAwake());
    EXPECT_EQ(stateChanges, before + 1);

    stuck = false;
    probeWorks = false;
    service->toggleLid("on", "off");
    settle();
    EXPECT_EQ(service->message(), (PowerMessage{PowerMessage::Kind::unverified, {}}));
}

TEST_F(PowerServiceTest, WhileBusyRequestsAndReadingsWait) {
    service->update(snapshot(false, {"a"}));
    service->toggleLid("on", "off");
    service->toggleLid("on", "off"); // dropped: one command only
    BatteryInfo battery = onBattery();
    service->update(snapshot(true, {"b"}, battery));
    EXPECT_FALSE(service->lidAwake());
    EXPECT_EQ(service->sleepHolders(), std::vector<std::string>{"a"});
    EXPECT_EQ(service->battery(), battery); // the battery is still taken
    settle();
    EXPECT_EQ(commands.size(), 1u);
}

TEST_F(PowerServiceTest, DisplayOffRunsOnTheWorker) {
    service->displayOff();
    EXPECT_EQ(displaySleeps, 0);
    worker.runPending();
    EXPECT_EQ(displaySleeps, 1);
}

TEST_F(PowerServiceTest, AServiceGoneBeforeItsStepsRunsNothing) {
    service->update(snapshot(false));
    service->toggleLid("on", "off");
    service.reset();
    settle();
    EXPECT_TRUE(commands.empty());
}
