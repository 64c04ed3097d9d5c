// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ostrel {

// Replaces each armoured private-key block (BEGIN ... PRIVATE KEY through the next
// END ... PRIVATE KEY marker) with "[redacted private-key]".
// Returns nothing when the text has no complete block, so callers keep their input.
std::optional<std::string> redactPrivateKeyBlocks(std::string_view text);

} // namespace ostrel
