// SPDX-License-Identifier: MIT
#pragma once

// The coding-agent features' texts: the task composer, the folder chooser and the notices
// after a start. Agent names are put in as they are, never translated.

#include "spine/Phrase.h"

#include <cstdint>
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

// The agents tab.
extern const Phrase waits;
extern const Phrase waitsPermission;
extern const Phrase waitsAnswer;
extern const Phrase waitsGeneric;
extern const Phrase showChat;
extern const Phrase openStudio;

// Counts and words put into the current language's text.
std::string waitingCount(std::int64_t count);
std::string workingChats(std::int64_t count);
std::string effortHelp(std::string_view level);
// The count with its noun: "1 chat", "3 чата", "5 чатів", "0 discussions".
std::string chats(std::int64_t count);
// The Russian or Ukrainian noun form that fits the count (negative counts take many).
std::string_view slavic(std::int64_t count, std::string_view one, std::string_view few, std::string_view many);

// Each formats its phrase in the current language with the agent's display name.
std::string placeholder(std::string_view agent);
std::string started(std::string_view agent);
std::string paste(std::string_view agent);
std::string failed(std::string_view agent);

} // namespace pelmora::AgentPhrases
