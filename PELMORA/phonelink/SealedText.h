// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace pelmora {

// The reading rules shared by the dotted sealed-text forms.
struct SealedText {
    // Cuts at "." from the left, dropping empty pieces; after `stopAfter` non-empty pieces the
    // rest of the text, dots included, is one last piece (dropped when empty).
    static std::vector<std::string_view> cut(std::string_view text, std::size_t stopAfter);
    // An optional "+" or "-" and then only the digits 0-9, within the signed 64-bit range.
    static std::optional<std::int64_t> readDecimal(std::string_view text);
};

} // namespace pelmora
