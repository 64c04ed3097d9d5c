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

} // namespace pelmora::SwitcherPhrases
