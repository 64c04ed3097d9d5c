// SPDX-License-Identifier: MIT
#pragma once

#include "spine/Phrase.h"

#include <string>
#include <string_view>

namespace pelmora::CommandPhrases {

extern const Phrase placeholder;
extern const Phrase running;
extern const Phrase open;
extern const Phrase quick;
extern const Phrase tips;
// "Open %@" with a site's name; "Search the web for “%@”" with the query.
std::string openSite(std::string_view site);
std::string searchWeb(std::string_view query);

} // namespace pelmora::CommandPhrases
