// SPDX-License-Identifier: MIT
#include "HashMix.h"

#include <OstrelCore/ToolFilter.h>

#include <algorithm>
#include <functional>

namespace ostrel {

bool ToolFilter::allows(const ToolSpec& spec) const
{
    if (excluded.contains(spec.name))
        return false;
    if (effects && !std::includes(effects->begin(), effects->end(), spec.effects.begin(), spec.effects.end()))
        return false;
    if (maxRisk && spec.risk > *maxRisk)
        return false;
    if (namespaces && !namespaces->contains(spec.name.namespaceName()))
        return false;
    return true;
}

std::size_t ToolFilter::hash() const
{
    std::size_t seed = effects.has_value();
    if (effects) {
        hashMix(seed, effects->size());
        for (Effect effect : *effects)
            hashMix(seed, static_cast<std::size_t>(effect));
    }
    hashMix(seed, maxRisk.has_value());
    if (maxRisk)
        hashMix(seed, static_cast<std::size_t>(*maxRisk));
    hashMix(seed, namespaces.has_value());
    if (namespaces) {
        hashMix(seed, namespaces->size());
        for (const auto& name : *namespaces)
            hashMix(seed, std::hash<std::string>{}(name));
    }
    hashMix(seed, excluded.size());
    for (const auto& name : excluded)
        hashMix(seed, std::hash<ToolName>{}(name));
    return seed;
}

} // namespace ostrel
