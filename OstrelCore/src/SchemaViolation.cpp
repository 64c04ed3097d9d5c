// SPDX-License-Identifier: MIT
#include "HashMix.h"

#include <OstrelCore/JSONValue.h>
#include <OstrelCore/SchemaViolation.h>

#include <functional>

namespace ostrel {

JSONValue SchemaViolation::toJSON() const
{
    return JSONObject{{"path", path}, {"message", message}};
}

Result<SchemaViolation> SchemaViolation::fromJSON(const JSONValue& json)
{
    const std::string* path = json["path"].asString();
    const std::string* message = json["message"].asString();
    if (!path || !message)
        return OstrelError::invalidValue("a schema violation needs the texts \"path\" and \"message\"");
    return SchemaViolation{*path, *message};
}

std::size_t SchemaViolation::hash() const
{
    std::size_t seed = 0;
    hashMix(seed, std::hash<std::string>{}(path));
    hashMix(seed, std::hash<std::string>{}(message));
    return seed;
}

} // namespace ostrel
