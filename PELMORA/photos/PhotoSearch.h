// SPDX-License-Identifier: MIT
#pragma once

#include <string_view>

namespace pelmora {

// The photo search service's stateless questions that the assistant asks.
struct PhotoSearch {
    // Whether a typed request reads as a search for pictures: it names pictures and a finding,
    // and no action on them, in at most 24 words.
    static bool isPhotoRequest(std::string_view text);
};

} // namespace pelmora
