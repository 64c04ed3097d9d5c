// SPDX-License-Identifier: MIT
#pragma once

#include <map>
#include <string>
#include <vector>

// The command grammar of the PocketSphinx recogniser, shared by the program (for its tests and
// benchmark) and the speech module, which each carry a copy.
namespace pelmora::sphinx {

// Pronunciations of the hint words the English dictionary lacks, in its phone set.
const std::map<std::string, std::string>& ownWords();
// The hints that are words of ownWords(), lower case, each once, in order.
std::vector<std::string> hintWords(const std::vector<std::string>& hints);
// The grammar (JSGF) the command decoder uses with these hints.
std::string grammar(const std::vector<std::string>& hints);

} // namespace pelmora::sphinx
