// SPDX-License-Identifier: MIT
#pragma once

#include "system/SystemSnapshot.h"

#include "host/DefaultsStore.h"
#include "host/NotificationHost.h"
#include "spine/Language.h"

#include <Base/Clock.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pelmora {

// When each running condition began. Times are on the monotonic clock, so setting the wall
// clock neither shortens nor stretches a stretch.
struct AlertMemory {
    std::optional<base::MonoTime> cpuHighSince;
    std::optional<base::MonoTime> heatSince;
    std::optional<base::MonoTime> heavySince;
    std::optional<base::MonoTime> calmSince;
    bool operator==(const AlertMemory&) const = default;
};

struct AlertSignal {
    enum class Kind { cpu, memory, battery, heat, done };
    Kind kind = Kind::cpu;
    double seconds = 0; // done: the length of the finished heavy stretch
    bool operator==(const AlertSignal&) const = default;
};

// Qt's keyword macro of that name would swallow the rules' function where both are included.
#pragma push_macro("signals")
#undef signals
namespace AlertRules {
// The alerts due for one snapshot, in rule order; updates the record.
std::vector<AlertSignal> signals(const SystemSnapshot& snapshot, base::MonoTime now, double cpuLimit,
                                 double memoryLimit, double batteryLimit, double heatLimit, bool workDone,
                                 AlertMemory& memory);
} // namespace AlertRules
#pragma pop_macro("signals")

// Turns the one-second snapshots into desktop notifications: the processor above its limit
// for a minute, memory nearly full, a low battery off the adapter, a hot chip, and the end
// of a long stretch of heavy work. Main thread.
class AlertCenter {
public:
    AlertCenter(DefaultsStore& defaults, NotificationHost& notifications,
                const base::Clock& clock = base::SystemClock::shared());

    // Called after a setting changed.
    std::function<void()> onChange;

    bool enabled() const { return m_enabled; }
    double cpuLimit() const { return m_cpuLimit; }
    double memoryLimit() const { return m_memoryLimit; }
    double batteryLimit() const { return m_batteryLimit; }
    double heatLimit() const { return m_heatLimit; }
    bool workDone() const { return m_workDone; }
    void setEnabled(bool on);
    void setCpuLimit(double percent);
    void setMemoryLimit(double percent);
    void setBatteryLimit(double percent);
    void setHeatLimit(double celsius);
    void setWorkDone(bool on);

    // Banners show on this desktop whether or not the program is in front: nothing to set up.
    void start() {}
    // Runs the rules on one snapshot and posts what is due, worded in the language.
    void evaluate(const SystemSnapshot& snapshot, bool lidAwake, Language language);
    // Posts one banner now, never held back and never holding back a real alert.
    void sendTest(const std::string& body);

    const AlertMemory& memory() const { return m_memory; }
    static constexpr double cooldown = 900; // seconds between two banners of one kind

private:
    void send(const std::string& key, const std::string& body, const std::string& title, double cooldown);
    void store(const char* key, bool value);
    void store(const char* key, double value);

    DefaultsStore& m_defaults;
    NotificationHost& m_notifications;
    const base::Clock& m_clock;
    bool m_enabled;
    double m_cpuLimit, m_memoryLimit, m_batteryLimit, m_heatLimit;
    bool m_workDone;
    std::map<std::string, base::MonoTime> m_lastSent;
    AlertMemory m_memory;
};

// Texts of the alerts' values: "90%" ("90 %" in French), "95°C".
std::string alertPercent(double value, Language language);
std::string alertCelsius(double value);

} // namespace pelmora
