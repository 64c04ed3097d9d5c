// SPDX-License-Identifier: MIT
#pragma once

#include "system/SystemSnapshot.h"

#include "host/PowerSourceHost.h"
#include "host/RunLoop.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace base {
class SystemReader;
}

namespace pelmora {

class DesktopEntries;

// Processor time of all processors together: user, system, idle, nice, in ticks.
using CpuTicks = std::array<std::uint64_t, 4>;

struct ProcessSample {
    int pid = 0;
    std::uint64_t nanoseconds = 0; // processor time used so far, user plus system
    bool kernel = false;           // a kernel thread: no program a person runs
};

struct MemoryUse {
    std::optional<double> used;
    std::optional<double> swap;
};

// What the sampler reads of the machine. Every read may fail (nothing), and the sampler then
// keeps what it had. Called only from the sampler's queue.
class SystemSources {
public:
    virtual ~SystemSources() = default;
    virtual std::optional<CpuTicks> cpuTicks() = 0;
    // Memory in use and swap in use, in bytes: one read of the kernel's memory figures.
    virtual MemoryUse memory() = 0;
    // The kernel's level: 1 normal, 2 warning, 4 critical.
    virtual std::optional<int> pressureLevel() = 0;
    virtual std::optional<PowerSourcesInfo> powerSources() = 0;
    virtual std::optional<PowerReading> powerReading() = 0;
    virtual std::optional<std::vector<ProcessSample>> processes() = 0;
    virtual std::string executablePath(int pid) = 0; // empty when unknown
    virtual std::string processName(int pid) = 0;    // empty when unknown
    // The desktop's application entry of a program (its executable, its process name): the
    // name launchers show and the entry file, whose icon it is drawn with. None when no entry
    // runs it.
    struct Application {
        std::string name;
        std::string entry;
    };
    virtual std::optional<Application> application(const std::string& executable, const std::string& name) = 0;
    virtual int ownPid() = 0;
    virtual double activeProcessors() = 0;
    virtual std::uint64_t monotonicNanoseconds() = 0;
};

// The pressure level the kernel would report for pressure-stall figures: critical when all
// tasks stalled on memory for a tenth of the last ten seconds, warning when some did.
int pressureLevelFromStall(double someAvg10, double fullAvg10);

// The running machine: /proc below `root` for processor, memory and processes, the power
// sources given, and the power probe given (PowerProbe::read in the program).
class LinuxSystemSources final : public SystemSources {
public:
    LinuxSystemSources(std::filesystem::path root, std::shared_ptr<const PowerSourceHost> power,
                       std::function<std::optional<PowerReading>()> probe);
    ~LinuxSystemSources() override;

    std::optional<CpuTicks> cpuTicks() override;
    MemoryUse memory() override;
    std::optional<int> pressureLevel() override;
    std::optional<PowerSourcesInfo> powerSources() override;
    std::optional<PowerReading> powerReading() override;
    std::optional<std::vector<ProcessSample>> processes() override;
    std::string executablePath(int pid) override;
    std::string processName(int pid) override;
    // From the XDG data folders of this process's environment, read once and again when one of
    // them changed.
    std::optional<Application> application(const std::string& executable, const std::string& name) override;
    int ownPid() override;
    double activeProcessors() override;
    std::uint64_t monotonicNanoseconds() override;

private:
    std::unique_ptr<base::SystemReader> m_reader;
    std::unique_ptr<DesktopEntries> m_entries;
    std::shared_ptr<const PowerSourceHost> m_power;
    std::function<std::optional<PowerReading>()> m_probe;
};

// A machine held in memory (tests, panel pictures): the figures are what the fields say, each
// processor read moves the counters on by `step`, and time is `clock`'s. Used from one thread
// at a time.
class MemorySystemSources final : public SystemSources {
public:
    MemorySystemSources(std::shared_ptr<const PowerSourceHost> power, const RunLoop& clock);

    std::optional<CpuTicks> ticks;
    CpuTicks step{};
    MemoryUse use;
    std::optional<int> level = 1;
    std::optional<PowerReading> reading;
    std::optional<std::vector<ProcessSample>> table;
    std::map<int, std::string> paths, names;
    // By executable.
    std::map<std::string, Application> applications;
    double cores = 4;

    std::optional<CpuTicks> cpuTicks() override;
    MemoryUse memory() override { return use; }
    std::optional<int> pressureLevel() override { return level; }
    std::optional<PowerSourcesInfo> powerSources() override { return m_power->read(); }
    std::optional<PowerReading> powerReading() override { return reading; }
    std::optional<std::vector<ProcessSample>> processes() override { return table; }
    std::string executablePath(int pid) override;
    std::string processName(int pid) override;
    std::optional<Application> application(const std::string& executable, const std::string&) override {
        auto found = applications.find(executable);
        return found == applications.end() ? std::nullopt : std::optional<Application>(found->second);
    }
    int ownPid() override { return 1; }
    double activeProcessors() override { return cores; }
    std::uint64_t monotonicNanoseconds() override;

private:
    std::shared_ptr<const PowerSourceHost> m_power;
    const RunLoop& m_clock;
};

} // namespace pelmora
