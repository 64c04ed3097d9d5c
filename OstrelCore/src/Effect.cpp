// SPDX-License-Identifier: MIT
#include <OstrelCore/Effect.h>
#include <OstrelCore/JSONValue.h>

namespace ostrel {

namespace {

constexpr std::string_view effectTexts[] = {"read", "write", "delete", "network", "interface", "settings", "process"};

} // namespace

std::string_view rawValue(Effect effect) { return effectTexts[static_cast<std::size_t>(effect)]; }

std::optional<Effect> effectFromRawValue(std::string_view text)
{
    for (Effect effect : allEffects)
        if (rawValue(effect) == text)
            return effect;
    return std::nullopt;
}

JSONValue toJSON(Effect effect) { return rawValue(effect); }

Result<Effect> effectFromJSON(const JSONValue& json)
{
    const std::string* text = json.asString();
    if (auto effect = text ? effectFromRawValue(*text) : std::nullopt)
        return *effect;
    return OstrelError::invalidValue("unknown effect " + json.text());
}

} // namespace ostrel
