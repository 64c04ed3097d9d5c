// SPDX-License-Identifier: MIT
#include "HashMix.h"

#include <OstrelCore/ToolCall.h>

#include <functional>

namespace ostrel {

JSONValue ToolCall::toJSON() const
{
    return JSONObject{{"id", id}, {"tool", tool.rawValue()}, {"arguments", arguments}};
}

Result<ToolCall> ToolCall::fromJSON(const JSONValue& json)
{
    const std::string* id = json["id"].asString();
    const std::string* tool = json["tool"].asString();
    const JSONValue* arguments = json.find("arguments");
    if (!id || !tool || !arguments)
        return OstrelError::invalidValue("a tool call needs \"id\" and \"tool\" as texts and \"arguments\"");
    return ToolCall{*id, ToolName(*tool), *arguments};
}

std::size_t ToolCall::hash() const
{
    std::size_t seed = 0;
    hashMix(seed, std::hash<std::string>{}(id));
    hashMix(seed, std::hash<ToolName>{}(tool));
    hashMix(seed, arguments.hash());
    return seed;
}

} // namespace ostrel
