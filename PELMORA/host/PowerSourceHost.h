// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace pelmora {

// One power source as the system describes it. Capacities are in the source's own units
// (a percent, or energy or charge); times in minutes.
struct PowerSourceDescription {
    std::string type;             // "InternalBattery" for the machine's own battery
    std::string powerSourceState; // "AC Power" or "Battery Power"
    std::optional<double> currentCapacity;
    std::optional<double> maxCapacity;
    std::optional<bool> isCharging;
    std::optional<long> timeToEmpty;
    std::optional<long> timeToFull;
    // The battery's own figures.
    std::optional<double> nominalChargeCapacity;
    std::optional<double> designCapacity;
    std::optional<double> cycleCount;
};

struct PowerSourcesInfo {
    std::string providingType; // "AC Power", "Battery Power"; empty when the system names none
    std::vector<PowerSourceDescription> sources;
    // The machine reports a lid switch.
    bool lid = false;
};

// The machine's power sources. Any thread.
class PowerSourceHost {
public:
    virtual ~PowerSourceHost() = default;
    // Nothing when the system gives no power-source information.
    virtual std::optional<PowerSourcesInfo> read() const = 0;
};

// Fixed sources for tests.
class MemoryPowerSources final : public PowerSourceHost {
public:
    std::optional<PowerSourcesInfo> info;
    std::optional<PowerSourcesInfo> read() const override { return info; }
};

// /sys/class/power_supply below `root`: the system battery (type Battery, not a device's),
// the adapters (Mains, USB) and what they report; no providing type when it lists neither. The
// lid from ACPI's button folder or the input device named "Lid Switch".
class SysfsPowerSources final : public PowerSourceHost {
public:
    explicit SysfsPowerSources(std::filesystem::path root = "/");
    std::optional<PowerSourcesInfo> read() const override;

private:
    bool lid() const;

    std::filesystem::path m_root;
    std::filesystem::path m_folder;
};

} // namespace pelmora
