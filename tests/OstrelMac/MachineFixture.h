// SPDX-License-Identifier: MIT
#pragma once

// A machine made of files: the /proc and /sys entries the resource probe, the process sampler
// and the volume list read, written below a temporary root.

#include <OstrelMac/MacSystem.h>

#include <OstrelCore/Sleeper.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>

namespace ostrel::testing {

class MachineFixture {
public:
    MachineFixture()
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_root = std::filesystem::temp_directory_path()
                 / ("ostrel-machine-" + std::to_string(::getpid()) + "-" + info->test_suite_name() + "-" + info->name());
        std::filesystem::remove_all(m_root);
        std::filesystem::create_directories(m_root / "proc");
    }
    ~MachineFixture() { std::filesystem::remove_all(m_root); }

    const std::filesystem::path& root() const { return m_root; }

    void write(const std::string& relative, const std::string& text) const
    {
        const auto file = m_root / relative;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    }
    void remove(const std::string& relative) const { std::filesystem::remove_all(m_root / relative); }

    void memory(long long totalKiB, std::optional<long long> availableKiB) const
    {
        std::string text = "MemTotal:       " + std::to_string(totalKiB) + " kB\nMemFree:        1024 kB\n";
        if (availableKiB)
            text += "MemAvailable:   " + std::to_string(*availableKiB) + " kB\n";
        write("proc/meminfo", text);
    }
    // One "cpu" line: user, nice, system, idle.
    void processors(unsigned long long user, unsigned long long system, unsigned long long idle) const
    {
        write("proc/stat", "cpu  " + std::to_string(user) + " 0 " + std::to_string(system) + " " + std::to_string(idle)
                               + " 0 0 0 0 0 0\ncpu0 0 0 0 0 0 0 0 0 0 0\nbtime 1700000000\n");
    }
    // A process with its processor time in seconds (user), resident bytes and start tick.
    void process(int pid, const std::string& name, double cpuSeconds, unsigned long long residentBytes,
                 unsigned long long started = 1000) const
    {
        const long ticks = LinuxMacSystem::ticksPerSecond();
        const auto cpuTicks = static_cast<unsigned long long>(cpuSeconds * static_cast<double>(ticks) + 0.5);
        const std::string folder = "proc/" + std::to_string(pid) + "/";
        write(folder + "stat", std::to_string(pid) + " (" + name + ") S 1 1 1 0 -1 0 0 0 0 0 " + std::to_string(cpuTicks)
                                   + " 0 0 0 20 0 1 0 " + std::to_string(started) + " 0 0\n");
        write(folder + "statm", "1000 " + std::to_string(residentBytes / static_cast<unsigned long long>(
                                                              LinuxMacSystem::pageSize()))
                                    + " 0 0 0 0 0\n");
    }

private:
    std::filesystem::path m_root;
};

// Virtual time whose waits end at once: each wait moves the clock to its end and first runs
// the hook, which changes the machine as the time passes.
class JumpingSleeper final : public Sleeper {
public:
    base::ManualClock clock_;
    std::function<void()> duringWait;

    const base::Clock& clock() const override { return clock_; }
    bool sleepUntil(base::MonoTime until, std::stop_token stop) override
    {
        if (duringWait)
            duringWait();
        if (until > clock_.monotonic())
            clock_.advance(until - clock_.monotonic());
        return !stop.stop_requested();
    }
};

} // namespace ostrel::testing
