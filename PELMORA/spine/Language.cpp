// SPDX-License-Identifier: MIT
#include "spine/Language.h"
#include "spine/LanguageLocale.h"

#include <atomic>

#include <unicode/dcfmtsym.h>
#include <unicode/unistr.h>

namespace pelmora {

namespace {

struct LanguageInfo {
    std::string_view raw;
    std::string_view nativeName;
    std::string_view greeting;
    std::string_view locale;
};

constexpr LanguageInfo kInfo[] = {
    {"en", "English", "Hello", "en_US"},
    {"ru", "Русский", "Привет", "ru_RU"},
    {"uk", "Українська", "Привіт", "uk_UA"},
    {"fr", "Français", "Bonjour", "fr_FR"},
};

const LanguageInfo& info(Language language) {
    return kInfo[static_cast<int>(language)];
}

std::atomic<Language> g_current{Language::en};

} // namespace

std::string_view rawValue(Language language) {
    return info(language).raw;
}

std::optional<Language> languageFromRaw(std::string_view raw) {
    for (Language language : kAllLanguages) {
        if (info(language).raw == raw)
            return language;
    }
    return std::nullopt;
}

std::string_view nativeName(Language language) {
    return info(language).nativeName;
}

std::string_view greeting(Language language) {
    return info(language).greeting;
}

std::string_view localeIdentifier(Language language) {
    return info(language).locale;
}

Language currentLanguage() {
    return g_current.load(std::memory_order_relaxed);
}

void setCurrentLanguage(Language language) {
    g_current.store(language, std::memory_order_relaxed);
}

icu::Locale icuLocale(Language language) {
    return icu::Locale(std::string(localeIdentifier(language)).c_str());
}

std::string decimalSeparator(Language language) {
    UErrorCode status = U_ZERO_ERROR;
    icu::DecimalFormatSymbols symbols(icuLocale(language), status);
    if (U_FAILURE(status))
        return language == Language::en ? "." : ",";
    return toUtf8(symbols.getSymbol(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol));
}

CNumericScope::CNumericScope() {
    // Made once and kept for the process: a locale object cannot fail later.
    static const locale_t cLocale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    if (cLocale)
        m_previous = ::uselocale(cLocale);
}

CNumericScope::~CNumericScope() {
    if (m_previous)
        ::uselocale(m_previous);
}

std::string toUtf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

} // namespace pelmora
