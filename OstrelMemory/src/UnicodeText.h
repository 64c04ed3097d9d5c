// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The Unicode text operations the memory needs, over ICU. Every function takes and gives UTF-8;
// ill-formed input is read with U+FFFD in place of bad bytes. Callable from any thread.
namespace ostrel::unicodetext {

// The first `count` user-perceived characters (extended grapheme clusters) of the text.
std::string prefix(std::string_view text, std::size_t count);

// The number of user-perceived characters.
std::size_t length(std::string_view text);

// Full Unicode lower-case mapping, without a locale.
std::string lowercase(std::string_view text);

// Lower-cased, diacritics removed (canonical decomposition without its non-spacing marks,
// composed again), split at runs of white space and line breaks, joined by single spaces.
std::string normalForm(std::string_view text);

// The text without white space and line breaks at both ends.
std::string trimWhiteSpace(std::string_view text);

// The text without space separators and tabs at both ends; line breaks stay.
std::string trimBlanks(std::string_view text);

// Lower-cased, then cut at every code point that is not a letter, a mark or a decimal digit;
// the non-empty pieces in order.
std::vector<std::string> wordPieces(std::string_view text);

// The lines of the text, cut at LF, VT, FF, CR, CR LF, NEL, LS and PS; empty lines dropped.
std::vector<std::string> lines(std::string_view text);

} // namespace ostrel::unicodetext
