// SPDX-License-Identifier: MIT
#pragma once

#include "spine/Phrase.h"

namespace pelmora::WindowPhrases {

// The quit guard's panel, in hold and in double-press mode.
extern const Phrase holdToQuit;
extern const Phrase pressAgain;
// The detail of the notice shown when a watched application was quit after its last window.
extern const Phrase quitAfterClose;

} // namespace pelmora::WindowPhrases
