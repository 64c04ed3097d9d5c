// SPDX-License-Identifier: MIT
#pragma once

#include "spine/Language.h"
#include "spine/TextFormat.h"

#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace pelmora {

// One user-visible text in the four languages. Phrases are constants: the constructor
// runs at compile time only, so every text is a literal that lives as long as the
// process and a phrase can never point at a freed string.
class Phrase {
public:
    consteval Phrase(std::string_view en, std::string_view ru, std::string_view uk,
                     std::string_view fr)
        : m_en(en), m_ru(ru), m_uk(uk), m_fr(fr) {}

    std::string_view en() const { return m_en; }
    std::string_view ru() const { return m_ru; }
    std::string_view uk() const { return m_uk; }
    std::string_view fr() const { return m_fr; }

    // The text of the current language (currentLanguage()).
    std::string_view text() const { return text(currentLanguage()); }
    // The text of the given language, whatever the current one is.
    std::string_view text(Language language) const;

    // The current language's text used as a format with the values, in that language's
    // locale ("%@" any value, "%d" a whole number, "%.1f" a real; see formatText).
    template <typename... Values> std::string operator()(const Values&... values) const {
        const std::array<FormatArgument, sizeof...(Values)> arguments{FormatArgument(values)...};
        return format(currentLanguage(), arguments);
    }
    std::string format(Language language, std::span<const FormatArgument> arguments) const;

    bool operator==(const Phrase&) const = default;

private:
    std::string_view m_en;
    std::string_view m_ru;
    std::string_view m_uk;
    std::string_view m_fr;
};

} // namespace pelmora

template <> struct std::hash<pelmora::Phrase> {
    std::size_t operator()(const pelmora::Phrase& phrase) const noexcept {
        std::size_t seed = 0;
        for (std::string_view text : {phrase.en(), phrase.ru(), phrase.uk(), phrase.fr()})
            seed ^= std::hash<std::string_view>{}(text) + 0x9e3779b97f4a7c15ULL + (seed << 6) +
                    (seed >> 2);
        return seed;
    }
};
