// SPDX-License-Identifier: MIT
#include "photos/PhotoPhrases.h"

#include "spine/TextFormat.h"

#include <unicode/locid.h>
#include <unicode/plurrule.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <memory>

namespace pelmora::PhotoPhrases {

namespace {

// One text per plural category of a language; an empty one falls back to `other`.
struct Forms {
    std::string_view one, few, many, other;
};
using PluralPhrase = std::array<Forms, 4>; // en, ru, uk, fr

constexpr PluralPhrase kFound{{
    {"Found %d picture", "", "", "Found %d pictures"},
    {"Найдена %d картинка", "Найдено %d картинки", "Найдено %d картинок", "Найдено %d картинки"},
    {"Знайдено %d зображення", "Знайдено %d зображення", "Знайдено %d зображень", "Знайдено %d зображення"},
    {"%d image trouvée", "", "", "%d images trouvées"},
}};
constexpr PluralPhrase kClose{{
    {"Nothing sure; %d comes close", "", "", "Nothing sure; %d come close"},
    {"Точных нет; близких: %d", "", "", "Точных нет; близких: %d"},
    {"Точних немає; близьких: %d", "", "", "Точних немає; близьких: %d"},
    {"Rien de sûr ; %d s’en approche", "", "", "Rien de sûr ; %d s’en approchent"},
}};
constexpr Phrase kNone{"No pictures found", "Картинок не найдено", "Зображень не знайдено", "Aucune image trouvée"};

std::string_view pick(const PluralPhrase& phrase, Language language, std::int64_t count) {
    const Forms& forms = phrase[std::size_t(language)];
    const std::string category = pluralCategory(language, count);
    std::string_view chosen = category == "one" ? forms.one : category == "few" ? forms.few : category == "many" ? forms.many : forms.other;
    return chosen.empty() ? forms.other : chosen;
}

std::string counted(const PluralPhrase& phrase, std::int64_t count) {
    const Language language = currentLanguage();
    const std::string_view text = pick(phrase, language, count);
    // The number in the language's own digits and grouping.
    const std::array<FormatArgument, 1> arguments{FormatArgument(count)};
    return formatText(text, arguments, language);
}

} // namespace

std::string pluralCategory(Language language, std::int64_t count) {
    static const std::array<std::unique_ptr<icu::PluralRules>, 4> rules = [] {
        std::array<std::unique_ptr<icu::PluralRules>, 4> made;
        constexpr std::array<const char*, 4> codes{"en", "ru", "uk", "fr"};
        for (std::size_t i = 0; i < codes.size(); ++i) {
            UErrorCode status = U_ZERO_ERROR;
            made[i].reset(icu::PluralRules::forLocale(icu::Locale(codes[i]), status));
            if (U_FAILURE(status))
                made[i].reset();
        }
        return made;
    }();
    const auto& chosen = rules[std::size_t(language)];
    if (!chosen)
        return count == 1 ? "one" : "other";
    const auto n = static_cast<std::int32_t>(std::clamp<std::int64_t>(count, 0, 2'000'000'000));
    std::string out;
    chosen->select(n).toUTF8String(out);
    return out;
}

std::string foundSummary(std::int64_t count, bool sure) {
    if (count <= 0)
        return std::string(kNone.text());
    return counted(sure ? kFound : kClose, count);
}

} // namespace pelmora::PhotoPhrases
