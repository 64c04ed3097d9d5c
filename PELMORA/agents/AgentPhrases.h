// SPDX-License-Identifier: MIT
#pragma once

// The coding-agent features' texts: the task composer, the folder chooser and the notices
// after a start. Agent names are put in as they are, never translated.

#include "spine/Phrase.h"

#include <string>
#include <string_view>

namespace pelmora::AgentPhrases {

extern const Phrase newTask;
extern const Phrase send;
extern const Phrase close;
extern const Phrase noProject;
extern const Phrase chooseFolder;
extern const Phrase choose;
extern const Phrase chooseMessage;
extern const Phrase hint;
extern const Phrase pasteNote;

// Each formats its phrase in the current language with the agent's display name.
std::string placeholder(std::string_view agent);
std::string started(std::string_view agent);
std::string paste(std::string_view agent);
std::string failed(std::string_view agent);

} // namespace pelmora::AgentPhrases
