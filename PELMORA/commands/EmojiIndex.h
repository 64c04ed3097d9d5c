// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace pelmora {

// Emoji found by their English Unicode names. There is no table of our own: the list comes
// from the installed Unicode data, every scalar of the pictograph blocks that shows as an
// emoji by default.
namespace EmojiIndex {

struct Entry {
    std::string emoji; // one scalar, no variation selector
    std::string name;  // its character name in lower case
};

// Built on first use and kept for the process; block order, then code-point order.
const std::vector<Entry>& all();

// The best `limit` names for the query: only whole-name, prefix, word, initials and substring
// matches count, higher scores first, list order among equals. An empty query gives the start
// of the list.
std::vector<Entry> search(std::string_view query, std::size_t limit = 12);

} // namespace EmojiIndex

} // namespace pelmora
