// SPDX-License-Identifier: MIT
#pragma once

#include <OstrelCore/JSONValue.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {

// What the engine's probe, system tools and device source read of the machine. Every reading
// is taken afresh and may fail (nothing: the caller's fallback applies). Thread-safe.
class MacSystem {
public:
    // One process as a snapshot sees it. The start time tells a reused process id apart.
    struct Process {
        std::string name;
        double memory = 0;             // resident bytes
        std::uint64_t cpuNanoseconds = 0; // user plus system time so far
        std::uint64_t started = 0;     // start after boot, in the system's own ticks
    };

    struct ProcessorTicks {
        std::uint64_t busy = 0;  // user, system, nice and interrupt time
        std::uint64_t total = 0; // busy plus idle
    };

    struct Volume {
        std::string name; // empty when the volume has none
        std::string path; // where it is mounted
        std::optional<std::uint64_t> totalBytes;
        std::optional<std::uint64_t> availableBytes;
        std::optional<bool> internal;
    };

    struct Space {
        std::optional<std::uint64_t> totalBytes;
        std::optional<std::uint64_t> availableBytes;
    };

    virtual ~MacSystem() = default;

    virtual std::optional<std::uint64_t> physicalMemory() const = 0;
    virtual std::optional<std::uint64_t> availableMemory() const = 0;
    virtual std::optional<ProcessorTicks> processorTicks() const = 0;
    // The power sources in the system's order, each as its description (the keys "Type",
    // "Current Capacity", "Max Capacity" and "Power Source State"); a source without a
    // description is nothing. Nothing at all when the system gives no power information.
    virtual std::optional<std::vector<std::optional<JSONObject>>> powerSources() const = 0;
    // 0 nominal, 1 fair, 2 serious, 3 critical.
    virtual int thermalState() const = 0;
    virtual bool lowPowerMode() const = 0;
    // Whether a network path is usable; nothing when the system cannot tell.
    virtual std::optional<bool> networkUp() const = 0;
    virtual std::optional<double> uptimeSeconds() const = 0;
    virtual int activeProcessors() const = 0;
    // Every process by id; processes that cannot be read are left out.
    virtual std::map<std::int32_t, Process> processes() const = 0;
    // The machine's model identifier; empty when unknown.
    virtual std::string hardwareModel() const = 0;
    // Mounted volumes a person works with, hidden ones left out; nothing when they cannot be
    // listed.
    virtual std::optional<std::vector<Volume>> volumes() const = 0;
    // The volume holding "/"; nothing when it cannot be read.
    virtual std::optional<Space> startupVolume() const = 0;
};

// The kernel's figures from /proc and /sys below `root` ("/" on a live system, a fixture tree in
// tests); volume space comes from statvfs of the mount points below the same root.
class LinuxMacSystem final : public MacSystem {
public:
    explicit LinuxMacSystem(std::filesystem::path root = "/");

    std::optional<std::uint64_t> physicalMemory() const override;
    std::optional<std::uint64_t> availableMemory() const override;
    std::optional<ProcessorTicks> processorTicks() const override;
    std::optional<std::vector<std::optional<JSONObject>>> powerSources() const override;
    int thermalState() const override;
    bool lowPowerMode() const override;
    std::optional<bool> networkUp() const override;
    std::optional<double> uptimeSeconds() const override;
    int activeProcessors() const override;
    std::map<std::int32_t, Process> processes() const override;
    std::string hardwareModel() const override;
    std::optional<std::vector<Volume>> volumes() const override;
    std::optional<Space> startupVolume() const override;

    // The ticks per second of /proc's process times and the page size of its memory figures.
    static long ticksPerSecond();
    static long pageSize();

private:
    std::filesystem::path m_root;
};

// The running applications and the changes to them (launch, quit, activation).
class Workspace {
public:
    struct Application {
        std::int32_t pid = 0;
        std::optional<std::string> name;     // for people
        std::optional<std::string> bundleID; // the application's identifier
        bool active = false;                 // in front
        bool hidden = false;
        bool regular = true; // has windows a person switches between
        bool operator==(const Application&) const = default;
    };
    enum class Change { activated, launched, terminated };
    using Observer = std::function<void(Change)>;

    virtual ~Workspace() = default;
    // In the system's order.
    virtual std::vector<Application> runningApplications() = 0;
    // Calls the observer on the thread that reports the change, until it is removed.
    virtual std::uint64_t addObserver(Observer observer) = 0;
    virtual void removeObserver(std::uint64_t token) = 0;
};

// Applications that their owner sets; the program's default when the host gives no desktop
// session, and what tests drive. Thread-safe.
class MemoryWorkspace final : public Workspace {
public:
    std::vector<Application> runningApplications() override;
    std::uint64_t addObserver(Observer observer) override;
    void removeObserver(std::uint64_t token) override;

    void setApplications(std::vector<Application> applications);
    // Tells every observer, on the calling thread.
    void post(Change change);
    std::size_t observerCount() const;

private:
    mutable std::mutex m_mutex;
    std::vector<Application> m_applications;
    std::map<std::uint64_t, Observer> m_observers;
    std::uint64_t m_next = 0;
};

} // namespace ostrel
