// SPDX-License-Identifier: MIT
#include <OstrelMac/MacResourceProbe.h>

#include "MachineFixture.h"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

using namespace std::chrono_literals;
using testing::JumpingSleeper;
using testing::MachineFixture;

class ProbeTest : public ::testing::Test {
protected:
    MachineFixture machine;
    std::shared_ptr<LinuxMacSystem> system = std::make_shared<LinuxMacSystem>(machine.root());
    base::ManualClock clock;
};

TEST_F(ProbeTest, MemoryCountsInGibibytesAndFallsBackToHalf)
{
    machine.memory(16 * 1024 * 1024, 4 * 1024 * 1024);
    MacResourceProbe probe(system, clock);
    EXPECT_EQ(probe.memory(), std::make_pair(16.0, 4.0));
    machine.memory(16 * 1024 * 1024, std::nullopt); // a kernel without MemAvailable
    EXPECT_EQ(probe.memory(), std::make_pair(16.0, 8.0));
}

TEST_F(ProbeTest, ProcessorLoadIsSinceBootFirstThenCachedForASecondThenSinceTheLastComputation)
{
    machine.processors(300, 100, 600); // 400 busy of 1000
    MacResourceProbe probe(system, clock);
    EXPECT_DOUBLE_EQ(probe.cpuLoad(), 0.4);
    machine.processors(1000, 100, 600);
    clock.advance(900ms);
    EXPECT_DOUBLE_EQ(probe.cpuLoad(), 0.4); // within the second: the stored figure
    clock.advance(200ms);
    EXPECT_DOUBLE_EQ(probe.cpuLoad(), 1.0); // 700 more busy of 700 more
    machine.processors(1250, 100, 850);
    clock.advance(2s);
    EXPECT_DOUBLE_EQ(probe.cpuLoad(), 0.5);
    clock.advance(2s);
    EXPECT_DOUBLE_EQ(probe.cpuLoad(), 0.5); // counters that did not move keep the last load
    machine.remove("proc/stat");
    clock.advance(2s);
    EXPECT_DOUBLE_EQ(probe.cpuLoad(), 0.2);
}

TEST_F(ProbeTest, PowerComesFromTheMachinesOwnBattery)
{
    MacResourceProbe probe(system, clock);
    EXPECT_EQ(probe.power(), std::make_pair(false, std::optional<double>()));

    machine.write("sys/class/power_supply/AC/type", "Mains\n");
    machine.write("sys/class/power_supply/AC/online", "1\n");
    machine.write("sys/class/power_supply/ups/type", "UPS\n");
    EXPECT_EQ(probe.power(), std::make_pair(false, std::optional<double>())); // no battery, only a UPS

    machine.write("sys/class/power_supply/hidpp_battery_0/type", "Battery\n");
    machine.write("sys/class/power_supply/hidpp_battery_0/scope", "Device\n");
    machine.write("sys/class/power_supply/hidpp_battery_0/capacity", "5\n");
    EXPECT_EQ(probe.power(), std::make_pair(false, std::optional<double>())); // a mouse's battery

    machine.write("sys/class/power_supply/BAT0/type", "Battery\n");
    machine.write("sys/class/power_supply/BAT0/capacity", "42\n");
    machine.write("sys/class/power_supply/BAT0/status", "Charging\n");
    EXPECT_EQ(probe.power(), std::make_pair(false, std::optional<double>(0.42)));
    machine.write("sys/class/power_supply/AC/online", "0\n");
    machine.write("sys/class/power_supply/BAT0/status", "Discharging\n");
    EXPECT_EQ(probe.power(), std::make_pair(true, std::optional<double>(0.42)));

    // Energy figures instead of a percent: a full capacity of 0 gives no level, a missing
    // present figure a level of 0.
    machine.remove("sys/class/power_supply/BAT0/capacity");
    machine.write("sys/class/power_supply/BAT0/energy_full", "0\n");
    machine.write("sys/class/power_supply/BAT0/energy_now", "1000\n");
    EXPECT_EQ(probe.power().second, std::nullopt);
    machine.write("sys/class/power_supply/BAT0/energy_full", "50000000\n");
    machine.remove("sys/class/power_supply/BAT0/energy_now");
    EXPECT_EQ(probe.power().second, std::optional<double>(0.0));
}

TEST_F(ProbeTest, AReadingTakesEveryFigureAndHandsTheModelsBack)
{
    machine.memory(8 * 1024 * 1024, 2 * 1024 * 1024);
    machine.processors(250, 0, 750);
    machine.write("sys/class/thermal/thermal_zone0/temp", "95000\n");
    machine.write("sys/class/thermal/thermal_zone0/trip_point_0_type", "passive\n");
    machine.write("sys/class/thermal/thermal_zone0/trip_point_0_temp", "90000\n");
    machine.write("sys/class/thermal/thermal_zone0/trip_point_1_type", "hot\n");
    machine.write("sys/class/thermal/thermal_zone0/trip_point_1_temp", "100000\n");
    machine.write("sys/firmware/acpi/platform_profile", "low-power\n");
    MacResourceProbe probe(system, clock);

    auto state = probe.read({"local:a", "openai:b"});
    EXPECT_EQ(state.loadedModels, (std::set<std::string>{"local:a", "openai:b"}));
    EXPECT_DOUBLE_EQ(state.totalMemoryGB, 8);
    EXPECT_DOUBLE_EQ(state.availableMemoryGB, 2);
    EXPECT_DOUBLE_EQ(state.cpuLoad, 0.25);
    EXPECT_EQ(state.thermal, ResourceState::Thermal::fair);
    EXPECT_TRUE(state.lowPowerMode);
    EXPECT_TRUE(state.online); // nothing known of the network yet
    EXPECT_FALSE(state.batteryLevel);

    machine.write("sys/class/thermal/thermal_zone1/temp", "120000\n");
    machine.write("sys/class/thermal/thermal_zone1/trip_point_0_type", "critical\n");
    machine.write("sys/class/thermal/thermal_zone1/trip_point_0_temp", "110000\n");
    EXPECT_EQ(probe.read().thermal, ResourceState::Thermal::critical);
}

