// SPDX-License-Identifier: MIT
#include "system/AlertCenter.h"

#include <gtest/gtest.h>

using namespace pelmora;
using namespace std::chrono_literals;
using Kind = AlertSignal::Kind;

namespace {

SystemSnapshot load(double cpu) {
    SystemSnapshot s;
    s.cpu = cpu;
    s.cpuReady = true;
    s.memoryUsed = 1;
    s.memoryTotal = 10;
    return s;
}

class AlertTest : public ::testing::Test {
protected:
    void SetUp() override { defaults.set("alertsEnabled", true); }
    AlertCenter& center() {
        if (!m_center)
            m_center = std::make_unique<AlertCenter>(defaults, banners, clock);
        return *m_center;
    }
    // One snapshot a second for the given time.
    void feed(const SystemSnapshot& s, std::chrono::seconds length, bool lidAwake = false) {
        for (auto i = 0s; i < length; ++i) {
            center().evaluate(s, lidAwake, Language::en);
            clock.advance(1s);
        }
    }
    std::vector<std::string> titles() const {
        std::vector<std::string> all;
        for (const auto& posted : banners.posted)
            all.push_back(posted.title);
        return all;
    }

    MemoryDefaults defaults;
    MemoryNotifications banners;
    base::ManualClock clock;
    std::unique_ptr<AlertCenter> m_center;
};

std::vector<Kind> kinds(const std::vector<AlertSignal>& signals) {
    std::vector<Kind> all;
    for (const auto& signal : signals)
        all.push_back(signal.kind);
    return all;
}

} // namespace

TEST(AlertRules, ProcessorNeedsAFullMinuteAtTheLimit) {
    AlertMemory memory;
    const base::MonoTime t0{};
    auto at = [&](double cpu, std::chrono::seconds when) {
        return kinds(AlertRules::signals(load(cpu), t0 + when, 90, 90, 15, 95, false, memory));
    };
    EXPECT_TRUE(at(90, 0s).empty());
    EXPECT_TRUE(at(95, 59s).empty());
    EXPECT_EQ(at(90, 60s), std::vector<Kind>{Kind::cpu});
    EXPECT_TRUE(at(89.9, 61s).empty()); // one reading below restarts the minute
    EXPECT_FALSE(memory.cpuHighSince);
    EXPECT_TRUE(at(99, 62s).empty());
    EXPECT_EQ(at(99, 122s), std::vector<Kind>{Kind::cpu});
}

TEST(AlertRules, MemoryBatteryAndHeat) {
    AlertMemory memory;
    const base::MonoTime t0{};
    auto signals = [&](const SystemSnapshot& s, std::chrono::seconds when = 0s) {
        return kinds(AlertRules::signals(s, t0 + when, 90, 90, 15, 95, false, memory));
    };
    SystemSnapshot s = load(10);
    s.pressure = MemoryPressure::critical; // below the limit, but critical
    EXPECT_EQ(signals(s), std::vector<Kind>{Kind::memory});
    s = load(10);
    s.memoryUsed = 9;
    EXPECT_EQ(signals(s), std::vector<Kind>{Kind::memory});

    s = load(10);
    s.battery.present = true;
    s.battery.onAdapter = false;
    s.battery.percent = 15;
    EXPECT_EQ(signals(s), std::vector<Kind>{Kind::battery});
    s.battery.onAdapter = true; // on the adapter, even when not charging
    EXPECT_TRUE(signals(s).empty());

    s = load(10);
    s.temperature = 95;
    EXPECT_TRUE(signals(s, 0s).empty());
    EXPECT_EQ(signals(s, 30s), std::vector<Kind>{Kind::heat});
    s.temperature.reset();
    EXPECT_TRUE(signals(s, 31s).empty());
    EXPECT_FALSE(memory.heatSince);
}

TEST(AlertRules, WorkDoneMeasuresTheHeavyStretch) {
    const base::MonoTime t0{};
    struct Step {
        double cpu;
        int at;
    };
    auto run = [&](std::initializer_list<Step> steps, AlertMemory& memory, bool on = true) {
        std::vector<AlertSignal> all;
        for (const Step& step : steps)
            for (const auto& signal :
                 AlertRules::signals(load(step.cpu), t0 + std::chrono::seconds(step.at), 90, 90, 15, 95, on, memory))
                all.push_back(signal);
        return all;
    };
    AlertMemory memory;
    EXPECT_EQ(run({{61, 0}, {61, 240}, {10, 240}, {10, 284}, {10, 285}}, memory),
              (std::vector<AlertSignal>{{Kind::done, 240}}));
    EXPECT_EQ(memory, AlertMemory{});
    EXPECT_TRUE(run({{61, 0}, {10, 120}, {10, 165}}, memory).empty()); // two minutes: too short
    EXPECT_EQ(memory, AlertMemory{});
    // The middle band keeps the stretch going.
    EXPECT_EQ(run({{61, 0}, {40, 100}, {61, 150}, {10, 200}, {10, 245}}, memory),
              (std::vector<AlertSignal>{{Kind::done, 200}}));
    // Switched off: the record is left as it was.
    AlertMemory kept;
    kept.heavySince = t0;
    EXPECT_TRUE(run({{10, 0}, {10, 100}}, kept, false).empty());
    EXPECT_EQ(kept.heavySince, t0);
}

