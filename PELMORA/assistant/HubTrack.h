// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>

namespace pelmora {

class FeatureHub;

// The track in the hub's now-playing slot as the assistant reads it.
struct HubTrack {
    std::string title;
    std::string artist;
    bool playing = false;
};

// None without a feed in the slot or without a track.
std::optional<HubTrack> hubTrack(const FeatureHub& suite);

} // namespace pelmora
