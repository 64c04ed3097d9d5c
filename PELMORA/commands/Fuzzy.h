// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pelmora {

// The command bar's one text matcher and its keyboard-layout fallback. Stateless.
namespace Fuzzy {

// The same physical keys in the US and the Russian layouts, paired position by position.
inline constexpr std::string_view kLatinKeys =
    "qwertyuiop[]asdfghjkl;'zxcvbnm,./`QWERTYUIOP{}ASDFGHJKL:\"ZXCVBNM<>?~";
inline constexpr std::string_view kCyrillicKeys =
    "йцукенгшщзхъфывапролджэячсмитьбю.ёЙЦУКЕНГШЩЗХЪФЫВАПРОЛДЖЭЯЧСМИТЬБЮ,Ё";

// How well `text` matches `query`, from 12 to 100, or nothing. Each kind of match has its own
// band: equal 100, prefix 84 to 92, word prefix 78, initials 72, substring 62, scattered
// letters 12 to 40. Case is ignored; lengths count characters, not bytes.
std::optional<double> score(std::string_view text, std::string_view query);

// The text as it would have come out with the other layout, or nothing when that changes
// nothing. Any Cyrillic-layout character (the point and comma included) makes the whole text
// convert towards Latin; otherwise it converts towards Cyrillic.
std::optional<std::string> otherLayout(std::string_view text);

} // namespace Fuzzy

} // namespace pelmora
