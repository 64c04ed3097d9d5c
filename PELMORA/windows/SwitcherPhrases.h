// SPDX-License-Identifier: MIT
#pragma once

#include "spine/Phrase.h"

namespace pelmora::SwitcherPhrases {

// The labels of the switcher's key hints.
extern const Phrase next;
extern const Phrase close;
extern const Phrase minimize;
extern const Phrase hide;
extern const Phrase quit;
// The switcher's shortcuts another program holds ("%@": the keys, as "Alt+Tab, Alt+`").
extern const Phrase keysTaken;
// The snapping shortcuts another program holds ("%@": the keys, as "Ctrl+Alt+←").
extern const Phrase snapKeysTaken;

} // namespace pelmora::SwitcherPhrases
