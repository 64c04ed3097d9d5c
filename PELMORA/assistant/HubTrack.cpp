// SPDX-License-Identifier: MIT
#include "assistant/HubTrack.h"

#include "island/FeatureHub.h"

namespace pelmora {

std::optional<NowPlayingItem> hubTrack(const FeatureHub& suite) {
    const NowPlaying* source = suite.nowPlaying();
    return source ? source->item() : std::nullopt;
}

} // namespace pelmora
