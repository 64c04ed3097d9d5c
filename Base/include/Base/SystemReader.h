// SPDX-License-Identifier: MIT
#pragma once

#include "Base/Clock.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace base {

struct ProcessInfo {
    int pid = 0;
    int parentPid = 0;
    std::string name;                     // the kernel's short name (comm)
    std::vector<std::string> commandLine; // empty for kernel threads and zombies
    std::string executablePath;           // empty when not readable (another user's process)
    WallTime startTime;
};

// Clock ticks spent since boot, summed over all CPUs.
struct CpuTimes {
    std::uint64_t user = 0, nice = 0, system = 0, idle = 0, ioWait = 0, irq = 0, softIrq = 0,
                  steal = 0;

    std::uint64_t total() const {
        return user + nice + system + idle + ioWait + irq + softIrq + steal;
    }
    std::uint64_t busy() const { return total() - idle - ioWait; }
};

struct MemoryFigures {
    std::uint64_t totalBytes = 0;
    std::uint64_t freeBytes = 0;
    std::uint64_t availableBytes = 0;
    std::uint64_t cachedBytes = 0;
    std::uint64_t swapTotalBytes = 0;
    std::uint64_t swapFreeBytes = 0;
};

// The kernel's pressure-stall figures of one resource: the share of the last ten seconds in
// which some or all tasks waited for it, in percent.
struct PressureFigures {
    double someAvg10 = 0;
    double fullAvg10 = 0;
};

// Processor time one process has used so far (user plus system), in clock ticks.
struct ProcessTime {
    int pid = 0;
    std::uint64_t ticks = 0;
    // A thread of the kernel's own (the kernel-thread flag, or a child of kthreadd), which no
    // person runs.
    bool kernel = false;
};

// Reads the kernel's process table and system totals under `root` ("/" on a live system;
// a fixture tree in tests). Stateless apart from its settings; safe from any thread.
class SystemReader {
public:
    explicit SystemReader(std::filesystem::path root = "/",
                          long clockTicksPerSecond = 0); // 0: the system's

    // Processes that vanish while being read are left out.
    std::vector<ProcessInfo> processes() const;
    std::optional<ProcessInfo> process(int pid) const;

    std::optional<WallTime> bootTime() const;
    std::optional<CpuTimes> cpuTimes() const;
    std::optional<MemoryFigures> memory() const;
    // /proc/pressure/memory; nothing on kernels without pressure-stall information.
    std::optional<PressureFigures> memoryPressure() const;

    // Every process's processor time, by pid. Reads one small file per process and nothing
    // else, so it stays cheap with thousands of processes; processes that vanish meanwhile
    // are left out. Empty when the table cannot be listed.
    std::vector<ProcessTime> processTimes() const;
    // The process's executable (empty when not readable) and its short name.
    std::string executablePath(int pid) const;
    std::string processName(int pid) const;
    long ticksPerSecond() const { return m_ticksPerSecond; }

private:
    std::optional<ProcessInfo> readProcess(int pid, WallTime bootTime) const;

    std::filesystem::path m_proc;
    long m_ticksPerSecond;
};

} // namespace base
