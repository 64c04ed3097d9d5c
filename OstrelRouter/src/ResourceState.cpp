// SPDX-License-Identifier: MIT
#include <OstrelRouter/ResourceState.h>

#include "Hashing.h"

#include <functional>

namespace ostrel {

using routerhash::mix;

std::optional<ResourceState::Thermal> ResourceState::thermalFromNumber(std::int64_t number)
{
    if (number < 0 || number > 3)
        return std::nullopt;
    return static_cast<Thermal>(number);
}

bool ResourceState::saving() const
{
    return lowPowerMode || (onBattery && batteryLevel && *batteryLevel < 0.25);
}

JSONValue ResourceState::toJSON() const
{
    JSONArray loaded;
    for (const std::string& id : loadedModels)
        loaded.emplace_back(id);
    JSONObject out{
        {"totalMemoryGB", totalMemoryGB},
        {"availableMemoryGB", availableMemoryGB},
        {"cpuLoad", cpuLoad},
        {"thermal", static_cast<std::int64_t>(thermal)},
        {"onBattery", onBattery},
        {"lowPowerMode", lowPowerMode},
        {"online", online},
        {"loadedModels", std::move(loaded)},
    };
    if (batteryLevel)
        out.set("batteryLevel", *batteryLevel);
    return out;
}

Result<ResourceState> ResourceState::fromJSON(const JSONValue& json)
{
    auto bad = [](std::string_view key) {
        return OstrelError::invalidValue("a resource state needs \"" + std::string(key) + "\" of the right type");
    };
    ResourceState s;
    for (auto [key, field] : {std::pair{"totalMemoryGB", &s.totalMemoryGB},
                              {"availableMemoryGB", &s.availableMemoryGB}, {"cpuLoad", &s.cpuLoad}}) {
        auto value = json[key].asNumber();
        if (!value)
            return bad(key);
        *field = *value;
    }
    auto thermal = json["thermal"].asInt();
    auto parsed = thermal ? thermalFromNumber(*thermal) : std::nullopt;
    if (!parsed)
        return bad("thermal");
    s.thermal = *parsed;
    for (auto [key, field] : {std::pair{"onBattery", &s.onBattery}, {"lowPowerMode", &s.lowPowerMode},
                              {"online", &s.online}}) {
        auto value = json[key].asBool();
        if (!value)
            return bad(key);
        *field = *value;
    }
    if (const JSONValue* level = json.find("batteryLevel")) {
        auto value = level->asNumber();
        if (!value)
            return bad("batteryLevel");
        s.batteryLevel = *value;
    }
    const JSONArray* loaded = json["loadedModels"].asArray();
    if (!loaded)
        return bad("loadedModels");
    for (const JSONValue& element : *loaded) {
        const std::string* id = element.asString();
        if (!id)
            return bad("loadedModels");
        s.loadedModels.insert(*id);
    }
    return s;
}

std::size_t ResourceState::hash() const
{
    std::size_t seed = 0;
    mix(seed, routerhash::real(totalMemoryGB));
    mix(seed, routerhash::real(availableMemoryGB));
    mix(seed, routerhash::real(cpuLoad));
    mix(seed, static_cast<std::size_t>(thermal));
    mix(seed, (onBattery ? 1u : 0u) | (lowPowerMode ? 2u : 0u) | (online ? 4u : 0u));
    mix(seed, routerhash::real(batteryLevel));
    for (const std::string& id : loadedModels)
        mix(seed, std::hash<std::string>{}(id));
    return seed;
}

} // namespace ostrel
