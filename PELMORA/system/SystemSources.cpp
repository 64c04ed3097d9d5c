// SPDX-License-Identifier: MIT
#include "system/SystemSources.h"

#include "host/DesktopEntries.h"

#include <Base/SystemReader.h>

#include <chrono>
#include <unistd.h>

namespace pelmora {

int pressureLevelFromStall(double someAvg10, double fullAvg10) {
    if (fullAvg10 >= 10)
        return 4;
    if (someAvg10 >= 10)
        return 2;
    return 1;
}

LinuxSystemSources::LinuxSystemSources(std::filesystem::path root, std::shared_ptr<const PowerSourceHost> power,
                                       std::function<std::optional<PowerReading>()> probe)
    : m_reader(std::make_unique<base::SystemReader>(std::move(root))), m_power(std::move(power)),
      m_probe(std::move(probe)) {}

LinuxSystemSources::~LinuxSystemSources() = default;

std::optional<CpuTicks> LinuxSystemSources::cpuTicks() {
    auto times = m_reader->cpuTimes();
    if (!times)
        return std::nullopt;
    // Waiting for input and output is idle time; interrupts and time stolen by a hypervisor
    // are time the processors were not free for this machine's work.
    return CpuTicks{times->user, times->system + times->irq + times->softIrq + times->steal,
                    times->idle + times->ioWait, times->nice};
}

MemoryUse LinuxSystemSources::memory() {
    MemoryUse use;
    auto memory = m_reader->memory();
    if (!memory)
        return use;
    if (memory->availableBytes <= memory->totalBytes)
        use.used = static_cast<double>(memory->totalBytes - memory->availableBytes);
    if (memory->swapFreeBytes <= memory->swapTotalBytes)
        use.swap = static_cast<double>(memory->swapTotalBytes - memory->swapFreeBytes);
    return use;
}

std::optional<int> LinuxSystemSources::pressureLevel() {
    auto stall = m_reader->memoryPressure();
    if (!stall)
        return std::nullopt;
    return pressureLevelFromStall(stall->someAvg10, stall->fullAvg10);
}

std::optional<PowerSourcesInfo> LinuxSystemSources::powerSources() {
    return m_power ? m_power->read() : std::nullopt;
}

std::optional<PowerReading> LinuxSystemSources::powerReading() {
    return m_probe ? m_probe() : std::nullopt;
}

std::optional<std::vector<ProcessSample>> LinuxSystemSources::processes() {
    auto times = m_reader->processTimes();
    if (times.empty())
        return std::nullopt;
    const auto perTick = 1'000'000'000ULL / static_cast<std::uint64_t>(m_reader->ticksPerSecond());
    std::vector<ProcessSample> samples;
    samples.reserve(times.size());
    for (const auto& time : times)
        samples.push_back(ProcessSample{time.pid, time.ticks * perTick, time.kernel});
    return samples;
}

std::string LinuxSystemSources::executablePath(int pid) { return m_reader->executablePath(pid); }

std::string LinuxSystemSources::processName(int pid) { return m_reader->processName(pid); }

std::optional<SystemSources::Application> LinuxSystemSources::application(const std::string& executable,
                                                                         const std::string& name) {
    if (executable.empty())
        return std::nullopt;
    if (!m_entries)
        m_entries = std::make_unique<DesktopEntries>(DesktopEntries::dataDirsFromEnvironment(),
                                                     DesktopEntries::languageFromEnvironment());
    else
        m_entries->refresh();
    // The process name stands for the window's class: most programs name their entry after it.
    auto entry = m_entries->match(name, name, executable);
    if (!entry)
        return std::nullopt;
    return Application{entry->name.empty() ? name : entry->name, entry->path.string()};
}

int LinuxSystemSources::ownPid() { return static_cast<int>(::getpid()); }

double LinuxSystemSources::activeProcessors() {
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    return online < 1 ? 1.0 : static_cast<double>(online);
}

std::uint64_t LinuxSystemSources::monotonicNanoseconds() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

MemorySystemSources::MemorySystemSources(std::shared_ptr<const PowerSourceHost> power, const RunLoop& clock)
    : m_power(std::move(power)), m_clock(clock) {}

std::optional<CpuTicks> MemorySystemSources::cpuTicks() {
    if (!ticks)
        return std::nullopt;
    const CpuTicks now = *ticks;
    for (std::size_t i = 0; i < now.size(); ++i)
        (*ticks)[i] += step[i];
    return now;
}

std::string MemorySystemSources::executablePath(int pid) {
    auto found = paths.find(pid);
    return found == paths.end() ? std::string() : found->second;
}

std::string MemorySystemSources::processName(int pid) {
    auto found = names.find(pid);
    return found == names.end() ? std::string() : found->second;
}

std::uint64_t MemorySystemSources::monotonicNanoseconds() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(m_clock.now().time_since_epoch()).count());
}

} // namespace pelmora
