// SPDX-License-Identifier: MIT
#pragma once

#include <OstrelMac/MacSystem.h>

#include <OstrelCore/Locked.h>
#include <OstrelCore/Sleeper.h>
#include <OstrelRouter/ResourceState.h>

#include <Base/Clock.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

namespace ostrel {

// How much room the machine has right now: memory, processor load, heat, power and network.
// One probe per engine, shared by the router, the system tools and the device source; every
// operation may be called from any thread and never fails (each unreadable figure has a fixed
// fallback).
class MacResourceProbe {
public:
    // `clock` paces the processor load; it must outlive the probe.
    explicit MacResourceProbe(std::shared_ptr<const MacSystem> system = nullptr,
                              const base::Clock& clock = base::SystemClock::shared());

    // One full sample, in the order memory, power, processor load, thermal state, Low Power
    // Mode, network; `loadedModels` is handed back unchanged.
    ResourceState read(const std::set<std::string>& loadedModels = {});
    // The share of all processors busy, recomputed at most once a second: the first call gives
    // the average since boot, later ones the load since the previous computation; 0.2 when
    // the counters cannot be read.
    double cpuLoad();
    // (total, available) in units of 2^30 bytes; available is half the total when unknown.
    std::pair<double, double> memory() const;
    // (on battery, charge 0 to 1): the first internal battery decides.
    std::pair<bool, std::optional<double>> power() const;
    // The last network state seen; true until the system first tells.
    bool online();

    const MacSystem& system() const { return *m_system; }
    std::shared_ptr<const MacSystem> sharedSystem() const { return m_system; }

private:
    struct Sample {
        std::uint64_t busy = 0;
        std::uint64_t total = 0;
        base::MonoTime time;
        std::optional<double> load;
    };

    std::shared_ptr<const MacSystem> m_system;
    const base::Clock& m_clock;
    Locked<Sample> m_last;
    Locked<bool> m_online{true};
};

// Which programs use the most memory or processor now: every process is sampled twice, 0.4 s
// apart, and processes of one name are merged.
class ProcessSampler {
public:
    struct Sample {
        std::string name;
        double memory = 0; // bytes
        double cpu = 0;    // percent of one core
        bool operator==(const Sample&) const = default;
    };

    static constexpr std::chrono::milliseconds window{400};

    ProcessSampler() = delete;

    // At most `limit` samples, heaviest first by processor or by memory. Never fails; takes the
    // sampling window on `sleeper`'s clock (a stop cuts the wait short; the second sample is
    // still taken). A process id that was reused between the samples counts from zero.
    static std::vector<Sample> top(const MacSystem& system, std::int64_t limit, bool byCPU,
                                   Sleeper& sleeper = SystemSleeper::shared(), std::stop_token stop = {});
};

} // namespace ostrel
