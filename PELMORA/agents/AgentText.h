// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pelmora::AgentText {

// One line of at most limit user-perceived characters made from a prompt: the user query
// when one is marked, tags blanked, lines joined; "…" ends a shortened one. None when empty.
std::optional<std::string> snippet(std::string_view text, std::int64_t limit = 90);
// The folder's name; none for an absent or empty path and for the home folder itself.
std::optional<std::string> project(const std::optional<std::string>& path, const std::string& home);

} // namespace pelmora::AgentText
