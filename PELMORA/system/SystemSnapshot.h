// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace pelmora {

// The kernel's memory-pressure level.
enum class MemoryPressure { normal, warning, critical };

const char* pressureName(MemoryPressure pressure); // "normal", "warning", "critical"

struct FanReading {
    int id = 0;          // the fan's index, 0 for the first
    double actual = 0;   // revolutions per minute
    double minimum = 0;
    double maximum = 0;  // the current speed when no maximum above the minimum is known
    bool operator==(const FanReading&) const = default;
};

struct BatteryInfo {
    bool present = false;
    double percent = 0; // 0 to 100
    bool charging = false;
    bool onAdapter = true; // a machine without a battery always runs on external power
    std::optional<int> minutesToEmpty;
    std::optional<int> minutesToFull;
    std::optional<double> health; // full-charge capacity over design capacity, 0 to 100
    std::optional<int> cycles;
    // Whether the machine reports its power supply at all, and a lid.
    bool reported = true;
    bool lid = true;
    bool operator==(const BatteryInfo&) const = default;
};

// The power-management settings.
struct PowerReading {
    bool sleepDisabled = false;
    std::optional<int> sleepMinutes;  // 0 means never
    std::vector<std::string> holders; // processes preventing system sleep, as listed
    bool operator==(const PowerReading&) const = default;
};

// One entry of the busiest applications.
struct BusyApp {
    std::string id;   // bundle path, executable path, or "name:" and the process name
    std::string name;
    std::optional<std::string> appPath;
    double cpu = 0;   // percent of the whole machine (all cores together are 100)
    bool operator==(const BusyApp&) const = default;
};

// The physical memory of this machine in bytes; 0 when it cannot be read.
double physicalMemoryBytes();

// The machine at one moment. A plain value: copies share nothing.
struct SystemSnapshot {
    double cpu = 0;        // percent busy between the two latest processor samples
    bool cpuReady = false; // a value needs two samples
    double memoryUsed = 0; // bytes
    double memoryTotal = physicalMemoryBytes();
    MemoryPressure pressure = MemoryPressure::normal;
    double swapUsed = 0; // bytes
    std::optional<double> temperature; // °C, absent without a plausible reading
    std::vector<FanReading> fans;
    bool fansRead = false; // a fan sample was taken, whatever it found
    BatteryInfo battery;
    std::optional<PowerReading> power; // the latest successful reading; never cleared

    // Used over total memory, capped at 1; 0 without a total.
    double memoryFraction() const {
        if (!(memoryTotal > 0))
            return 0;
        const double fraction = memoryUsed / memoryTotal;
        return fraction > 1 ? 1 : fraction;
    }
    bool operator==(const SystemSnapshot&) const = default;
};

} // namespace pelmora
