// SPDX-License-Identifier: MIT
#include "HashMix.h"

#include <OstrelCore/ToolOutput.h>

#include <functional>

namespace ostrel {

JSONValue UndoRecord::toJSON() const
{
    return JSONObject{{"tool", tool.rawValue()}, {"payload", payload}, {"summary", summary}};
}

Result<UndoRecord> UndoRecord::fromJSON(const JSONValue& json)
{
    const std::string* tool = json["tool"].asString();
    const JSONValue* payload = json.find("payload");
    const std::string* summary = json["summary"].asString();
    if (!tool || !payload || !summary)
        return OstrelError::invalidValue("an undo record needs \"tool\" and \"summary\" as texts and \"payload\"");
    return UndoRecord{ToolName(*tool), *payload, *summary};
}

std::size_t UndoRecord::hash() const
{
    std::size_t seed = std::hash<ToolName>{}(tool);
    hashMix(seed, payload.hash());
    hashMix(seed, std::hash<std::string>{}(summary));
    return seed;
}

std::size_t ToolOutput::hash() const
{
    std::size_t seed = value.hash();
    hashMix(seed, summary.has_value());
    if (summary)
        hashMix(seed, std::hash<std::string>{}(*summary));
    hashMix(seed, undo.has_value());
    if (undo)
        hashMix(seed, undo->hash());
    hashMix(seed, untrusted);
    return seed;
}

} // namespace ostrel
