// SPDX-License-Identifier: MIT
#include "system/SystemSampler.h"

#include "system/FanReader.h"

#include "host/ManualRunLoop.h"
#include "host/SmcHost.h"
#include "host/ThreadRunLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <pthread.h>
#include <string>
#include <thread>

using namespace pelmora;
using namespace std::chrono_literals;

namespace {

// The machine as the tests set it; counts how often each figure was asked for.
class FakeSources final : public SystemSources {
public:
    std::optional<CpuTicks> ticks = CpuTicks{100, 50, 850, 0};
    std::optional<double> used = 4e9;
    std::optional<int> level = 1;
    std::optional<double> swap = 1e9;
    std::optional<PowerSourcesInfo> power;
    std::optional<PowerReading> reading = PowerReading{false, 10, {}};
    std::optional<std::vector<ProcessSample>> table;
    std::map<int, std::string> paths, names;
    double cores = 8;
    std::uint64_t clock = 1'000'000'000;
    std::map<std::string, int> asked;

    std::optional<CpuTicks> cpuTicks() override { return ++asked["cpu"], ticks; }
    MemoryUse memory() override { return ++asked["memory"], MemoryUse{used, swap}; }
    std::optional<int> pressureLevel() override { return level; }
    std::optional<PowerSourcesInfo> powerSources() override { return ++asked["battery"], power; }
    std::optional<PowerReading> powerReading() override { return ++asked["power"], reading; }
    std::optional<std::vector<ProcessSample>> processes() override { return ++asked["processes"], table; }
    std::string executablePath(int pid) override { return ++asked["path"], paths[pid]; }
    std::string processName(int pid) override { return names[pid]; }
    std::map<std::string, Application> applications;
    std::optional<Application> application(const std::string& executable, const std::string&) override {
        auto found = applications.find(executable);
        return found == applications.end() ? std::nullopt : std::optional<Application>(found->second);
    }
    int ownPid() override { return 4242; }
    double activeProcessors() override { return cores; }
    std::uint64_t monotonicNanoseconds() override { return clock; }
};

class SamplerTest : public ::testing::Test {
protected:
    void SetUp() override {
        plm_smc_use(&smc);
        sources = std::make_shared<FakeSources>();
        sampler = std::make_unique<SystemSampler>(main, queue, sources);
        sampler->onSnapshot = [this](const SystemSnapshot& s) { snapshots.push_back(s); };
        sampler->onProcesses = [this](const std::vector<BusyApp>& apps) { lists.push_back(apps); };
    }
    void TearDown() override {
        sampler.reset();
        queue.runPending();
        plm_smc_use(nullptr);
    }
    void start() {
        sampler->start();
        turn();
    }
    // One second of the sampler's queue, then the main thread's turn.
    void second(int count = 1) {
        for (int i = 0; i < count; ++i) {
            sources->clock += 1'000'000'000;
            queue.advance(1s);
            main.runPending();
        }
    }
    void turn() {
        queue.runPending();
        main.runPending();
    }

    MemorySmc smc;
    ManualRunLoop main, queue;
    std::shared_ptr<FakeSources> sources;
    std::unique_ptr<SystemSampler> sampler;
    std::vector<SystemSnapshot> snapshots;
    std::vector<std::vector<BusyApp>> lists;
};

PowerSourcesInfo laptop(double current, double maximum, const char* state = "Battery Power") {
    PowerSourceDescription battery;
    battery.type = "InternalBattery";
    battery.powerSourceState = state;
    battery.currentCapacity = current;
    battery.maxCapacity = maximum;
    battery.isCharging = false;
    PowerSourcesInfo info{state, {battery}};
    info.lid = true;
    return info;
}

} // namespace

