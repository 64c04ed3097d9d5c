// SPDX-License-Identifier: MIT
#pragma once

#include "system/SystemSnapshot.h"
#include "system/SystemSources.h"

#include "host/RunLoop.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pelmora {

// Measures the machine once a second on its own queue and hands a copy of the live snapshot
// to the main thread after every tick: processor and memory every second, fans and
// temperature every 2 s, the battery every 5 s, the power settings every 10 s, and, while
// wanted, the busiest applications every 2 s.
//
// `main` is the main thread's loop (callbacks run there); `queue` is the sampler's own serial
// queue (a ThreadRunLoop in the program, a ManualRunLoop in tests). Fans and temperature come
// from the fan reader (plm_smc_*), whose controller is chosen at start-up.
class SystemSampler {
public:
    SystemSampler(RunLoop& main, RunLoop& queue, std::shared_ptr<SystemSources> sources);
    ~SystemSampler(); // stops the ticks; hand-offs still queued then do nothing
    SystemSampler(const SystemSampler&) = delete;
    SystemSampler& operator=(const SystemSampler&) = delete;

    // Set on the main thread before start(); called on the main thread.
    std::function<void(const SystemSnapshot&)> onSnapshot;
    std::function<void(const std::vector<BusyApp>&)> onProcesses;

    // A full first pass now, then one tick a second. Once.
    void start();
    // Switches the busiest-applications sampling; a switch on takes a baseline at once.
    void setWantsProcesses(bool wanted);
    // Reads the power settings again and emits, so the next snapshot has them.
    void refreshPower();

    static constexpr int maximumFans = 6;
    static constexpr double busyThreshold = 0.3; // percent of the machine
    static constexpr std::size_t busyCount = 5;

private:
    struct Core;
    std::shared_ptr<Core> m_core;
};

// Grouping of a process by its executable: the outermost ".app" bundle, else the executable,
// else "name:" and the process name (the pid when the name is empty).
struct ProcessIdentity {
    std::string key;
    std::string name;
    std::optional<std::string> path;
    bool operator==(const ProcessIdentity&) const = default;
};
ProcessIdentity processIdentity(int pid, const std::string& executablePath, const std::string& processName);

} // namespace pelmora
