// SPDX-License-Identifier: MIT
#include "panel/MindFeatures.h"

// The assistant's texts are compile-time constants: naming them links nothing.
#include "assistant/MindPhrases.h"

namespace pelmora {

const FeatureGroup& MindFeatures::group() {
    static const FeatureGroup group{"assistant",
                                    "sparkles",
                                    MindPhrases::group,
                                    MindPhrases::groupDetail,
                                    FeatureItem{"assistant", &SuiteSettings::assistant, MindPhrases::enable,
                                                MindPhrases::enableDetail, {}},
                                    {FeatureItem{"assistantHotkey",
                                                 &SuiteSettings::assistantHotkey,
                                                 MindPhrases::hotkey,
                                                 std::nullopt,
                                                 {"Ctrl", "Alt", "H"}}},
                                    FeatureGroup::Needs::nothing};
    return group;
}

} // namespace pelmora
