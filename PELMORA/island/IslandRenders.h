// SPDX-License-Identifier: MIT
#pragma once

#include "host/RunLoop.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pelmora {

class FeatureHub;
class LiveActivity;
struct IslandNotice;

// The island's pictures for --dump-panels: the expanded island's home tab, eleven typical
// states of the island panel and one picture of each of its views, drawn by the island's own
// views from sample data put into the hub's live models and empty slots. Main thread only.
struct IslandRenders {
    // One state to draw: the file-name part and what puts the state in place.
    struct Shot {
        std::string name;
        std::function<void(FeatureHub&)> setup;
    };

    // The eleven states, in order, with samples timed from now; each setup expects a reset hub.
    static std::vector<Shot> shots(std::chrono::system_clock::time_point now);
    // Clears what the shots put in place: notice, level, voice, muted microphones, agents;
    // collapses the island.
    static void reset(FeatureHub& suite);

    // Writes "panels-island-<name>.png" for every shot at scale 2 (1440 × 600 pixels), then
    // resets. Every shot is drawn even when a write fails; each failure is told on stderr and
    // makes the result false.
    static bool writeStates(FeatureHub& suite, const std::filesystem::path& folder);

    // Writes "panels-island-home.png": the home tab, 640 × 232 points at scale 2 on black.
    static bool writeHome(FeatureHub& suite, const std::filesystem::path& folder);

    // Writes a picture of each of the island's views from samples, on black at scale 2:
    // "panels-<view>.png" for every name of viewNames(). Every view is drawn even when a write
    // fails; the hub's slots are left as they were.
    static bool writeViews(FeatureHub& suite, const std::filesystem::path& folder);
    static std::vector<std::string> viewNames();
    // The live rows' samples, in the current language: a measured conversion and an assistant's
    // question that cannot be measured.
    static std::vector<std::shared_ptr<LiveActivity>> liveSamples(base::WallTime now);

    // Writes "panels-island-notices.png": each notice `make` gives, peeking on the island, one
    // column per language (English, Russian, Ukrainian, French; `make` is called in each), the
    // texts read for cuts. The language is set back after.
    static bool writeNotices(FeatureHub& suite, const std::filesystem::path& folder,
                             const std::function<std::vector<IslandNotice>()>& make);

    // Fills the island's mascot slot with the mascot view over the loop (which must outlive
    // every island view).
    static void useMascot(RunLoop& loop);
};

} // namespace pelmora
