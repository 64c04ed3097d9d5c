// SPDX-License-Identifier: MIT
#pragma once

#include "spine/FeatureGroup.h"

namespace pelmora {

// The voice assistant's group of the feature catalogue.
struct VoiceFeatures {
    static const FeatureGroup& group();
};

} // namespace pelmora
