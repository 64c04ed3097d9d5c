// SPDX-License-Identifier: MIT
#pragma once

#include "media/LyricsText.h"

#include <memory>
#include <string_view>
#include <vector>

class QImage;

namespace pelmora {

class FeatureHub;
struct NowPlayingItem;
class LyricsService;

// The media area in the running program: its maker gives the hub the now-playing source, started
// while the island's music row, the music stage, the widgets or the wake word want it, and the
// lyrics service, which loads each new track the hub's now-playing feed reports while the
// island's lyrics are on.
class MediaFeature {
public:
    // Where another lyrics service can be named (its base address).
    static constexpr std::string_view kAddressKey = "lyrics.address";

    // Installs the maker; once, before the hub starts.
    static void install();
    // What the maker keeps for the hub's life: the service, wired to the hub.
    static std::shared_ptr<void> make(FeatureHub& suite);

    // Six made-up lines spread over a track of 214 s, for the rendered panels.
    static std::vector<LyricsLine> sampleLines();
    // Shows the sample track and cover through the source's preview and the sample lines in the
    // hub's lyrics, putting a source and a service of its own in the empty slots first: the
    // rendered panels' hub is never started, so no maker has run.
    static void previewInto(FeatureHub& suite, const NowPlayingItem& track, const QImage& cover);
};

} // namespace pelmora
