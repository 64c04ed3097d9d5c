// SPDX-License-Identifier: MIT
#pragma once

// The sound devices' texts: the notices of the sound extras, shared with the island's preview
// renderer and the sound views.

#include "spine/Phrase.h"

#include <string>

namespace pelmora::SoundPhrases {

extern const Phrase output;
extern const Phrase oneOutput;
extern const Phrase connected;
extern const Phrase connectedPlaying;
extern const Phrase headphonesGone;
extern const Phrase micsOff;
extern const Phrase micsOn;
extern const Phrase micsLive;

// Each formats its phrase in the current language with the one whole number.
std::string turnedDown(int percent);
std::string micsCount(int count);
std::string micsLeftLive(int count);

} // namespace pelmora::SoundPhrases
