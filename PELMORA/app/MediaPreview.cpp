// SPDX-License-Identifier: MIT
#include "app/MediaPreview.h"

#include "island/FeatureHub.h"
#include "island/HomeFeeds.h"
#include "island/IslandSamples.h"
#include "media/MediaFeature.h"
#include "panel/PanelDumps.h"

namespace pelmora {

void addMediaPreview() {
    PanelDumps::add("lyrics", [](const std::filesystem::path&) {
        if (FeatureHub* hub = FeatureHub::shared())
            MediaFeature::previewInto(*hub, IslandSamples::track(hub->loop().now()), IslandSamples::cover());
        return true;
    });
    // The stage's pictures draw the sample track the lyrics' writer put in the hub.
    PanelDumps::add("music-stage", [](const std::filesystem::path& folder) {
        FeatureHub* hub = FeatureHub::shared();
        return !hub || MediaFeature::dumpStage(*hub, folder);
    });
}

} // namespace pelmora
