// SPDX-License-Identifier: MIT
#pragma once

#include "panel/FeatureGroup.h"

namespace pelmora {

// The assistant's group of the feature catalogue.
struct MindFeatures {
    static const FeatureGroup& group();
};

} // namespace pelmora
