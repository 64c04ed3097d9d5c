// SPDX-License-Identifier: MIT
#pragma once

#include "actions/ActionModel.h"

#include <Base/Clock.h>
#include <Base/Result.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace pelmora {

// New notes from plain text. This desktop has no common notes program to drive, so a note is
// an HTML file in the notes folder (the data folder's Notes), under a dated name
// that never replaces another note. Any thread.
struct Notes {
    // The note's body: the trimmed text escaped for HTML, one <div> per line, <br> for an empty one.
    static std::string html(std::string_view text);
    // Writes the note into the folder (made when missing) and gives its file; "Couldn’t save the
    // file" when it cannot.
    static base::Result<std::filesystem::path, ActionError> create(std::string_view text, const std::filesystem::path& folder,
                                                                   base::WallTime now);
};

} // namespace pelmora
