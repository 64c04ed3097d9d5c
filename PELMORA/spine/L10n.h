// SPDX-License-Identifier: MIT
#pragma once

#include "spine/Copy.h"
#include "spine/Language.h"

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace pelmora {

// The application-wide text table in the four languages.
namespace L10n {

// The key's text in the language; the English text where the language lacks it, and the
// key's name where English lacks it too. The view lives as long as the process.
std::string_view text(Copy key, Language language);

// The key's text used as a format in the language's locale: each "%@" takes the next
// argument in order, inserted as it stands. Only a text used through format is a format.
std::string format(Copy key, Language language, std::span<const std::string> arguments);
std::string format(Copy key, Language language, std::initializer_list<std::string_view> arguments);

// The short duration text of a number of seconds: "45s", "1m", "2h 2m" in English.
// Rounded to whole seconds, halves away from zero. Negative and not-a-number count as
// 0; durations past the 64-bit range count as the largest one.
std::string duration(double seconds, Language language);

} // namespace L10n

} // namespace pelmora
