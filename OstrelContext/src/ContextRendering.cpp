// SPDX-License-Identifier: MIT
#include <OstrelContext/ContextRendering.h>

#include "ContextHashing.h"

#include <OstrelCore/JSONSchema.h>

namespace ostrel {

using contexthash::mix;

std::size_t ContextRendering::characterCount() const
{
    std::size_t total = ostrel::characterCount(facts);
    for (const Block& block : untrusted)
        total += ostrel::characterCount(block.label) + ostrel::characterCount(block.text);
    return total;
}

std::size_t ContextRendering::hash() const
{
    std::size_t seed = 0;
    contexthash::text(seed, facts);
    for (const Block& block : untrusted) {
        contexthash::text(seed, block.label);
        contexthash::text(seed, block.text);
    }
    mix(seed, included.size());
    for (const std::string& id : included)
        contexthash::text(seed, id);
    mix(seed, std::hash<std::int64_t>{}(withheld));
    return seed;
}

} // namespace ostrel
