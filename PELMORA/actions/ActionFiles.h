// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>

namespace pelmora::ActionFiles {

// The path itself when nothing is there, else the first free sibling "name 2.ext" … "name 999.ext";
// nothing when all of those are taken.
std::optional<std::string> free(const std::string& path);

} // namespace pelmora::ActionFiles
