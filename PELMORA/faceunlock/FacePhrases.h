// SPDX-License-Identifier: MIT
#pragma once

// Every text face unlock shows: its island notices and the two hints above the lock screen.

#include "spine/Phrase.h"

namespace pelmora::FacePhrases {

extern const Phrase needsCamera;
extern const Phrase cameraHow;
extern const Phrase needsTyping;
extern const Phrase typingHow;
extern const Phrase allow;
extern const Phrase title;
extern const Phrase afterRestart;
extern const Phrase needsAccess;
extern const Phrase accessHow;
extern const Phrase setUpAgain;
extern const Phrase needsScan;
extern const Phrase scan;
extern const Phrase unlocked;
extern const Phrase turnedOff;
extern const Phrase passwordChanged;
extern const Phrase enterPassword;
extern const Phrase enterPasswordHint;
extern const Phrase blink;

} // namespace pelmora::FacePhrases
