// SPDX-License-Identifier: MIT
#pragma once

#include "island/HomeFeeds.h"

#include <optional>

namespace pelmora {

class FeatureHub;

// The track in the hub's now-playing slot; none without a feed in the slot or without a track.
std::optional<NowPlayingItem> hubTrack(const FeatureHub& suite);

} // namespace pelmora
