// SPDX-License-Identifier: MIT
#include <OstrelRuntime/SecurityPolicy.h>

#include <functional>

namespace ostrel {

namespace {

void mixPolicy(std::size_t& seed, std::size_t value) noexcept
{
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

} // namespace

SecurityPolicy SecurityPolicy::standard() { return {}; }

SecurityPolicy SecurityPolicy::readOnly()
{
    SecurityPolicy policy;
    for (Effect effect : allEffects)
        if (effect != Effect::read)
            policy.deniedEffects.insert(effect);
    return policy;
}

Risk SecurityPolicy::threshold(bool tainted, bool person) const
{
    if (tainted)
        return autoApproveTainted;
    return person ? autoApprovePerson : autoApprove;
}

std::size_t SecurityPolicy::hash() const
{
    std::size_t seed = 0;
    mixPolicy(seed, static_cast<std::size_t>(autoApprove));
    mixPolicy(seed, static_cast<std::size_t>(autoApproveTainted));
    mixPolicy(seed, static_cast<std::size_t>(autoApprovePerson));
    mixPolicy(seed, deniedEffects.size());
    for (Effect effect : deniedEffects)
        mixPolicy(seed, static_cast<std::size_t>(effect));
    mixPolicy(seed, deniedTools.size());
    for (const ToolName& name : deniedTools)
        mixPolicy(seed, std::hash<ToolName>{}(name));
    mixPolicy(seed, allowedNamespaces.has_value());
    if (allowedNamespaces) {
        mixPolicy(seed, allowedNamespaces->size());
        for (const std::string& space : *allowedNamespaces)
            mixPolicy(seed, std::hash<std::string>{}(space));
    }
    mixPolicy(seed, static_cast<std::size_t>(maxCallsPerTask));
    mixPolicy(seed, static_cast<std::size_t>(maxArgumentBytes));
    mixPolicy(seed, static_cast<std::size_t>(confirmationTimeout.count()));
    return seed;
}

} // namespace ostrel
