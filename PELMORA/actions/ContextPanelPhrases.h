// SPDX-License-Identifier: MIT
#pragma once

#include "spine/Phrase.h"

#include <filesystem>
#include <string>

namespace pelmora::ContextPanelPhrases {

extern const Phrase filter;
extern const Phrase emptyHint;
extern const Phrase noMatch;
extern const Phrase run;
// The prompt's button, a title beside "Back".
extern const Phrase runButton;
extern const Phrase quick;
extern const Phrase closeHint;
extern const Phrase back;
extern const Phrase paste;
extern const Phrase fromClipboard;
extern const Phrase keyNeeded;
extern const Phrase link;
extern const Phrase image;
extern const Phrase file;
extern const Phrase folder;
extern const Phrase nothing;
extern const Phrase nothingDetail;
extern const Phrase actions;

// The count comes formatted already.
std::string textKind(const std::string& count);
std::string images(long long count);
std::string files(long long count);
// The file's size, " · " and the name of its folder.
std::string size(const std::filesystem::path& file);

} // namespace pelmora::ContextPanelPhrases
