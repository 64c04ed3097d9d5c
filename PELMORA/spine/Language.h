// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace pelmora {

// The four interface languages, in the order every language list shows them.
enum class Language { en, ru, uk, fr };

inline constexpr std::array<Language, 4> kAllLanguages = {Language::en, Language::ru, Language::uk,
                                                          Language::fr};

// "en", "ru", "uk", "fr".
std::string_view rawValue(Language language);
// Exactly one of the four raw values; no case folding, no region suffix.
std::optional<Language> languageFromRaw(std::string_view raw);
// The language's name in itself ("Русский").
std::string_view nativeName(Language language);
// A greeting in the language, for the picker's tiles.
std::string_view greeting(Language language);
// The locale the language formats with ("en_US", "ru_RU", "uk_UA", "fr_FR").
std::string_view localeIdentifier(Language language);

// The language every Phrase and every Say formatter reads at the moment of the call.
// One process-wide value: the hub sets it from the main panel's model (main thread);
// English until then. Reading from another thread is safe but sees the value of the moment.
Language currentLanguage();
void setCurrentLanguage(Language language);

} // namespace pelmora
