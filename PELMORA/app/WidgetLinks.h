// SPDX-License-Identifier: MIT
#pragma once

#include "updates/WidgetFeed.h"

namespace pelmora {

// What the widget feed reads of the areas above its own: the panel model's latest system sample
// and its system pane, and the media area's music stage.
WidgetFeed::Links widgetFeedLinks();

} // namespace pelmora