TEST_F(AlertTest, PostsInTheLanguageWithTheCooldown) {
    SystemSnapshot hot = load(95);
    feed(hot, 20min);
    ASSERT_EQ(banners.posted.size(), 2u); // after a minute, then 900 s later
    EXPECT_EQ(banners.posted[0].title, "Processor");
    EXPECT_EQ(banners.posted[0].body, "Processor has stayed above 90% for a minute.");
    EXPECT_EQ(banners.posted[0].id.rfind("pelmora.cpu.", 0), 0u);

    SystemSnapshot low = load(10);
    low.battery.present = true;
    low.battery.onAdapter = false;
    low.battery.percent = 12.4;
    low.memoryUsed = 9.5;
    center().evaluate(low, true, Language::fr);
    ASSERT_EQ(banners.posted.size(), 4u);
    EXPECT_EQ(banners.posted[2].title, "Mémoire"); // rule order: memory, then battery
    EXPECT_EQ(banners.posted[2].body, "La mémoire est pleine à 95\u202F%.");
    EXPECT_EQ(banners.posted[3].title, "Batterie");
    EXPECT_EQ(banners.posted[3].body, "La batterie est à 12\u202F% et le mode capot fermé est actif.");

    SystemSnapshot heat = load(10);
    heat.temperature = 101.6;
    feed(heat, 31s);
    EXPECT_EQ(banners.posted.back().title, "Temperature");
    EXPECT_EQ(banners.posted.back().body, "Chip temperature reached 102°C.");
}

TEST_F(AlertTest, ReportsFinishedHeavyWork) {
    feed(load(70), 300s);
    feed(load(5), 46s);
    ASSERT_EQ(banners.posted.size(), 1u);
    EXPECT_EQ(banners.posted[0].title, "PELMORA");
    EXPECT_EQ(banners.posted[0].body, "Heavy work finished after 5m.");
    center().evaluate(load(5), false, Language::ru);
}

TEST_F(AlertTest, OffOrNotReadyFreezesTheRecord) {
    center().setEnabled(false);
    EXPECT_EQ(defaults.boolean("alertsEnabled"), false);
    feed(load(95), 120s);
    EXPECT_TRUE(banners.posted.empty());
    EXPECT_FALSE(center().memory().cpuHighSince);

    center().setEnabled(true);
    feed(load(95), 10s);
    SystemSnapshot unready = load(10);
    unready.cpuReady = false;
    feed(unready, 100s);
    EXPECT_TRUE(center().memory().cpuHighSince); // kept through the pause
    center().evaluate(load(95), false, Language::en);
    EXPECT_EQ(banners.posted.size(), 1u); // a minute has passed since the stretch began
}

TEST_F(AlertTest, SettingTheWallClockBackNeitherSilencesNorRepeats) {
    feed(load(95), 61s);
    ASSERT_EQ(banners.posted.size(), 1u);
    clock.set(clock.now() - 24h);
    feed(load(95), 899s);
    EXPECT_EQ(banners.posted.size(), 1u);
    feed(load(95), 2s);
    EXPECT_EQ(banners.posted.size(), 2u);
}

TEST_F(AlertTest, TestsAreNeverHeldBack) {
    center().sendTest("Alerts from PELMORA look like this.");
    center().sendTest("Alerts from PELMORA look like this.");
    ASSERT_EQ(banners.posted.size(), 2u);
    EXPECT_EQ(banners.posted[0].title, "PELMORA");
    feed(load(95), 61s);
    EXPECT_EQ(banners.posted.size(), 3u);
}

TEST_F(AlertTest, ReadsAndWritesItsSettings) {
    defaults.set("alertCPU", std::int64_t(80));
    defaults.set("alertMemory", std::string("lots"));
    defaults.set("alertWorkDone", 1.0);
    defaults.set("alertsEnabled", std::string("yes"));
    AlertCenter& c = center();
    EXPECT_FALSE(c.enabled());
    EXPECT_EQ(c.cpuLimit(), 80);
    EXPECT_EQ(c.memoryLimit(), 90);
    EXPECT_EQ(c.batteryLimit(), 15);
    EXPECT_EQ(c.heatLimit(), 95);
    EXPECT_TRUE(c.workDone());
    int changes = 0;
    c.onChange = [&] { ++changes; };
    c.setHeatLimit(85);
    c.setHeatLimit(85);
    c.setWorkDone(false);
    EXPECT_EQ(defaults.real("alertHeat"), 85);
    EXPECT_EQ(defaults.boolean("alertWorkDone"), false);
    EXPECT_EQ(changes, 3);
}

TEST_F(AlertTest, SpeaksEachLanguage) {
    struct Case {
        Language language;
        const char* cpu;
        const char* done;
    };
    const Case cases[] = {
        {Language::en, "Processor has stayed above 90% for a minute.", "Heavy work finished after 4m."},
        {Language::ru, "Процессор держится выше 90% уже минуту.", "Тяжёлая задача завершилась через 4 мин."},
        {Language::uk, "Процесор тримається вище 90% уже хвилину.", "Важка задача завершилася через 4 хв."},
        {Language::fr, "Le processeur reste au-dessus de 90\u202F% depuis une minute.",
         "La tâche lourde s’est terminée après 4 min."},
    };
    for (const Case& c : cases) {
        m_center.reset();
        banners.posted.clear();
        for (int second = 0; second < 240 + 60; ++second) {
            center().evaluate(load(second < 240 ? 95 : 5), false, c.language);
            clock.advance(std::chrono::seconds(1));
        }
        ASSERT_EQ(banners.posted.size(), 2u);
        EXPECT_EQ(banners.posted[0].body, c.cpu);
        EXPECT_EQ(banners.posted[1].body, c.done);
    }
}
