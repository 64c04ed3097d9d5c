// SPDX-License-Identifier: MIT
#pragma once

#include <OstrelMac/MacResourceProbe.h>
#include <OstrelMac/MacSystem.h>

#include <OstrelCore/JSONValue.h>
#include <OstrelCore/Sleeper.h>
#include <OstrelCore/Tool.h>
#include <OstrelRouter/ResourceState.h>

#include <memory>
#include <optional>
#include <vector>

namespace ostrel {

// The five read-only mac.* tools: resources, processes, apps, disks and a health check that
// says what stands out. None previews, undoes or changes anything, and no body fails: every
// unreadable figure has its fallback.
class MacSystemTools {
public:
    MacSystemTools() = delete;

    // resources, processes, apps, disks, health, over the probe's system. `sleeper` paces the
    // process samples and must outlive the tools.
    static std::vector<std::shared_ptr<Tool>> all(std::shared_ptr<MacResourceProbe> probe,
                                                  std::shared_ptr<Workspace> workspace,
                                                  Sleeper& sleeper = SystemSleeper::shared());

    static std::shared_ptr<Tool> resources(std::shared_ptr<MacResourceProbe> probe);
    static std::shared_ptr<Tool> processes(std::shared_ptr<const MacSystem> system, Sleeper& sleeper);
    static std::shared_ptr<Tool> apps(std::shared_ptr<Workspace> workspace);
    static std::shared_ptr<Tool> disks(std::shared_ptr<const MacSystem> system);
    static std::shared_ptr<Tool> health(std::shared_ptr<MacResourceProbe> probe, Sleeper& sleeper);

    // The JSON form of a resource state: "memoryTotalGB", "memoryAvailableGB",
    // "cpuLoadPercent", "thermal", "onBattery", "batteryPercent" (null without a level),
    // "lowPowerMode", "online" and "uptimeHours" (0 when unknown).
    static JSONObject describe(const ResourceState& state, std::optional<double> uptimeSeconds);

    // What stands out, in order; "Nothing stands out." when nothing does. A startup volume
    // whose figures are unknown gives no disk finding.
    static std::vector<std::string> findings(const ResourceState& state, std::optional<MacSystem::Space> disk,
                                             const std::vector<ProcessSampler::Sample>& byCPU);
};

} // namespace ostrel
