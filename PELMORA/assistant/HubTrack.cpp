// SPDX-License-Identifier: MIT
#include "assistant/HubTrack.h"

#include "island/FeatureHub.h"
#include "island/HomeFeeds.h"

namespace pelmora {

std::optional<HubTrack> hubTrack(const FeatureHub& suite) {
    const NowPlaying* source = suite.nowPlaying();
    const auto item = source ? source->item() : std::nullopt;
    if (!item)
        return std::nullopt;
    return HubTrack{item->title, item->artist, item->playing};
}

} // namespace pelmora