TEST_F(SamplerTest, TheFirstSnapshotIsAFullPassWithoutAProcessorFigure) {
    smc.setFloat("FNum", 1);
    smc.setFloat("F0Ac", 1800);
    smc.setFloat("F0Mn", 1200);
    smc.setFloat("F0Mx", 6000);
    smc.setSp78("Tp01", 52.5);
    sources->power = laptop(40, 80);
    start();
    ASSERT_EQ(snapshots.size(), 1u);
    const SystemSnapshot& first = snapshots[0];
    EXPECT_FALSE(first.cpuReady);
    EXPECT_EQ(first.cpu, 0);
    EXPECT_TRUE(first.fansRead);
    EXPECT_EQ(first.fans, (std::vector<FanReading>{{0, 1800, 1200, 6000}}));
    EXPECT_EQ(first.temperature, 52.5);
    EXPECT_TRUE(first.battery.present);
    EXPECT_DOUBLE_EQ(first.battery.percent, 50);
    EXPECT_FALSE(first.battery.onAdapter);
    EXPECT_EQ(first.power, (PowerReading{false, 10, {}}));
    EXPECT_EQ(first.memoryUsed, 4e9);
    EXPECT_EQ(first.swapUsed, 1e9);

    sources->ticks = CpuTicks{130, 60, 900, 10}; // busy 30+10+10, idle 50
    second();
    ASSERT_EQ(snapshots.size(), 2u);
    EXPECT_TRUE(snapshots[1].cpuReady);
    EXPECT_DOUBLE_EQ(snapshots[1].cpu, 50);
}

TEST_F(SamplerTest, ReadsEachFigureAtItsOwnCadence) {
    start();
    sources->asked.clear();
    second(10);
    EXPECT_EQ(snapshots.size(), 11u);
    EXPECT_EQ(sources->asked["cpu"], 10);
    EXPECT_EQ(sources->asked["memory"], 10);
    EXPECT_EQ(sources->asked["battery"], 2); // ticks 5 and 10
    EXPECT_EQ(sources->asked["power"], 1);   // tick 10
    EXPECT_EQ(smc.opens(), 1);
    EXPECT_EQ(sources->asked["processes"], 0); // not wanted
}

TEST_F(SamplerTest, KeepsFiguresWhoseReadsFailAndCountersThatGoBack) {
    start();
    sources->ticks = CpuTicks{200, 100, 900, 0};
    second();
    const double load = snapshots.back().cpu;
    ASSERT_TRUE(snapshots.back().cpuReady);

    // Unchanged counters (busy + idle = 0) and a failed read keep the figure.
    second();
    EXPECT_EQ(snapshots.back().cpu, load);
    sources->ticks.reset();
    sources->used.reset();
    sources->swap.reset();
    second();
    EXPECT_EQ(snapshots.back().cpu, load);
    EXPECT_EQ(snapshots.back().memoryUsed, 4e9);
    EXPECT_EQ(snapshots.back().swapUsed, 1e9);

    // A counter that went backwards counts as no change: only idle moved.
    sources->ticks = CpuTicks{150, 100, 1000, 0};
    second();
    EXPECT_EQ(snapshots.back().cpu, 0);

    // A failed power reading keeps the previous one.
    sources->reading.reset();
    second(10);
    EXPECT_TRUE(snapshots.back().power.has_value());
}

TEST_F(SamplerTest, MapsThePressureLevel) {
    start();
    const std::pair<int, MemoryPressure> cases[] = {{1, MemoryPressure::normal},  {2, MemoryPressure::warning},
                                                    {3, MemoryPressure::warning}, {4, MemoryPressure::critical},
                                                    {9, MemoryPressure::critical}, {0, MemoryPressure::normal}};
    for (auto [level, pressure] : cases) {
        sources->level = level;
        second();
        EXPECT_EQ(snapshots.back().pressure, pressure) << level;
    }
    EXPECT_EQ(pressureLevelFromStall(0, 0), 1);
    EXPECT_EQ(pressureLevelFromStall(12, 0), 2);
    EXPECT_EQ(pressureLevelFromStall(40, 10), 4);
}

