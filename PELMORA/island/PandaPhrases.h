// SPDX-License-Identifier: MIT
#pragma once

// What the island's mascot says about coding agents: a permission request and its buttons,
// an agent that waits, answers from the phone or given by the suite itself, and the mascot's
// own description.

#include "spine/Phrase.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace pelmora::PandaPhrases {

extern const Phrase allow;
extern const Phrase deny;
extern const Phrase waiting;
extern const Phrase show;
extern const Phrase allowedFromPhone;
extern const Phrase declinedFromPhone;
// A request whose hook went away: Claude Code was answered in its own dialog.
extern const Phrase answeredElsewhere;
// Beside a request whose command came cut short for its length.
extern const Phrase commandCut;
extern const Phrase companion;

// Each formats its phrase in the current language with the one value.
std::string asks(std::string_view tool);
std::string wantsPermission(std::string_view agent);
std::string hasQuestion(std::string_view agent);
std::string waitsForYou(std::string_view agent);
std::string allowedItself(std::string_view tool);
// Under a request's command while lines of it are still out of sight: "+3 more lines".
std::string moreLines(std::int64_t count);
// Under the home tab's timer rows while more timers run than have a row: "+1 more timer".
std::string moreTimers(std::int64_t count);

} // namespace pelmora::PandaPhrases
