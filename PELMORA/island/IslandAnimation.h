// SPDX-License-Identifier: MIT
#pragma once

#include "platform/kit/Spring.h"

namespace pelmora {

// How the views animate one change of the island's state or of the live activities.
enum class IslandAnimation {
    none,   // a plain write: draw the new value at once
    spring, // islandSpring: a change of mode, or a new peek content
    quick,  // islandQuick: new content for a HUD or voice state already shown
};

// Response 0.42 s, damping fraction 0.78, blend 0.1 s.
const Spring& islandSpring();
// Response 0.3 s, damping fraction 0.86, no blend.
const Spring& islandQuick();
// The spring of an animated change; nullptr for `none`.
const Spring* springFor(IslandAnimation animation);

} // namespace pelmora
