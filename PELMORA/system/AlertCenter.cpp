// SPDX-License-Identifier: MIT
#include "system/AlertCenter.h"

#include "spine/L10n.h"

#include <cmath>
#include <random>

namespace pelmora {

using Seconds = std::chrono::duration<double>;

std::vector<AlertSignal> AlertRules::signals(const SystemSnapshot& snapshot, base::MonoTime now, double cpuLimit,
                                             double memoryLimit, double batteryLimit, double heatLimit, bool workDone,
                                             AlertMemory& memory) {
    std::vector<AlertSignal> found;
    auto since = [&](const base::MonoTime& start) { return Seconds(now - start).count(); };
    const double load = snapshot.cpu;

    if (load >= cpuLimit) {
        if (!memory.cpuHighSince)
            memory.cpuHighSince = now;
        if (since(*memory.cpuHighSince) >= 60)
            found.push_back({AlertSignal::Kind::cpu});
    } else {
        memory.cpuHighSince.reset();
    }

    if (snapshot.memoryFraction() * 100 >= memoryLimit || snapshot.pressure == MemoryPressure::critical)
        found.push_back({AlertSignal::Kind::memory});

    if (snapshot.battery.present && !snapshot.battery.onAdapter && snapshot.battery.percent <= batteryLimit)
        found.push_back({AlertSignal::Kind::battery});

    if (snapshot.temperature && *snapshot.temperature >= heatLimit) {
        if (!memory.heatSince)
            memory.heatSince = now;
        if (since(*memory.heatSince) >= 30)
            found.push_back({AlertSignal::Kind::heat});
    } else {
        memory.heatSince.reset();
    }

    if (workDone) {
        if (load >= 60) {
            if (!memory.heavySince)
                memory.heavySince = now;
            memory.calmSince.reset();
        } else if (memory.heavySince) {
            if (load >= 25) {
                memory.calmSince.reset();
            } else {
                if (!memory.calmSince)
                    memory.calmSince = now;
                if (since(*memory.calmSince) >= 45) {
                    const double stretch = Seconds(*memory.calmSince - *memory.heavySince).count();
                    memory.heavySince.reset();
                    memory.calmSince.reset();
                    if (stretch >= 180)
                        found.push_back({AlertSignal::Kind::done, stretch});
                }
            }
        }
    }
    return found;
}

std::string alertPercent(double value, Language language) {
    const long long whole = std::isfinite(value) ? std::llround(value) : 0;
    return std::to_string(whole) + (language == Language::fr ? "\u202F%" : "%");
}

std::string alertCelsius(double value) {
    const long long whole = std::isfinite(value) ? std::llround(value) : 0;
    return std::to_string(whole) + "°C";
}

AlertCenter::AlertCenter(DefaultsStore& defaults, NotificationHost& notifications, const base::Clock& clock)
    : m_defaults(defaults), m_notifications(notifications), m_clock(clock),
      m_enabled(defaults.boolean("alertsEnabled").value_or(false)),
      m_cpuLimit(defaults.real("alertCPU").value_or(90)), m_memoryLimit(defaults.real("alertMemory").value_or(90)),
      m_batteryLimit(defaults.real("alertBattery").value_or(15)), m_heatLimit(defaults.real("alertHeat").value_or(95)),
      m_workDone(defaults.boolean("alertWorkDone").value_or(true)) {}

void AlertCenter::store(const char* key, bool value) {
    m_defaults.set(key, value);
    if (onChange)
        onChange();
}

void AlertCenter::store(const char* key, double value) {
    m_defaults.set(key, value);
    if (onChange)
        onChange();
}

void AlertCenter::setEnabled(bool on) { store("alertsEnabled", m_enabled = on); }
void AlertCenter::setCpuLimit(double percent) { store("alertCPU", m_cpuLimit = percent); }
void AlertCenter::setMemoryLimit(double percent) { store("alertMemory", m_memoryLimit = percent); }
void AlertCenter::setBatteryLimit(double percent) { store("alertBattery", m_batteryLimit = percent); }
void AlertCenter::setHeatLimit(double celsius) { store("alertHeat", m_heatLimit = celsius); }
void AlertCenter::setWorkDone(bool on) { store("alertWorkDone", m_workDone = on); }

void AlertCenter::evaluate(const SystemSnapshot& snapshot, bool lidAwake, Language language) {
    if (!m_enabled || !snapshot.cpuReady)
        return;
    const auto found = AlertRules::signals(snapshot, m_clock.monotonic(), m_cpuLimit, m_memoryLimit, m_batteryLimit,
                                           m_heatLimit, m_workDone, m_memory);
    auto title = [&](Copy key) { return std::string(L10n::text(key, language)); };
    auto body = [&](Copy key, const std::string& value) { return L10n::format(key, language, {value}); };
    for (const AlertSignal& signal : found) {
        switch (signal.kind) {
        case AlertSignal::Kind::cpu:
            send("cpu", body(Copy::nCPU, alertPercent(m_cpuLimit, language)), title(Copy::processor), cooldown);
            break;
        case AlertSignal::Kind::memory:
            send("memory", body(Copy::nMemory, alertPercent(snapshot.memoryFraction() * 100, language)),
                 title(Copy::memory), cooldown);
            break;
        case AlertSignal::Kind::battery:
            send("battery",
                 body(lidAwake ? Copy::nBatteryLid : Copy::nBattery, alertPercent(snapshot.battery.percent, language)),
                 title(Copy::battery), cooldown);
            break;
        case AlertSignal::Kind::heat:
            send("heat", body(Copy::nHeat, alertCelsius(snapshot.temperature.value_or(0))), title(Copy::temperature),
                 cooldown);
            break;
        case AlertSignal::Kind::done:
            send("done", body(Copy::nDone, L10n::duration(signal.seconds, language)), "PELMORA", 0);
            break;
        }
    }
}

void AlertCenter::sendTest(const std::string& body) {
    static std::mt19937_64 random{std::random_device{}()};
    char unique[40];
    std::snprintf(unique, sizeof unique, "%016llx%016llx", static_cast<unsigned long long>(random()),
                  static_cast<unsigned long long>(random()));
    send(std::string("test-") + unique, body, "PELMORA", 0);
}

void AlertCenter::send(const std::string& key, const std::string& body, const std::string& title, double wait) {
    const base::MonoTime now = m_clock.monotonic();
    auto last = m_lastSent.find(key);
    if (last != m_lastSent.end() && Seconds(now - last->second).count() < wait)
        return;
    m_lastSent[key] = now;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(m_clock.now().time_since_epoch()).count();
    m_notifications.post("pelmora." + key + "." + std::to_string(seconds), title, body);
}

} // namespace pelmora
