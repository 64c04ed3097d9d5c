// SPDX-License-Identifier: MIT
#include <OstrelRouter/RouterPolicy.h>

#include "Hashing.h"

#include <string>

namespace ostrel {

using routerhash::mix;

std::string_view RouterPolicy::name(Mode mode)
{
    switch (mode) {
    case Mode::localOnly:
        return "localOnly";
    case Mode::localFirst:
        return "localFirst";
    case Mode::balanced:
        return "balanced";
    case Mode::bestQuality:
        return "bestQuality";
    }
    return "balanced";
}

std::optional<RouterPolicy::Mode> RouterPolicy::modeNamed(std::string_view text)
{
    for (Mode mode : allModes)
        if (name(mode) == text)
            return mode;
    return std::nullopt;
}

JSONValue RouterPolicy::toJSON() const
{
    return JSONObject{
        {"mode", name(mode)},
        {"allowPersonalToCloud", allowPersonalToCloud},
        {"maxCostPerRequest", maxCostPerRequest},
    };
}

Result<RouterPolicy> RouterPolicy::fromJSON(const JSONValue& json)
{
    auto bad = [](std::string_view key) {
        return OstrelError::invalidValue("a router policy needs \"" + std::string(key) + "\" of the right type");
    };
    RouterPolicy p;
    const std::string* mode = json["mode"].asString();
    auto parsed = mode ? modeNamed(*mode) : std::nullopt;
    if (!parsed)
        return bad("mode");
    p.mode = *parsed;
    auto allow = json["allowPersonalToCloud"].asBool();
    if (!allow)
        return bad("allowPersonalToCloud");
    p.allowPersonalToCloud = *allow;
    auto cost = json["maxCostPerRequest"].asNumber();
    if (!cost)
        return bad("maxCostPerRequest");
    p.maxCostPerRequest = *cost;
    return p;
}

std::size_t RouterPolicy::hash() const
{
    std::size_t seed = 0;
    mix(seed, static_cast<std::size_t>(mode));
    mix(seed, allowPersonalToCloud ? 1u : 0u);
    mix(seed, routerhash::real(maxCostPerRequest));
    return seed;
}

} // namespace ostrel
