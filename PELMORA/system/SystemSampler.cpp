// SPDX-License-Identifier: MIT
#include "system/SystemSampler.h"

#include "system/FanReader.h"

#include <algorithm>
#include <unordered_map>

namespace pelmora {

using namespace std::chrono_literals;

ProcessIdentity processIdentity(int pid, const std::string& path, const std::string& name) {
    if (!path.empty()) {
        auto bundle = path.find(".app/");
        if (bundle != std::string::npos) {
            std::string app = path.substr(0, bundle + 4);
            auto slash = app.rfind('/');
            std::string shown = app.substr(slash == std::string::npos ? 0 : slash + 1);
            shown.resize(shown.size() - 4);
            return {app, shown, app};
        }
        auto slash = path.rfind('/');
        return {path, path.substr(slash == std::string::npos ? 0 : slash + 1), std::nullopt};
    }
    return {"name:" + name, name.empty() ? std::to_string(pid) : name, std::nullopt};
}

struct SystemSampler::Core : std::enable_shared_from_this<Core> {
    RunLoop& main;
    RunLoop& queue;
    std::shared_ptr<SystemSources> sources;

    // Main thread only.
    std::function<void(const SystemSnapshot&)> onSnapshot;
    std::function<void(const std::vector<BusyApp>&)> onProcesses;
    bool alive = true;

    // The sampler's queue only.
    RunLoop::TimerId timer = 0;
    SystemSnapshot snapshot;
    std::optional<CpuTicks> previousTicks;
    long count = 0;
    bool wantsProcesses = false;
    std::unordered_map<int, std::uint64_t> processTimes;
    std::uint64_t lastProcessSample = 0;
    std::unordered_map<int, ProcessIdentity> identities;
    double cores = 1;

    Core(RunLoop& m, RunLoop& q, std::shared_ptr<SystemSources> s) : main(m), queue(q), sources(std::move(s)) {}

    void firstPass() {
        plm_smc_open(); // the readers open it again when needed
        sampleCPU();
        sampleMemory();
        sampleSMC();
        sampleBattery();
        if (auto reading = sources->powerReading())
            snapshot.power = std::move(*reading);
        emit();
        std::weak_ptr<Core> weak = weak_from_this();
        timer = queue.every(1s, [weak] {
            if (auto core = weak.lock())
                core->tick();
        });
    }

    void tick() {
        ++count;
        sampleCPU();
        sampleMemory();
        if (count % 2 == 0)
            sampleSMC();
        if (count % 5 == 0)
            sampleBattery();
        if (count % 10 == 0)
            if (auto reading = sources->powerReading())
                snapshot.power = std::move(*reading);
        if (wantsProcesses && count % 2 == 0)
            sampleProcesses();
        if (count % 120 == 0)
            identities.clear();
        emit();
    }

    void sampleCPU() {
        auto ticks = sources->cpuTicks();
        if (!ticks)
            return;
        if (previousTicks) {
            auto diff = [&](int i) { return (*ticks)[i] >= (*previousTicks)[i] ? (*ticks)[i] - (*previousTicks)[i] : 0; };
            const double busy = static_cast<double>(diff(0)) + static_cast<double>(diff(1)) + static_cast<double>(diff(3));
            const double idle = static_cast<double>(diff(2));
            if (busy + idle > 0) {
                const double load = busy / (busy + idle) * 100;
                snapshot.cpu = load > 0 ? (load > 100 ? 100 : load) : 0;
                snapshot.cpuReady = true;
            }
        }
        previousTicks = ticks;
    }

    void sampleMemory() {
        const MemoryUse use = sources->memory();
        if (use.used)
            snapshot.memoryUsed = *use.used;
        if (auto level = sources->pressureLevel())
            snapshot.pressure = *level >= 4 ? MemoryPressure::critical
                                : *level >= 2 ? MemoryPressure::warning
                                              : MemoryPressure::normal;
        if (use.swap)
            snapshot.swapUsed = *use.swap;
    }

    void sampleSMC() {
        PLMFanReading slots[maximumFans] = {};
        const int found = plm_smc_read_fans(slots, maximumFans);
        std::vector<FanReading> fans;
        for (int i = 0; i < found; ++i)
            fans.push_back(FanReading{i, slots[i].actual, slots[i].minimum, slots[i].maximum});
        snapshot.fans = std::move(fans);
        snapshot.fansRead = true;
        float temperature = 0;
        if (plm_smc_read_temperature(&temperature) == 0 && temperature > 5 && temperature < 130)
            snapshot.temperature = temperature;
        else
            snapshot.temperature.reset();
    }

