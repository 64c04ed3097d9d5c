// SPDX-License-Identifier: MIT
#pragma once

#include <OstrelCore/Sleeper.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

namespace ostrel {

// Reports of the system running short of memory.
class MemoryPressure {
public:
    // Reports stop when this is dropped; a report already running finishes first.
    class Subscription {
    public:
        virtual ~Subscription() = default;
    };

    virtual ~MemoryPressure() = default;
    // Calls `handler` on a thread of the source's each time pressure begins (warning or
    // critical) until the subscription is dropped. The handler must return soon and must not
    // drop its own subscription.
    virtual std::unique_ptr<Subscription> watch(std::function<void()> handler) = 0;
};

// The kernel's pressure stall information: <root>/proc/pressure/memory, read every `interval`.
// Warning when tasks were stalled on memory at least 10 % of the last ten seconds ("some"),
// critical when all were at least 5 % of it ("full"). A kernel without the file never reports.
class KernelMemoryPressure final : public MemoryPressure {
public:
    enum class Level { normal, warning, critical };

    explicit KernelMemoryPressure(std::filesystem::path root = "/",
                                  std::chrono::milliseconds interval = std::chrono::seconds(2),
                                  std::shared_ptr<Sleeper> sleeper = nullptr);

    // The level the file's text tells; normal for text it cannot read.
    static Level level(std::string_view text);
    Level current() const;

    std::unique_ptr<Subscription> watch(std::function<void()> handler) override;

private:
    std::filesystem::path m_file;
    std::chrono::milliseconds m_interval;
    std::shared_ptr<Sleeper> m_sleeper;
};

// Pressure on demand, for tests and for systems that have no report of their own.
class ManualMemoryPressure final : public MemoryPressure {
public:
    std::unique_ptr<Subscription> watch(std::function<void()> handler) override;
    // Calls every live handler on the calling thread.
    void trigger();
    std::size_t watchers() const;

private:
    struct Entry;
    struct Shared {
        mutable std::mutex mutex;
        std::vector<std::shared_ptr<Entry>> entries;
    };
    std::shared_ptr<Shared> m_shared = std::make_shared<Shared>();
};

} // namespace ostrel
