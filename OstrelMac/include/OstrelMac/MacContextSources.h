// SPDX-License-Identifier: MIT
#pragma once

#include <OstrelMac/MacResourceProbe.h>
#include <OstrelMac/MacSystem.h>

#include <OstrelContext/ContextSource.h>
#include <OstrelCore/Sleeper.h>

#include <Base/Clock.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace ostrel {

// Publishes one "device" fact about the machine (its resources and model) at once when started
// and then every 30 seconds after the end of the previous delivery.
class MacDeviceSource final : public ContextSource {
public:
    static constexpr std::chrono::seconds period{30};

    // `sleeper` paces the deliveries and dates the facts; it must outlive the source.
    explicit MacDeviceSource(std::shared_ptr<MacResourceProbe> probe, Sleeper& sleeper = SystemSleeper::shared());
    ~MacDeviceSource() override;

    std::string name() const override { return "mac.device"; }
    // Replaces a running loop.
    void start(ContextSink sink) override;
    // A delivery under way finishes; no new one starts.
    void stop() override;
    std::vector<ContextDelta> refresh() override;

    // One upsert of the device fact from a fresh reading.
    static std::vector<ContextDelta> deltas(MacResourceProbe& probe, base::WallTime now);

private:
    std::shared_ptr<MacResourceProbe> m_probe;
    Sleeper& m_sleeper;
    std::mutex m_mutex;
    std::optional<std::jthread> m_timer;
};

// Publishes one fact per open regular application, again whenever one is launched, quits or
// comes to the front; each delivery is the whole list.
class MacAppsSource final : public ContextSource {
public:
    explicit MacAppsSource(std::shared_ptr<Workspace> workspace, const base::Clock& clock = base::SystemClock::shared());
    ~MacAppsSource() override;

    std::string name() const override { return "mac.apps"; }
    void start(ContextSink sink) override;
    void stop() override;
    std::vector<ContextDelta> refresh() override;

    // One replace of the application facts.
    static std::vector<ContextDelta> deltas(Workspace& workspace, base::WallTime now);

private:
    std::shared_ptr<Workspace> m_workspace;
    const base::Clock& m_clock;
    std::mutex m_mutex;
    std::vector<std::uint64_t> m_observers;
};

} // namespace ostrel
