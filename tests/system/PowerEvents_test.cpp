// SPDX-License-Identifier: MIT
#include "system/PowerEvents.h"

#include "host/ManualRunLoop.h"
#include "spine/Language.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace pelmora;
using namespace std::chrono_literals;
using Event = PowerEvents::Event;
using State = PowerEvents::State;

namespace {

State battery(int percent, bool charging = false) { return State{false, percent, charging, true}; }
State adapter(int percent, bool charging = true) { return State{true, percent, charging, true}; }

// Feeds the states in turn through transitions(), as the watcher does, and collects the events.
std::vector<Event> walk(std::initializer_list<State> states, std::set<int>& warned) {
    std::vector<Event> all;
    const State* before = nullptr;
    for (const State& state : states) {
        if (before)
            for (const Event& event : PowerEvents::transitions(*before, state, warned))
                all.push_back(event);
        before = &state;
    }
    return all;
}

} // namespace

TEST(PowerEvents, ReportsTheTransitionsBetweenStates) {
    struct Case {
        const char* name;
        std::initializer_list<State> states;
        std::vector<Event> events;
    };
    const Case cases[] = {
        {"falls across 20 then 10", {battery(21), battery(20), battery(19), battery(10)}, {Event::low(20), Event::low(10)}},
        {"one big fall", {battery(25), battery(4)}, {Event::low(20), Event::low(10), Event::low(5)}},
        {"started below 20", {battery(15), battery(10)}, {Event::low(10)}},
        {"full on the adapter", {adapter(99), adapter(100), adapter(100)}, {Event::full()}},
        {"plugged in full", {battery(99), adapter(100)}, {Event::plugged(100, true), Event::full()}},
        {"plugged at 100 already", {battery(100), adapter(100)}, {Event::plugged(100, true)}},
        {"over the maximum", {adapter(98), adapter(101)}, {Event::full()}},
        {"charging flag only", {adapter(50, true), adapter(50, false), adapter(51)}, {}},
        {"no battery", {State{false, 100, false, false}, State{true, 100, false, false}}, {}},
        {"unplugged", {adapter(80), battery(79)}, {Event::unplugged(79)}},
    };
    for (const Case& c : cases) {
        std::set<int> warned;
        EXPECT_EQ(walk(c.states, warned), c.events) << c.name;
    }
}

TEST(PowerEvents, ForgetsTheWarnedLevelsOnlyWhenPluggedIn) {
    std::set<int> warned;
    auto events = walk({battery(25), battery(9), adapter(7, false)}, warned);
    EXPECT_EQ(events, (std::vector<Event>{Event::low(20), Event::low(10), Event::plugged(7, false)}));
    EXPECT_TRUE(warned.empty());
    events = walk({adapter(30), battery(30), battery(20)}, warned);
    EXPECT_EQ(events, (std::vector<Event>{Event::unplugged(30), Event::low(20)}));
    // Unplugging does not forget: another fall across 20 on battery stays quiet.
    events = walk({battery(22), battery(18), battery(9)}, warned);
    EXPECT_EQ(events, (std::vector<Event>{Event::low(10)}));
}

TEST(PowerEvents, ReadsThePowerSources) {
    MemoryPowerSources sources;
    EXPECT_FALSE(PowerEvents::read(sources));
    sources.info = PowerSourcesInfo{"AC Power", {}};
    EXPECT_EQ(PowerEvents::read(sources), (State{true, 100, false, false}));
    PowerSourceDescription cell;
    cell.type = "InternalBattery";
    cell.currentCapacity = 45;
    cell.isCharging = true;
    sources.info = PowerSourcesInfo{"Battery Power", {cell}}; // no maximum: a percent
    EXPECT_EQ(PowerEvents::read(sources), (State{false, 45, true, true}));
    cell.maxCapacity = 1; // a divisor of at least 1
    cell.currentCapacity = 1;
    sources.info = PowerSourcesInfo{"", {cell}};
    EXPECT_EQ(PowerEvents::read(sources), (State{false, 100, true, true}));
    cell.maxCapacity = 8;
    cell.currentCapacity = 1; // 12.5 rounds away from zero
    sources.info = PowerSourcesInfo{"AC Power", {cell}};
    EXPECT_EQ(PowerEvents::read(sources)->percent, 13);
}

TEST(PowerEvents, WatchesThePowerSupplyFolder) {
    namespace fs = std::filesystem;
    const fs::path root = fs::path(::testing::TempDir()) / "power-supply-tree";
    fs::remove_all(root);
    auto put = [&](const std::string& file, const std::string& text) {
        fs::create_directories((root / "sys/class/power_supply" / file).parent_path());
        std::ofstream(root / "sys/class/power_supply" / file) << text << "\n";
    };
    put("AC/type", "Mains");
    put("AC/online", "0");
    put("BAT0/type", "Battery");
    put("BAT0/status", "Discharging");
    put("BAT0/capacity", "21");
    put("hidpp_battery_0/type", "Battery"); // a mouse: not the machine's battery
    put("hidpp_battery_0/scope", "Device");
    put("hidpp_battery_0/capacity", "3");

    ManualRunLoop main;
    PowerEvents watcher(main, std::make_shared<SysfsPowerSources>(root), 2s);
    std::vector<Event> seen;
    watcher.onEvent = [&](const Event& event) { seen.push_back(event); };
    watcher.start();
    watcher.start(); // once only
    EXPECT_EQ(watcher.state(), (State{false, 21, false, true}));
    put("BAT0/capacity", "20");
    main.advance(2s);
    EXPECT_EQ(seen, (std::vector<Event>{Event::low(20)}));
    put("AC/online", "1");
    put("BAT0/status", "Charging");
    main.advance(2s);
    EXPECT_EQ(seen.back(), Event::plugged(20, true));
    EXPECT_EQ(seen.size(), 2u);
    // A reading without the battery is ignored; the stored state stays.
    fs::remove_all(root / "sys/class/power_supply/BAT0");
    main.advance(2s);
    EXPECT_EQ(watcher.state(), (State{true, 20, true, true}));
    EXPECT_EQ(seen.size(), 2u);
}

