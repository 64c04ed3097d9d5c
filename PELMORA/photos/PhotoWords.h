// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pelmora {

// The words of a photo request, in the one form in which requests, picture texts and file names
// are compared. Stateless; safe on any thread.
struct PhotoWords {
    // Lower-cased without a locale, "ё" as "е", apostrophes dropped so a word joins up, and every
    // other character that is neither a letter nor a number turned into one space. Runs of spaces
    // stay; nothing is trimmed. Invalid UTF-8 reads as replacement characters, hence spaces.
    static std::string normalize(std::string_view text);
    // The normalised text split at spaces, empty pieces dropped, in order.
    static std::vector<std::string> tokens(std::string_view text);
};

} // namespace pelmora
