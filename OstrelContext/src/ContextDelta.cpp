// SPDX-License-Identifier: MIT
#include <OstrelContext/ContextDelta.h>

#include "ContextHashing.h"

namespace ostrel {

using contexthash::mix;

std::size_t ContextDelta::hash() const
{
    std::size_t seed = change.index();
    std::visit(
        [&seed](const auto& payload) {
            using T = std::decay_t<decltype(payload)>;
            if constexpr (std::is_same_v<T, Upsert>) {
                mix(seed, payload.node.hash());
            } else if constexpr (std::is_same_v<T, Remove>) {
                contexthash::text(seed, payload.id);
            } else if constexpr (std::is_same_v<T, Replace>) {
                mix(seed, static_cast<std::size_t>(payload.kind));
                contexthash::text(seed, payload.source);
                for (const ContextNode& node : payload.nodes)
                    mix(seed, node.hash());
            } else {
                mix(seed, payload.edge.hash());
            }
        },
        change);
    return seed;
}

} // namespace ostrel
