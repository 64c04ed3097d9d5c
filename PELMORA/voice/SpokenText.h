// SPDX-License-Identifier: MIT
#pragma once

// Figures as words for speech: cardinals, clock times, ordinals and the tables of months,
// units and noun stems that the spoken-text passes read. Pure functions over constant tables
// built once; none of them fails. A value outside an operation's range comes out as digits.

#include "spine/Language.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelmora {

struct SpokenText {
    enum class Gender { masculine, feminine, neuter };
    // The accusative is not a case here: it only turns feminine "one" into "одну".
    enum class Inflection { nominative, genitive, dative, instrumental, locative };

    // A measure unit as written next to a number. Russian and Ukrainian forms are the
    // nominative singular, the form after 2…4, the genitive plural and the genitive singular;
    // English and French forms are the singular and the plural. A language without forms has
    // no spoken form for the unit; a language without a gender takes the masculine.
    struct Unit {
        std::vector<std::string_view> marks;
        std::map<Language, std::vector<std::string_view>> forms;
        std::map<Language, Gender> gender;
        bool before = false; // the mark may stand before the number ("$5")

        Gender genderIn(Language language) const;
    };

    // A reply rewritten for the voice in its language: links read as their host, abbreviations
    // written out, names given a native reading, clock times, dates, versions and numbers in
    // words, Latin capitals spelled out (Russian, Ukrainian), a few symbols as words and white
    // space tidied to single spaces. Text that is not UTF-8 is not spoken at all: "".
    static std::string prepare(std::string_view text, Language language);
    // The figure passes of the preparation, each on its own.
    static std::string dates(std::string_view text, Language language);
    static std::string versions(std::string_view text, Language language);
    static std::string numbers(std::string_view text, Language language);
    // The word for a spaced "+" and a "+" sign.
    static std::string_view plusWord(Language language);
    // The gender a lower-case noun gives the number before it, from the noun stems.
    static Gender gender(std::string_view word, Language language);

    // n in words. Russian and Ukrainian take 0…999 999 999 with gender, the accusative of
    // "one" and the case; English and French come from the platform's spell-out rules.
    static std::string words(std::int64_t n, Language language, Gender gender = Gender::masculine,
                             bool accusative = false, Inflection inflection = Inflection::nominative);

    // The case a number takes from the word before it (lower case) and the word after it.
    static Inflection inflection(std::optional<std::string_view> before, std::optional<std::string_view> after,
                                 Language language);

    // A clock time (hour 0…23, minutes 0…59) as spoken; meridiem is 'A' or 'P' when the text
    // gave one, before the lower-cased word written before the time (not part of the result).
    static std::string time(int hour, int minutes, std::optional<char> meridiem,
                            std::optional<std::string_view> before, Language language);

    // A day of the month (1…31) as a Russian or Ukrainian ordinal, neuter nominative or genitive.
    static std::string dayOrdinal(int day, Language language, bool genitive);
    // A year as a Russian or Ukrainian ordinal, in the case the year word after it asks for
    // ("год"/"рік" nominative, "года"/"року" genitive, any other locative).
    static std::string yearOrdinal(int year, Language language, std::string_view yearWord);
    // 1…31 as an English ordinal ("twenty-second").
    static std::string englishOrdinal(int n);

    // The twelve month names, January first; Russian and Ukrainian in the genitive.
    static const std::array<std::string_view, 12>& months(Language language);
    // The recognised units, in the order they are tried (the first match wins).
    static const std::vector<Unit>& units();
    // Noun stems that make a following number feminine, or else neuter (none for English).
    static const std::vector<std::string_view>& feminine(Language language);
    static const std::vector<std::string_view>& neuter(Language language);
};

} // namespace pelmora
