// SPDX-License-Identifier: MIT
#pragma once

#include "spine/Phrase.h"

namespace pelmora::WindowPhrases {

// The quit guard's panel, in hold and in double-press mode.
extern const Phrase holdToQuit;
extern const Phrase pressAgain;
// The detail of the notice shown when a watched application was quit after its last window.
extern const Phrase quitAfterClose;
// The maximise-button option's row where the session cannot keep a click from another program.
extern const Phrase greenButtonUnavailable;

} // namespace pelmora::WindowPhrases
