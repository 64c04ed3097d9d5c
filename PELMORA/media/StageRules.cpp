// SPDX-License-Identifier: MIT
#include "media/StageRules.h"

#include <algorithm>

namespace pelmora {

StageRules::Place StageRules::place(const Facts& facts, Place current) const {
    // A preview changes only when it is closed.
    if (current == Place::preview)
        return Place::preview;
    if (facts.locked)
        return onLock && facts.hasTrack && (facts.playing || facts.silentFor < lockLinger) ? Place::lockScreen
                                                                                           : Place::hidden;
    if (current == Place::lockScreen)
        return Place::hidden;
    if (current == Place::idle)
        return whenIdle && facts.hasTrack && (facts.playing || facts.silentFor < idleLinger) ? Place::idle
                                                                                             : Place::hidden;
    return whenIdle && facts.playing && facts.idleFor >= idleDelay && !facts.busy ? Place::idle : Place::hidden;
}

double StageMetrics::side() const { return std::clamp(screen.height * 0.3, 220.0, 400.0); }

Size StageMetrics::compactPanel() const {
    const double width = std::max({lyricsWidth(), player(), sleeveWidth()}) + 160;
    return {width, cover() + gap() + playerHeight + 160};
}

} // namespace pelmora
