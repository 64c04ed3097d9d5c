// SPDX-License-Identifier: MIT
#pragma once

#include "spine/Phrase.h"

#include <string>
#include <vector>
#include <string_view>

// The features pane's own texts.
namespace pelmora::FeaturePhrases {

extern const Phrase search;
extern const Phrase nothing;
extern const Phrase overview;
extern const Phrase needsAccess;
extern const Phrase less;
// "Options · %@" and "%@ of %@ on", filled with already formatted numbers.
std::string options(std::string_view count);
std::string count(std::string_view on, std::string_view total);
// A shortcut the desktop refused because another program holds it; with `instead`, the one that
// works in its place.
// The keys another program holds, as a list ("Alt+Space, Ctrl+Alt+Space are held …").
std::string heldElsewhere(const std::vector<std::string>& keys);
std::string heldElsewhere(const std::vector<std::string>& keys, std::string_view instead);

} // namespace pelmora::FeaturePhrases