    void sampleBattery() {
        BatteryInfo battery;
        auto info = sources->powerSources();
        battery.reported = info && (!info->providingType.empty() || !info->sources.empty());
        battery.lid = info && info->lid;
        if (!info || info->sources.empty()) {
            snapshot.battery = battery;
            return;
        }
        const PowerSourceDescription* found = nullptr;
        for (const auto& source : info->sources) {
            if (source.type != "InternalBattery")
                continue;
            found = &source;
            battery.present = true;
            const double current = source.currentCapacity.value_or(0);
            const double maximum = source.maxCapacity.value_or(100);
            if (!(maximum > 0))
                battery.percent = 0;
            else
                battery.percent = std::min(current / maximum * 100, 100.0);
            battery.charging = source.isCharging.value_or(false);
            battery.onAdapter = source.powerSourceState == "AC Power";
            if (source.timeToEmpty && *source.timeToEmpty > 0)
                battery.minutesToEmpty = static_cast<int>(*source.timeToEmpty);
            if (source.timeToFull && *source.timeToFull > 0)
                battery.minutesToFull = static_cast<int>(*source.timeToFull);
        }
        if (found) {
            if (found->nominalChargeCapacity && found->designCapacity && *found->designCapacity > 0)
                battery.health = std::min(*found->nominalChargeCapacity / *found->designCapacity * 100, 100.0);
            if (found->cycleCount)
                battery.cycles = static_cast<int>(*found->cycleCount);
        }
        snapshot.battery = battery;
    }

    void setWants(bool wanted) {
        if (wanted == wantsProcesses)
            return;
        wantsProcesses = wanted;
        processTimes.clear();
        lastProcessSample = 0;
        if (wanted)
            sampleProcesses();
    }

    void sampleProcesses() {
        const std::uint64_t now = sources->monotonicNanoseconds();
        auto listed = sources->processes();
        if (!listed || listed->empty())
            return;
        const int self = sources->ownPid();
        struct Group {
            std::string name;
            std::optional<std::string> path;
            std::uint64_t nanoseconds = 0;
        };
        std::unordered_map<int, std::uint64_t> newTimes;
        newTimes.reserve(listed->size());
        std::unordered_map<std::string, Group> groups;
        for (const ProcessSample& process : *listed) {
            // Kernel threads are the system's own work, not programs a person could quit.
            if (process.pid < 1 || process.pid == self || process.kernel)
                continue;
            newTimes[process.pid] = process.nanoseconds;
            auto before = processTimes.find(process.pid);
            if (before == processTimes.end() || before->second >= process.nanoseconds)
                continue;
            const ProcessIdentity& who = identity(process.pid);
            auto [group, made] = groups.try_emplace(who.key);
            if (made) {
                group->second.name = who.name;
                group->second.path = who.path;
            }
            group->second.nanoseconds += process.nanoseconds - before->second;
        }
        const std::uint64_t elapsed = lastProcessSample != 0 && now > lastProcessSample ? now - lastProcessSample : 0;
        processTimes = std::move(newTimes);
        lastProcessSample = now;
        if (elapsed == 0)
            return;
        std::vector<BusyApp> apps;
        for (auto& [key, group] : groups) {
            const double cpu = static_cast<double>(group.nanoseconds) / static_cast<double>(elapsed) / cores * 100;
            if (cpu >= busyThreshold)
                apps.push_back(BusyApp{key, group.name, group.path, cpu});
        }
        std::stable_sort(apps.begin(), apps.end(), [](const BusyApp& a, const BusyApp& b) { return a.cpu > b.cpu; });
        if (apps.size() > busyCount)
            apps.resize(busyCount);
        std::weak_ptr<Core> weak = weak_from_this();
        main.post([weak, apps = std::move(apps)] {
            auto core = weak.lock();
            if (core && core->alive && core->onProcesses)
                core->onProcesses(apps);
        });
    }

    const ProcessIdentity& identity(int pid) {
        auto it = identities.find(pid);
        if (it != identities.end())
            return it->second;
        const std::string executable = sources->executablePath(pid);
        const std::string name = sources->processName(pid);
        ProcessIdentity who = processIdentity(pid, executable, name);
        // A program the desktop lists: shown by its entry's name, and drawn with its icon.
        if (!who.path)
            if (auto app = sources->application(executable, name)) {
                who.name = app->name;
                who.path = app->entry;
            }
        return identities.emplace(pid, std::move(who)).first->second;
    }

    void emit() {
        std::weak_ptr<Core> weak = weak_from_this();
        main.post([weak, copy = snapshot] {
            auto core = weak.lock();
            if (core && core->alive && core->onSnapshot)
                core->onSnapshot(copy);
        });
    }
};

SystemSampler::SystemSampler(RunLoop& main, RunLoop& queue, std::shared_ptr<SystemSources> sources)
    : m_core(std::make_shared<Core>(main, queue, std::move(sources))) {
    m_core->cores = std::max(1.0, m_core->sources->activeProcessors());
}

SystemSampler::~SystemSampler() {
    m_core->alive = false;
    // The timer belongs to the queue: stop it there, after whatever runs now.
    std::shared_ptr<Core> core = m_core;
    core->queue.post([core] {
        if (core->timer)
            core->queue.cancel(core->timer);
        core->timer = 0;
    });
}

void SystemSampler::start() {
    m_core->onSnapshot = onSnapshot;
    m_core->onProcesses = onProcesses;
    std::shared_ptr<Core> core = m_core;
    m_core->queue.post([core] { core->firstPass(); });
}

void SystemSampler::setWantsProcesses(bool wanted) {
    std::shared_ptr<Core> core = m_core;
    m_core->queue.post([core, wanted] { core->setWants(wanted); });
}

void SystemSampler::refreshPower() {
    std::shared_ptr<Core> core = m_core;
    m_core->queue.post([core] {
        if (auto reading = core->sources->powerReading())
            core->snapshot.power = std::move(*reading);
        core->emit();
    });
}

} // namespace pelmora
