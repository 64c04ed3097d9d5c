// SPDX-License-Identifier: MIT
#include <OstrelMac/MacResourceProbe.h>

#include <algorithm>
#include <map>

namespace ostrel {

namespace {
constexpr double gibibyte = 1073741824.0;
}

MacResourceProbe::MacResourceProbe(std::shared_ptr<const MacSystem> system, const base::Clock& clock)
    : m_system(system ? std::move(system) : std::make_shared<LinuxMacSystem>()), m_clock(clock),
      m_last(Sample{0, 0, clock.monotonic(), std::nullopt})
{
}

ResourceState MacResourceProbe::read(const std::set<std::string>& loadedModels)
{
    ResourceState state;
    const auto [total, available] = memory();
    state.totalMemoryGB = total;
    state.availableMemoryGB = available;
    const auto [onBattery, level] = power();
    state.onBattery = onBattery;
    state.batteryLevel = level;
    state.cpuLoad = cpuLoad();
    const int thermal = m_system->thermalState();
    state.thermal = ResourceState::thermalFromNumber(thermal).value_or(ResourceState::Thermal::fair);
    state.lowPowerMode = m_system->lowPowerMode();
    state.online = online();
    state.loadedModels = loadedModels;
    return state;
}

double MacResourceProbe::cpuLoad()
{
    const auto ticks = m_system->processorTicks();
    if (!ticks)
        return 0.2;
    const base::MonoTime now = m_clock.monotonic();
    return m_last.with([&](Sample& last) {
        if (last.load && now - last.time < std::chrono::seconds(1))
            return *last.load;
        double load;
        if (ticks->total > last.total && ticks->busy >= last.busy)
            load = std::clamp(static_cast<double>(ticks->busy - last.busy)
                                  / static_cast<double>(ticks->total - last.total),
                              0.0, 1.0);
        else
            load = last.load.value_or(0.2);
        last = Sample{ticks->busy, ticks->total, now, load};
        return load;
    });
}

std::pair<double, double> MacResourceProbe::memory() const
{
    const double total = static_cast<double>(m_system->physicalMemory().value_or(0)) / gibibyte;
    const auto available = m_system->availableMemory();
    if (!available)
        return {total, total * 0.5};
    return {total, static_cast<double>(*available) / gibibyte};
}

std::pair<bool, std::optional<double>> MacResourceProbe::power() const
{
    const auto sources = m_system->powerSources();
    if (!sources)
        return {false, std::nullopt};
    for (const auto& description : *sources) {
        if (!description)
            continue;
        const JSONValue* type = description->find("Type");
        if (!type || !type->isString())
            continue;
        if (*type->asString() != "InternalBattery")
            continue;
        auto figure = [&](const char* key, double fallback) {
            const JSONValue* value = description->find(key);
            return value ? value->numberOr(fallback) : fallback;
        };
        const double current = figure("Current Capacity", 0);
        const double maximum = figure("Max Capacity", 100);
        std::optional<double> level;
        if (maximum > 0)
            level = current / maximum;
        const JSONValue* state = description->find("Power Source State");
        const bool onBattery = state && state->isString() && *state->asString() == "Battery Power";
        return {onBattery, level};
    }
    return {false, std::nullopt};
}

bool MacResourceProbe::online()
{
    const auto up = m_system->networkUp();
    return m_online.with([&](bool& online) {
        if (up)
            online = *up;
        return online;
    });
}

std::vector<ProcessSampler::Sample> ProcessSampler::top(const MacSystem& system, std::int64_t limit, bool byCPU,
                                                        Sleeper& sleeper, std::stop_token stop)
{
    const auto first = system.processes();
    (void)sleeper.sleepUntil(sleeper.clock().monotonic() + window, stop);
    const auto second = system.processes();
    const double cap = 100.0 * std::max(1, system.activeProcessors());
    const double windowNanoseconds = std::chrono::duration<double, std::nano>(window).count();

    std::map<std::string, std::pair<double, double>> merged;
    for (const auto& [pid, process] : second) {
        double cpu = 0;
        // Only the same process, judged by its start, counts time since the first sample; a
        // process that started between the samples, or one that took over a freed id, counts 0.
        if (auto earlier = first.find(pid);
            earlier != first.end() && earlier->second.started == process.started
            && process.cpuNanoseconds >= earlier->second.cpuNanoseconds)
            cpu = std::min(static_cast<double>(process.cpuNanoseconds - earlier->second.cpuNanoseconds)
                               / windowNanoseconds * 100.0,
                           cap);
        auto& entry = merged[process.name];
        entry.first += process.memory;
        entry.second += cpu;
    }
    std::vector<Sample> samples;
    samples.reserve(merged.size());
    for (const auto& [name, figures] : merged)
        samples.push_back({name, figures.first, figures.second});
    std::stable_sort(samples.begin(), samples.end(), [byCPU](const Sample& a, const Sample& b) {
        return byCPU ? a.cpu > b.cpu : a.memory > b.memory;
    });
    const std::size_t kept = limit <= 0 ? 0 : std::min<std::size_t>(samples.size(), static_cast<std::size_t>(limit));
    samples.resize(kept);
    return samples;
}

} // namespace ostrel