TEST_F(SamplerTest, ReadsTheBattery) {
    struct Case {
        std::optional<PowerSourcesInfo> info;
        BatteryInfo expected;
    };
    PowerSourcesInfo rich = laptop(30, 60, "AC Power");
    rich.sources[0].isCharging = true;
    rich.sources[0].timeToEmpty = 0;
    rich.sources[0].timeToFull = 45;
    rich.sources[0].nominalChargeCapacity = 4500;
    rich.sources[0].designCapacity = 5000;
    rich.sources[0].cycleCount = 312;
    PowerSourcesInfo noMax = laptop(70, 0);
    noMax.sources[0].maxCapacity.reset();
    PowerSourcesInfo worn = laptop(90, 80); // above the maximum: capped
    worn.sources[0].nominalChargeCapacity = 6000;
    worn.sources[0].designCapacity = 5000;
    PowerSourcesInfo ups = laptop(50, 100);
    ups.sources[0].type = "UPS";
    // What the machine does not report: its power supply at all, or a lid.
    BatteryInfo unreported;
    unreported.reported = false;
    unreported.lid = false;
    BatteryInfo desktop;
    desktop.lid = false;
    const Case cases[] = {
        {std::nullopt, unreported},
        {PowerSourcesInfo{"AC Power", {}}, desktop},
        {ups, BatteryInfo{}},
        {laptop(10, 0), BatteryInfo{true, 0, false, false, {}, {}, {}, {}}},
        {noMax, BatteryInfo{true, 70, false, false, {}, {}, {}, {}}},
        {worn, BatteryInfo{true, 100, false, false, {}, {}, 100, {}}},
        {rich, BatteryInfo{true, 50, true, true, {}, 45, 90, 312}},
    };
    start();
    for (const auto& c : cases) {
        sources->power = c.info;
        second(5);
        EXPECT_EQ(snapshots.back().battery, c.expected);
    }
}

TEST_F(SamplerTest, FansAndTemperatureFollowTheController) {
    smc.setSp78("Tp01", 60);
    start();
    EXPECT_TRUE(snapshots.back().fansRead);
    EXPECT_TRUE(snapshots.back().fans.empty()); // no fans at all
    EXPECT_EQ(snapshots.back().temperature, 60);
    smc.setSp78("Tp01", 5); // implausible: absent, though there was one before
    second(2);
    EXPECT_FALSE(snapshots.back().temperature.has_value());
}

TEST_F(SamplerTest, RefreshPowerEmitsAFreshReading) {
    start();
    sources->reading = PowerReading{true, 0, {"backup"}};
    sampler->refreshPower();
    turn();
    EXPECT_EQ(snapshots.size(), 2u);
    EXPECT_EQ(snapshots.back().power, (PowerReading{true, 0, {"backup"}}));
}

TEST_F(SamplerTest, NothingReachesTheOwnerOnceTheSamplerIsGone) {
    start();
    queue.advance(1s); // a snapshot is on its way to the main thread
    sampler.reset();
    main.runPending();
    queue.advance(5s);
    main.runPending();
    EXPECT_EQ(snapshots.size(), 1u);
}

namespace {

std::vector<ProcessSample> table(std::initializer_list<std::pair<int, double>> seconds) {
    std::vector<ProcessSample> samples;
    for (auto [pid, s] : seconds)
        samples.push_back(ProcessSample{pid, static_cast<std::uint64_t>(s * 1e9)});
    return samples;
}

} // namespace

