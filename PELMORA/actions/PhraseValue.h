// SPDX-License-Identifier: MIT
#pragma once

#include "spine/Phrase.h"

#include <array>
#include <string>
#include <string_view>

namespace pelmora {

// A four-language text made at run time: a Phrase constant, or one filled in with a value
// (`formatted`). Phrase itself holds only literals, so texts that carry a file format or a
// name travel as this value.
class PhraseValue {
public:
    PhraseValue() = default;
    PhraseValue(const Phrase& phrase)
        : m_texts{std::string(phrase.en()), std::string(phrase.ru()), std::string(phrase.uk()),
                  std::string(phrase.fr())} {}
    PhraseValue(std::string en, std::string ru, std::string uk, std::string fr)
        : m_texts{std::move(en), std::move(ru), std::move(uk), std::move(fr)} {}

    const std::string& text() const { return text(currentLanguage()); }
    const std::string& text(Language language) const { return m_texts[static_cast<std::size_t>(language)]; }

    // Every "%@" of each of the four texts replaced by `value` as plain text: nothing in
    // `value` is read as a format and the locale plays no part.
    PhraseValue formatted(std::string_view value) const;

    bool operator==(const PhraseValue&) const = default;

private:
    std::array<std::string, 4> m_texts;
};

// The phrase with every "%@" replaced by the value (see PhraseValue::formatted).
PhraseValue formatted(const Phrase& phrase, std::string_view value);

} // namespace pelmora
