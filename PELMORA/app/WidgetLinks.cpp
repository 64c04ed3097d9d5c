// SPDX-License-Identifier: MIT
#include "app/WidgetLinks.h"

#include "media/MediaFeature.h"
#include "media/MusicStage.h"
#include "panel/AppModel.h"
#include "panel/Suite.h"

namespace pelmora {

WidgetFeed::Links widgetFeedLinks() {
    WidgetFeed::Links links;
    links.sample = [](FeatureHub& hub) -> std::optional<SystemSnapshot> {
        auto* suite = dynamic_cast<Suite*>(&hub);
        return suite && suite->app() ? std::optional(suite->app()->currentSnapshot()) : std::nullopt;
    };
    links.showSystem = [](FeatureHub& hub) {
        auto* suite = dynamic_cast<Suite*>(&hub);
        if (!suite || !suite->app())
            return;
        suite->app()->select(Pane::system);
        if (suite->app()->onShow)
            suite->app()->onShow();
    };
    links.previewStage = [](FeatureHub&) {
        if (MusicStage* stage = MediaFeature::stage())
            stage->preview();
    };
    return links;
}

} // namespace pelmora
