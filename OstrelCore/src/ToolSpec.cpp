// SPDX-License-Identifier: MIT
#include "HashMix.h"

#include <OstrelCore/JSONValue.h>
#include <OstrelCore/ToolSpec.h>

namespace ostrel {

std::size_t ToolSpec::hash() const
{
    std::size_t seed = 0;
    hashMix(seed, std::hash<ToolName>{}(name));
    hashMix(seed, std::hash<std::string>{}(title));
    hashMix(seed, std::hash<std::string>{}(summary));
    hashMix(seed, input.hash());
    hashMix(seed, output.has_value());
    if (output)
        hashMix(seed, output->hash());
    hashMix(seed, effects.size());
    for (Effect effect : effects)
        hashMix(seed, static_cast<std::size_t>(effect));
    hashMix(seed, static_cast<std::size_t>(risk));
    hashMix(seed, static_cast<std::size_t>(timeout.count()));
    hashMix(seed, idempotent);
    return seed;
}

} // namespace ostrel
