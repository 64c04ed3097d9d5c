// SPDX-License-Identifier: MIT
#include "island/IslandAnimation.h"

namespace pelmora {

const Spring& islandSpring() {
    static const Spring spring{0.42, 0.78, 0.1};
    return spring;
}

const Spring& islandQuick() {
    static const Spring spring{0.3, 0.86, 0};
    return spring;
}

const Spring* springFor(IslandAnimation animation) {
    switch (animation) {
    case IslandAnimation::spring:
        return &islandSpring();
    case IslandAnimation::quick:
        return &islandQuick();
    case IslandAnimation::none:
        break;
    }
    return nullptr;
}

} // namespace pelmora
