// SPDX-License-Identifier: MIT
#include "spine/MindFeatures.h"

namespace pelmora {

const FeatureGroup& MindFeatures::group() {
    static const FeatureGroup group{"assistant",
                                    "sparkles",
                                    title,
                                    detail,
                                    FeatureItem{"assistant", &SuiteSettings::assistant, enable,
                                                enableDetail, {}, {}, {}},
                                    {FeatureItem{"assistantHotkey",
                                                 &SuiteSettings::assistantHotkey,
                                                 hotkey,
                                                 std::nullopt,
                                                 {"Ctrl", "Alt", "H"},
                                                 "mind.panel",
                                                 {}}},
                                    FeatureGroup::Needs::nothing};
    return group;
}

} // namespace pelmora