TEST(PowerEvents, NoticesSpeakTheCurrentLanguage) {
    const Language before = currentLanguage();
    setCurrentLanguage(Language::en);
    auto plugged = powerNotice(Event::plugged(42, true));
    EXPECT_EQ(plugged.symbol, "bolt.fill");
    EXPECT_EQ(plugged.title, "Charging");
    EXPECT_EQ(plugged.detail, "42%");
    EXPECT_EQ(plugged.style, PowerNotice::Style::success);
    EXPECT_DOUBLE_EQ(plugged.level, 0.42);
    EXPECT_EQ(powerNotice(Event::plugged(42, false)).title, "On power adapter");
    EXPECT_EQ(powerNotice(Event::low(10)).symbol, "battery.0percent");
    EXPECT_EQ(powerNotice(Event::low(20)).symbol, "battery.25percent");
    auto full = powerNotice(Event::full());
    EXPECT_EQ(full.title, "Fully charged");
    EXPECT_FALSE(full.detail);
    EXPECT_DOUBLE_EQ(full.level, 1);
    setCurrentLanguage(Language::ru);
    EXPECT_EQ(powerNotice(Event::unplugged(30)).title, "От батареи");
    EXPECT_EQ(powerNotice(Event::low(5)).title, "Батарея садится");
    setCurrentLanguage(Language::uk);
    EXPECT_EQ(powerNotice(Event::full()).title, "Повністю заряджено");
    setCurrentLanguage(Language::fr);
    EXPECT_EQ(powerNotice(Event::plugged(50, false)).title, "Sur secteur");
    setCurrentLanguage(before);
}

TEST(SysfsPowerSources, ReadsTheSystemBatteryInItsOwnUnits) {
    namespace fs = std::filesystem;
    const fs::path root = fs::path(::testing::TempDir()) / "power-supply-units";
    fs::remove_all(root);
    auto put = [&](const std::string& file, const std::string& text) {
        fs::create_directories((root / "sys/class/power_supply" / file).parent_path());
        std::ofstream(root / "sys/class/power_supply" / file) << text << "\n";
    };
    SysfsPowerSources sources(root);
    // No power-supply folder at all, then an empty one: nothing named, no lid.
    for (bool folder : {false, true}) {
        if (folder)
            fs::create_directories(root / "sys/class/power_supply");
        auto none = sources.read();
        ASSERT_TRUE(none);
        EXPECT_EQ(none->providingType, "") << folder;
        EXPECT_TRUE(none->sources.empty());
        EXPECT_FALSE(none->lid);
    }
    // A lid from ACPI's buttons, or from the input device that reports it.
    fs::create_directories(root / "proc/acpi/button/lid/LID0");
    std::ofstream(root / "proc/acpi/button/lid/LID0/state") << "state:      open\n";
    EXPECT_TRUE(sources.read()->lid);
    fs::remove_all(root / "proc/acpi");
    fs::create_directories(root / "proc/bus/input");
    std::ofstream(root / "proc/bus/input/devices") << "I: Bus=0019 Vendor=0000 Product=0005 Version=0000\n"
                                                        "N: Name=\"Lid Switch\"\nP: Phys=PNP0C0D/button/input0\n";
    EXPECT_TRUE(sources.read()->lid);
    std::ofstream(root / "proc/bus/input/devices") << "N: Name=\"Power Button\"\n";
    EXPECT_FALSE(sources.read()->lid);
    put("BAT1/type", "Battery");
    put("BAT1/status", "Discharging");
    put("BAT1/energy_now", "30000000");
    put("BAT1/energy_full", "40000000");
    put("BAT1/energy_full_design", "50000000");
    put("BAT1/time_to_empty_now", "5400");
    put("BAT1/cycle_count", "0"); // drivers that do not count write 0
    auto info = sources.read();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->providingType, "Battery Power"); // no adapter listed, and discharging
    ASSERT_EQ(info->sources.size(), 1u);
    const auto& battery = info->sources[0];
    EXPECT_EQ(battery.type, "InternalBattery");
    EXPECT_EQ(battery.currentCapacity, 30000000);
    EXPECT_EQ(battery.maxCapacity, 40000000);
    EXPECT_EQ(battery.timeToEmpty, 90);
    EXPECT_EQ(battery.nominalChargeCapacity, 40000000);
    EXPECT_EQ(battery.designCapacity, 50000000);
    EXPECT_FALSE(battery.cycleCount);
    EXPECT_EQ(PowerEvents::read(sources), (State{false, 75, false, true}));

    put("BAT1/energy_full", "0"); // a capacity of 0: no charge rather than a huge one
    info = sources.read();
    EXPECT_FALSE(info->sources[0].currentCapacity);
    EXPECT_EQ(PowerEvents::read(sources)->percent, 0);
}
