// SPDX-License-Identifier: MIT
#pragma once

#include "system/SystemSnapshot.h"

#include "host/DefaultsStore.h"
#include "host/RunLoop.h"
#include "host/SleepAssertionHost.h"
#include "platform/Admin.h"

#include <Base/Result.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pelmora {

// The outcome of a closed-lid change that did not succeed cleanly.
struct PowerMessage {
    enum class Kind { failed, cancelled, unverified };
    Kind kind = Kind::failed;
    std::string text; // failed: the system's error text
    bool operator==(const PowerMessage&) const = default;
};

// The sleep timers that earlier versions saved, each in whole minutes, 0 to 180.
struct LegacyTimers {
    int batterySleep = 1, batteryDisk = 10, adapterSleep = 1, adapterDisk = 10;
    bool operator==(const LegacyTimers&) const = default;
};

// What the power service asks of the system.
struct PowerControls {
    SleepAssertionHost* assertions = nullptr;
    // Switches system sleep off (true) or on again with administrator rights, restoring the
    // saved timers when given. Blocks until the dialog is answered and the command has run.
    std::function<base::Result<void, AdminError>(bool disabled, const std::optional<LegacyTimers>& timers,
                                                 const std::string& prompt)>
        setSleepDisabled;
    // The power settings read back (PowerProbe::read); runs on the worker.
    std::function<std::optional<PowerReading>()> probe;
    // Puts the display to sleep now; runs on the worker.
    std::function<void()> displaySleep;

    // The running system: logind's inhibitor, systemctl's sleep targets through the
    // administrator dialog, the power probe and the display's power management.
    static PowerControls live(SleepAssertionHost& assertions);
};

// Keep-awake (an idle-sleep assertion of this process) and lid-awake (system sleep switched
// off through the administrator dialog, which outlasts the program), with the power facts of
// the latest snapshot. Main thread; `worker` runs the read-back and the display sleep.
class PowerService {
public:
    PowerService(RunLoop& main, RunLoop& worker, DefaultsStore& defaults, PowerControls controls);
    ~PowerService();

    // Called after any observed field changed.
    std::function<void()> onChange;
    // Called when the sleep state may have changed.
    std::function<void()> onStateChange;

    bool lidAwake() const { return m_lidAwake; }
    bool known() const { return m_known; }
    bool busy() const { return m_busy; }
    bool confirmBattery() const { return m_confirmBattery; }
    const std::optional<PowerMessage>& message() const { return m_message; }
    bool restoredTimers() const { return m_restoredTimers; }
    bool idleHeld() const { return m_idleHeld; }
    const BatteryInfo& battery() const { return m_battery; }
    std::optional<int> sleepMinutes() const { return m_sleepMinutes; }
    const std::vector<std::string>& sleepHolders() const { return m_sleepHolders; }
    std::optional<base::WallTime> awakeSince() const { return m_awakeSince; }

    // Restores keep-awake and the lid-awake start time from the defaults.
    void start();
    void setIdle(bool on);
    void update(const SystemSnapshot& snapshot);
    void toggleLid(const std::string& promptOn, const std::string& promptOff);
    void confirmOnBattery(const std::string& prompt);
    void cancelConfirm();
    void displayOff();

    // The saved timers to restore when lid-awake is turned off; nothing when none were saved.
    std::optional<LegacyTimers> legacyTimers() const;
    static const std::vector<std::string>& legacyKeys();
    static constexpr const char* assertionName = "PELMORA keeps the computer awake";

private:
    struct Alive {};
    void apply(const PowerReading& reading);
    void syncAwakeSince();
    void change(bool enabled, const std::string& prompt);
    void runAdmin(bool enabled, const std::string& prompt, std::optional<LegacyTimers> timers);
    void verify(bool expecting);
    void changed();

    RunLoop& m_main;
    RunLoop& m_worker;
    DefaultsStore& m_defaults;
    PowerControls m_controls;
    std::shared_ptr<Alive> m_alive = std::make_shared<Alive>();

    bool m_lidAwake = false;
    bool m_known = false;
    bool m_busy = false;
    bool m_confirmBattery = false;
    std::optional<PowerMessage> m_message;
    bool m_restoredTimers = false;
    bool m_idleHeld = false;
    BatteryInfo m_battery;
    std::optional<int> m_sleepMinutes;
    std::vector<std::string> m_sleepHolders;
    std::optional<base::WallTime> m_awakeSince;
    std::uint32_t m_assertion = 0;
};

} // namespace pelmora