TEST_F(SamplerTest, ReportsTheBusiestApplications) {
    sources->paths = {{10, "/Applications/Foo.app/Contents/MacOS/Foo"},
                      {11, "/Applications/Foo.app/Contents/Frameworks/Bar.app/Contents/MacOS/Bar"},
                      {12, "/usr/sbin/exampled"},
                      {13, ""},
                      {14, "/usr/bin/a"},
                      {15, "/usr/bin/b"},
                      {16, "/usr/bin/c"},
                      {17, "/usr/bin/d"}};
    sources->names = {{13, "kworker"}};
    sources->table = table({{10, 1}, {11, 1}, {12, 1}, {13, 1}, {14, 1}, {15, 1}, {16, 1}, {17, 1}, {4242, 1}});
    start();
    sampler->setWantsProcesses(true);
    turn();
    EXPECT_TRUE(lists.empty()); // a baseline only
    sampler->setWantsProcesses(true); // changes nothing, keeps the baseline
    turn();

    // Two seconds on 8 processors: one busy core for the whole time is 12.5 %.
    sources->table = table({{10, 2}, {11, 2}, {12, 3.4}, {13, 1.8}, {14, 1.2}, {15, 1.1}, {16, 1.0478}, {4242, 9}});
    second(2);
    ASSERT_EQ(lists.size(), 1u);
    const auto& apps = lists[0];
    ASSERT_EQ(apps.size(), 5u);
    EXPECT_EQ(apps[0].id, "/usr/sbin/exampled");
    EXPECT_EQ(apps[0].name, "exampled");
    EXPECT_FALSE(apps[0].appPath);
    EXPECT_NEAR(apps[0].cpu, 15, 1e-9);
    // The nested bundle counts for the outer application, with its main executable.
    EXPECT_EQ(apps[1], (BusyApp{"/Applications/Foo.app", "Foo", "/Applications/Foo.app", 12.5}));
    EXPECT_EQ(apps[2].id, "name:kworker");
    EXPECT_DOUBLE_EQ(apps[2].cpu, 5);
    EXPECT_EQ(apps[3].id, "/usr/bin/a");
    EXPECT_EQ(apps[4].id, "/usr/bin/b"); // six above the threshold: five kept
    // 0.0478 s of 16 processor-seconds is 0.29 %: below the threshold either way.

    // Nobody busy: an empty list is still delivered.
    second(2);
    ASSERT_EQ(lists.size(), 2u);
    EXPECT_TRUE(lists[1].empty());

    // Switched off: nothing sampled; on again: a fresh baseline first.
    sampler->setWantsProcesses(false);
    second(4);
    EXPECT_EQ(lists.size(), 2u);
    sampler->setWantsProcesses(true);
    turn();
    EXPECT_EQ(lists.size(), 2u);
    second(2);
    EXPECT_EQ(lists.size(), 3u);
}

// Only programs a person runs: kernel threads, busy as they may be, are left out; a program the
// desktop lists carries its entry's name and the entry its icon is drawn from.
TEST_F(SamplerTest, TheBusiestAreProgramsAPersonRunsWithTheirDesktopEntries) {
    sources->paths = {{20, ""}, {21, ""}, {22, "/usr/lib/firefox-esr/firefox-esr"}, {23, "/usr/bin/xterm"}};
    sources->names = {{20, "kworker/0:1"}, {21, "ksoftirqd/0"}, {22, "firefox-esr"}, {23, "xterm"}};
    sources->applications = {{"/usr/lib/firefox-esr/firefox-esr", {"Firefox ESR", "/usr/share/applications/firefox-esr.desktop"}}};
    const auto at = [](double seconds, bool kernel) {
        return std::vector<ProcessSample>{{20, std::uint64_t(seconds * 3e9), kernel},
                                          {21, std::uint64_t(seconds * 2e9), kernel},
                                          {22, std::uint64_t(seconds * 1e9), false},
                                          {23, std::uint64_t(seconds * 0.5e9), false}};
    };
    sources->table = at(1, true);
    start();
    sampler->setWantsProcesses(true);
    turn();
    sources->table = at(2, true);
    second(2);
    ASSERT_EQ(lists.size(), 1u);
    ASSERT_EQ(lists[0].size(), 2u);
    EXPECT_EQ(lists[0][0], (BusyApp{"/usr/lib/firefox-esr/firefox-esr", "Firefox ESR",
                                    "/usr/share/applications/firefox-esr.desktop", 6.25}));
    EXPECT_EQ(lists[0][1], (BusyApp{"/usr/bin/xterm", "xterm", std::nullopt, 3.125}));
}

TEST_F(SamplerTest, AReusedPidWithLessTimeCountsNothingAndIdentitiesAreForgottenEveryTwoMinutes) {
    sources->paths = {{10, "/usr/bin/old"}};
    sources->table = table({{10, 5}});
    start();
    sampler->setWantsProcesses(true);
    turn();
    sources->table = table({{10, 1}}); // the id now belongs to a new process
    second(2);
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_TRUE(lists[0].empty());

    sources->table = table({{10, 3}});
    second(2);
    ASSERT_EQ(lists.size(), 2u);
    ASSERT_EQ(lists[1].size(), 1u);
    EXPECT_EQ(lists[1][0].id, "/usr/bin/old");
    const int lookups = sources->asked["path"];

    sources->paths[10] = "/usr/bin/new";
    double time = 3;
    for (int tick = 4; tick <= 122; tick += 2) {
        sources->table = table({{10, time += 1}});
        second(2);
    }
    EXPECT_EQ(lists.back()[0].id, "/usr/bin/new");
    EXPECT_EQ(sources->asked["path"], lookups + 1);
}

