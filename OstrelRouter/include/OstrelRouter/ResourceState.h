// SPDX-License-Identifier: MIT
#pragma once

#include <OstrelCore/JSONValue.h>
#include <OstrelCore/Result.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>

namespace ostrel {

// The computer's state at routing time.
struct ResourceState {
    // Ordered by their numbers, which are also their JSON form.
    enum class Thermal : std::int8_t { nominal = 0, fair = 1, serious = 2, critical = 3 };
    static std::optional<Thermal> thermalFromNumber(std::int64_t number);

    double totalMemoryGB = 0;     // gigabytes of 2^30 bytes
    double availableMemoryGB = 0; // same unit
    double cpuLoad = 0;           // share of processor time in use, 0 to 1
    Thermal thermal = Thermal::nominal;
    bool onBattery = false;
    std::optional<double> batteryLevel; // 0 to 1; none without a battery reading
    bool lowPowerMode = false;
    bool online = false;
    std::set<std::string> loadedModels; // profile ids of the models in memory now

    // Low-power mode, or on battery below a quarter charge.
    bool saving() const;

    JSONValue toJSON() const;
    static Result<ResourceState> fromJSON(const JSONValue& json);

    bool operator==(const ResourceState&) const = default;
    std::size_t hash() const;
};

} // namespace ostrel

template <> struct std::hash<ostrel::ResourceState> {
    std::size_t operator()(const ostrel::ResourceState& s) const noexcept { return s.hash(); }
};
