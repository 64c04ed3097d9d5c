// SPDX-License-Identifier: MIT
#pragma once

// ICU locales of the interface languages; kept out of Language.h so that the
// many users of the language type do not pull in ICU.

#include "spine/Language.h"

#include <string>

#include <locale.h>

#include <unicode/locid.h>

namespace pelmora {

// A fresh locale for the language.
icu::Locale icuLocale(Language language);

// The locale's decimal separator in UTF-8 ("." or ",").
std::string decimalSeparator(Language language);

// While alive, the C library's printf family on this thread writes numbers in the C
// conventions (decimal point "."), whatever process locale the toolkit set from the
// environment; the interface language alone decides a text's separator.
class CNumericScope {
public:
    CNumericScope();
    ~CNumericScope();
    CNumericScope(const CNumericScope&) = delete;
    CNumericScope& operator=(const CNumericScope&) = delete;

private:
    locale_t m_previous = static_cast<locale_t>(0);
};

// UTF-16 from ICU to UTF-8.
std::string toUtf8(const icu::UnicodeString& text);

} // namespace pelmora