TEST_F(SamplerTest, AFailedProcessListChangesNothing) {
    sources->table = table({{10, 1}});
    sources->paths = {{10, "/usr/bin/x"}};
    start();
    sampler->setWantsProcesses(true);
    turn();
    sources->table.reset();
    second(2);
    EXPECT_TRUE(lists.empty());
    sources->table = table({{10, 3}}); // measured against the baseline, over four seconds
    second(2);
    ASSERT_EQ(lists.size(), 1u);
    ASSERT_EQ(lists[0].size(), 1u);
    EXPECT_DOUBLE_EQ(lists[0][0].cpu, 2.0 / 4 / 8 * 100);
}

TEST(ProcessIdentity, GroupsByBundleExecutableOrName) {
    EXPECT_EQ(processIdentity(1, "/opt/Tool.app/bin/tool", "tool"), (ProcessIdentity{"/opt/Tool.app", "Tool", "/opt/Tool.app"}));
    EXPECT_EQ(processIdentity(1, "/usr/lib/firefox/firefox", "firefox"),
              (ProcessIdentity{"/usr/lib/firefox/firefox", "firefox", std::nullopt}));
    EXPECT_EQ(processIdentity(77, "", ""), (ProcessIdentity{"name:", "77", std::nullopt}));
}

TEST(ThreadRunLoop, RunsPostedWorkInOrderAndRepeatsTimers) {
    ThreadRunLoop loop("test-queue");
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int> order;
    int ticks = 0;
    for (int i = 0; i < 5; ++i)
        loop.post([&, i] {
            std::lock_guard lock(mutex);
            order.push_back(i);
            changed.notify_all();
        });
    auto id = loop.every(1ms, [&] {
        std::lock_guard lock(mutex);
        ++ticks;
        changed.notify_all();
    });
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return order.size() == 5 && ticks >= 3; }));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    lock.unlock();
    loop.cancel(id);
    bool late = false;
    loop.after(0ms, [&] {
        std::lock_guard guard(mutex);
        late = true;
        changed.notify_all();
    });
    lock.lock();
    ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return late; }));
}

namespace {

int threadsOfThisProcess() {
    int count = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        (void)task;
        ++count;
    }
    return count;
}

template <typename Done> bool within10s(Done done) {
    const auto give = std::chrono::steady_clock::now() + 10s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > give)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

} // namespace

TEST(ThreadRunLoop, HoldsAThreadOnlyWhileWorkOrATimerWaits) {
    const int before = threadsOfThisProcess();
    ThreadRunLoop loop("test-rare", 50ms);
    EXPECT_EQ(threadsOfThisProcess(), before) << "a thread before the first work";
    std::atomic<int> done{0};
    std::string name;
    loop.post([&] {
        char text[16] = {};
        ::pthread_getname_np(::pthread_self(), text, sizeof text);
        name = text;
        ++done;
    });
    ASSERT_TRUE(within10s([&] { return done == 1; }));
    EXPECT_EQ(name, "test-rare");
    EXPECT_TRUE(within10s([&] { return threadsOfThisProcess() == before; })) << "the worker stayed without work";
    // A timer keeps the worker until it has run; then it leaves again.
    loop.after(100ms, [&] { ++done; });
    EXPECT_EQ(threadsOfThisProcess(), before + 1);
    ASSERT_TRUE(within10s([&] { return done == 2; }));
    EXPECT_TRUE(within10s([&] { return threadsOfThisProcess() == before; }));
    loop.post([&] { ++done; });
    EXPECT_TRUE(within10s([&] { return done == 3; }));
}
