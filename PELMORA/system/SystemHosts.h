// SPDX-License-Identifier: MIT
#pragma once

#include "system/ActivityTracker.h"
#include "system/FanControl.h"
#include "system/PowerService.h"
#include "system/SystemSources.h"

#include "host/NotificationHost.h"
#include "host/PowerSourceHost.h"
#include "host/KeyboardWatch.h"
#include "host/RunLoop.h"
#include "host/SessionPresence.h"
#include "host/SleepAssertionHost.h"
#include "host/SleepWatch.h"

#include <memory>
#include <vector>

namespace pelmora {

class HwmonSmc;
class ThreadRunLoop;

// What the system services read and drive: the sampler's own queue and the machine it
// measures, the worker the power service reads back on, the power sources the hub watches,
// what the power service asks of the system, and the desktop's banners. Whoever hands these
// out keeps them alive longer than the services.
struct SystemHosts {
    RunLoop& samplerQueue;
    RunLoop& powerWorker;
    std::shared_ptr<SystemSources> sources;
    std::shared_ptr<const PowerSourceHost> powerSources;
    PowerControls controls;
    NotificationHost& banners;
    // Fan control's requests to its helper run here, one after another, and what it asks of
    // the machine.
    RunLoop& fanQueue;
    FanLink fans;
    // What the activity tracker hears and where it writes its record.
    ActivityHosts activity;
};

// The running machine: /proc and /sys, the sensors below /sys/class/hwmon for the fan reader
// (chosen while this object lives), logind and the desktop's notification service. The sampler
// and the power service's read-back run on threads of their own. One per program.
class LinuxSystemHosts {
public:
    LinuxSystemHosts();
    ~LinuxSystemHosts();
    LinuxSystemHosts(const LinuxSystemHosts&) = delete;
    LinuxSystemHosts& operator=(const LinuxSystemHosts&) = delete;

    SystemHosts hosts();

private:
    std::unique_ptr<HwmonSmc> m_smc;
    std::unique_ptr<ThreadRunLoop> m_samplerQueue;
    std::unique_ptr<ThreadRunLoop> m_powerWorker;
    std::unique_ptr<ThreadRunLoop> m_fanQueue;
    std::shared_ptr<const PowerSourceHost> m_powerSources;
    std::shared_ptr<SystemSources> m_sources;
    LogindSleepAssertions m_assertions;
    FreedesktopNotifications m_banners;
    std::unique_ptr<ThreadRunLoop> m_activityQueue;
    std::unique_ptr<KeyboardWatch> m_keyboard;
    std::unique_ptr<SessionPresence> m_presence;
    std::unique_ptr<SleepWatch> m_sleep;
};

// A machine held in memory, for tests and panel pictures: its figures are what the fields
// say (no battery and no readings until set), banners and sleep assertions are kept in lists
// and the closed-lid switch only records its calls. Nothing reads /proc or starts a thread:
// the sampler and the read-back run on `queue`.
class MemorySystemHosts {
public:
    explicit MemorySystemHosts(RunLoop& queue);
    MemorySystemHosts(const MemorySystemHosts&) = delete;
    MemorySystemHosts& operator=(const MemorySystemHosts&) = delete;

    SystemHosts hosts();

    std::shared_ptr<MemoryPowerSources> powerSources = std::make_shared<MemoryPowerSources>();
    std::shared_ptr<MemorySystemSources> sources;
    MemorySleepAssertions assertions;
    MemoryNotifications banners;
    // Each closed-lid change asked for: true switches sleep off.
    std::vector<bool> sleepChanges;
    // What fan control asks of the machine: by default no helper is installed or answers.
    FanLink fans;
    // The activity tracker's session: a keyboard, idle time and lock, sleep, the applications
    // (none in front until set) and the folder it would write to.
    MemoryKeyboardWatch keyboard;
    MemorySessionPresence presence;
    MemorySleepWatch sleep;
    std::shared_ptr<ostrel::MemoryWorkspace> workspace = std::make_shared<ostrel::MemoryWorkspace>();
    std::filesystem::path folder;

private:
    RunLoop& m_queue;
};

} // namespace pelmora
