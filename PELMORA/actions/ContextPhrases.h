// SPDX-License-Identifier: MIT
#pragma once

#include "spine/HubPhrases.h"
#include "spine/Phrase.h"

#include <string>
#include <string_view>

namespace pelmora {

// The short texts of the context actions: what went wrong or what happened.
namespace ContextPhrases {
extern const Phrase noImage;
extern const Phrase noText;
extern const Phrase cantWrite;
extern const Phrase nothing;
extern const Phrase nameNeeded;
extern const Phrase alreadyClean;
extern const Phrase compressedSuffix;
// Every compressed copy came out no smaller than its picture, so none was kept.
extern const Phrase alreadySmall;

// The count comes formatted already ("1,234").
std::string copiedChars(std::string_view count);
// "2 of 5", counted from 1.
std::string of(long long item, long long total);
// Three lines: words, characters, lines, each formatted already.
std::string counts(std::string_view words, std::string_view characters, std::string_view lines);
std::string cleaned(long long removed);
} // namespace ContextPhrases

namespace Phrases {
extern const Phrase toShelf;
// "Close": the pin's menu and the context panel.
extern const Phrase close;
} // namespace Phrases

} // namespace pelmora
