// SPDX-License-Identifier: MIT
#pragma once

// The letter work that the wake word, the command parser and the app finder share: lower case,
// user-perceived characters and the letter-or-number test, from ICU. Safe from any thread.

#include <string>
#include <string_view>
#include <vector>

namespace pelmora::voiceletters {

// The text in lower case by the root locale's full mapping.
std::string lowered(std::string_view text);
// The text cut into user-perceived characters (grapheme clusters), each as UTF-8.
std::vector<std::string> characters(std::string_view text);
// Whether a user-perceived character is a letter or a number, judged by its first code point.
bool isLetterOrNumber(std::string_view character);
// Whether the whole text is white space (line breaks counted or not).
bool isBlank(std::string_view character, bool lineBreaks);
// The text without white space at both ends; line breaks stay unless lineBreaks is set.
std::string trimmed(std::string_view text, bool lineBreaks);

} // namespace pelmora::voiceletters