TEST_F(ProbeTest, TheNetworkFlagFollowsTheLinksAndKeepsItsLastState)
{
    MacResourceProbe probe(system, clock);
    EXPECT_TRUE(probe.online());
    machine.write("sys/class/net/lo/operstate", "unknown\n");
    machine.write("sys/class/net/eth0/operstate", "down\n");
    EXPECT_FALSE(probe.online());
    machine.remove("sys/class/net");
    EXPECT_FALSE(probe.online()); // unknown: the last state stays
    machine.write("sys/class/net/wlan0/operstate", "up\n");
    EXPECT_TRUE(probe.online());
}

TEST_F(ProbeTest, UnreadableFiguresGiveTheFallbacks)
{
    machine.remove("proc");
    MacResourceProbe probe(system, clock);
    auto state = probe.read();
    EXPECT_DOUBLE_EQ(state.cpuLoad, 0.2);
    EXPECT_DOUBLE_EQ(state.availableMemoryGB, state.totalMemoryGB * 0.5);
    EXPECT_FALSE(state.onBattery);
    EXPECT_EQ(state.thermal, ResourceState::Thermal::nominal);
    EXPECT_TRUE(ProcessSampler::top(*system, 5, true, *std::make_unique<JumpingSleeper>()).empty());
}

class SamplerTest : public ::testing::Test {
protected:
    MachineFixture machine;
    LinuxMacSystem system{machine.root()};
    JumpingSleeper sleeper;
};

TEST_F(SamplerTest, ProcessesOfOneNameAreMergedAndNewOnesCountNoProcessorTime)
{
    machine.process(10, "web", 1.0, 100 * 1048576);
    machine.process(11, "web", 2.0, 50 * 1048576);
    machine.process(12, "editor", 5.0, 80 * 1048576);
    sleeper.duringWait = [&] {
        machine.process(10, "web", 1.1, 100 * 1048576);  // 0.1 s of 0.4: 25 %
        machine.process(11, "web", 2.2, 50 * 1048576);   // 50 %
        machine.process(12, "editor", 5.0, 80 * 1048576); // idle
        machine.process(13, "fresh", 9.0, 300 * 1048576); // started between the samples
    };
    auto byMemory = ProcessSampler::top(system, 10, false, sleeper);
    ASSERT_EQ(byMemory.size(), 3u);
    EXPECT_EQ(byMemory[0].name, "fresh");
    EXPECT_DOUBLE_EQ(byMemory[0].cpu, 0);
    EXPECT_EQ(byMemory[1].name, "web");
    EXPECT_DOUBLE_EQ(byMemory[1].memory, 150.0 * 1048576);
    EXPECT_NEAR(byMemory[1].cpu, 75, 1e-6);
    EXPECT_EQ(byMemory[2].name, "editor");

    sleeper.duringWait = {};
    auto byCPU = ProcessSampler::top(system, 1, true, sleeper);
    ASSERT_EQ(byCPU.size(), 1u); // nothing moved this time: the sort is by a tie of zeros
    EXPECT_TRUE(ProcessSampler::top(system, 0, false, sleeper).empty());
}

TEST_F(SamplerTest, AReusedProcessIdNeverGivesABogusFigureAndOneProcessIsCappedAtAllCores)
{
    machine.process(20, "old", 500.0, 1048576, 1000);
    machine.process(21, "busy", 1.0, 1048576, 1000);
    sleeper.duringWait = [&] {
        // Process 20 ended and a new one took its id, with less time of its own.
        machine.process(20, "new", 0.3, 1048576, 2000);
        // More time than all cores could give in the window: a figure that cannot be.
        machine.process(21, "busy", 10001.0, 1048576, 1000);
    };
    auto samples = ProcessSampler::top(system, 10, true, sleeper);
    ASSERT_EQ(samples.size(), 2u);
    EXPECT_EQ(samples[0].name, "busy");
    EXPECT_DOUBLE_EQ(samples[0].cpu, 100.0 * system.activeProcessors());
    EXPECT_EQ(samples[1].name, "new");
    EXPECT_DOUBLE_EQ(samples[1].cpu, 0);
}

TEST_F(SamplerTest, UnreadableProcessesAreLeftOut)
{
    machine.process(30, "fine", 1.0, 1048576);
    machine.write("proc/31/stat", "31 (broken S 1\n");
    machine.write("proc/32/stat", "32 () S 1 1 1 0 -1 0 0 0 0 0 5 0 0 0 20 0 1 0 100 0 0\n");
    machine.write("proc/32/statm", "1 1 0 0 0 0 0\n");
    machine.process(33, "nostatm", 1.0, 1048576);
    machine.remove("proc/33/statm");
    machine.write("proc/self/stat", "garbage");
    auto samples = ProcessSampler::top(system, 10, false, sleeper);
    ASSERT_EQ(samples.size(), 1u);
    EXPECT_EQ(samples[0].name, "fine");
}

} // namespace
} // namespace ostrel
