// SPDX-License-Identifier: MIT
#pragma once

// ICU locales of the interface languages; kept out of Language.h so that the
// many users of the language type do not pull in ICU.

#include "spine/Language.h"

#include <string>

#include <unicode/locid.h>

namespace pelmora {

// A fresh locale for the language.
icu::Locale icuLocale(Language language);

// The locale's decimal separator in UTF-8 ("." or ",").
std::string decimalSeparator(Language language);

// UTF-16 from ICU to UTF-8.
std::string toUtf8(const icu::UnicodeString& text);

} // namespace pelmora
