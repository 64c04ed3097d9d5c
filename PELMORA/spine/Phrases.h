// SPDX-License-Identifier: MIT
#pragma once

// Words that many features share. Features add their own groups ("ClipboardPhrases",
// ...); the hub adds its members to this group in HubPhrases.h.

#include "spine/Phrase.h"

#include <string>
#include <string_view>

namespace pelmora::Phrases {

extern const Phrase open;
extern const Phrase reveal;
extern const Phrase copy;
extern const Phrase remove;
extern const Phrase clear;
extern const Phrase cancel;
extern const Phrase allow;
extern const Phrase openSettings;
extern const Phrase done;
extern const Phrase now;
extern const Phrase today;
extern const Phrase tomorrow;
extern const Phrase inTimeFormat; // "in %@"
extern const Phrase needsAccessibility;
extern const Phrase needsScreen;

// "in 5m", "dans 5 min": inTimeFormat of the current language filled with the text.
std::string inTime(std::string_view text);

} // namespace pelmora::Phrases
