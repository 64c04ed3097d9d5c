// SPDX-License-Identifier: MIT
#pragma once

// The texts of the sound tab's mixer and tricks cards; `muteMics`, `nextOutput` and `off` also
// title the suite's quick actions and the mute notice.

#include "spine/Phrase.h"

#include <string>

namespace pelmora::MixerPhrases {

extern const Phrase title;
extern const Phrase subtitle;
extern const Phrase needsAccess;
extern const Phrase silent;
extern const Phrase off;
extern const Phrase mute;
extern const Phrase unmute;
extern const Phrase reset;
extern const Phrase systemOutput;
extern const Phrase muteMics;
extern const Phrase nextOutput;
extern const Phrase guardTitle;
extern const Phrase pinTitle;
extern const Phrase pinDetail;
extern const Phrase pinNone;

// "Speakers drop to 25% instead of blasting" in the current language.
std::string guardDetail(int percent);

} // namespace pelmora::MixerPhrases
