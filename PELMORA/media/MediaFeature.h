// SPDX-License-Identifier: MIT
#pragma once

#include "media/LyricsText.h"
#include "media/MusicStageView.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

class QImage;

namespace pelmora {

class FeatureHub;
struct NowPlayingItem;
class LyricsService;
class MusicStage;

// The media area in the running program: its maker gives the hub the now-playing source, started
// while the island's music row, the music stage, the widgets or the wake word want it, and the
// lyrics service, which loads each new track the hub's now-playing feed reports while the
// island's lyrics are on.
class MediaFeature {
public:
    // Where another lyrics service can be named (its base address).
    static constexpr std::string_view kAddressKey = "lyrics.address";

    // What the music stage reads of areas above this one, looked up at each use.
    struct StageLinks {
        // Whether the computer runs on its adapter; none: not known (no panel model).
        std::function<std::optional<bool>(FeatureHub&)> onAdapter = nullptr;
        // The sound outputs as the stage's output button shows and cycles them.
        std::function<StageOutput(FeatureHub&)> output = nullptr;
        // Whether another process keeps the display on.
        std::function<bool()> displayHeldElsewhere = nullptr;
        // Whether the widget feed can write the widgets' container; none: it cannot.
        std::function<bool()> widgetsAvailable = nullptr;
    };

    // Installs the maker and the stage's and widgets' rows of the features pane; once, before
    // the hub starts.
    static void install(StageLinks links);
    static void install();
    // What the maker keeps for the hub's life: the service, wired to the hub.
    static std::shared_ptr<void> make(FeatureHub& suite);

    // The music stage of the hub that runs now; none before its maker ran and after it went.
    static MusicStage* stage();

    // Six made-up lines spread over a track of 214 s, for the rendered panels.
    static std::vector<LyricsLine> sampleLines();
    // Shows the sample track and cover through the source's preview and the sample lines in the
    // hub's lyrics, putting a source and a service of its own in the empty slots first: the
    // rendered panels' hub is never started, so no maker has run.
    static void previewInto(FeatureHub& suite, const NowPlayingItem& track, const QImage& cover);
    // The music stage's pictures over a 1512 × 982 screen with the hub's track: full with its
    // controls awake, full with the lyrics open, and the lock-screen card. False when one could
    // not be written.
    static bool dumpStage(FeatureHub& suite, const std::filesystem::path& folder);
};

} // namespace pelmora
