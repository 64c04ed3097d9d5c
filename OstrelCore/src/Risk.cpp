// SPDX-License-Identifier: MIT
#include <OstrelCore/JSONValue.h>
#include <OstrelCore/Risk.h>

namespace ostrel {

std::optional<Risk> riskFromRawValue(std::int64_t value)
{
    if (value < 0 || value > 3)
        return std::nullopt;
    return static_cast<Risk>(value);
}

JSONValue toJSON(Risk risk) { return rawValue(risk); }

Result<Risk> riskFromJSON(const JSONValue& json)
{
    const auto number = json.asInt();
    if (auto risk = number ? riskFromRawValue(*number) : std::nullopt)
        return *risk;
    return OstrelError::invalidValue("unknown risk " + json.text());
}

} // namespace ostrel
