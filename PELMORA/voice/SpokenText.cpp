// SPDX-License-Identifier: MIT
#include "voice/SpokenText.h"

#include "spine/LanguageLocale.h"
#include "voice/SpokenPatterns.h"

#include <unicode/rbnf.h>
#include <unicode/utf8.h>

#include <array>
#include <memory>
#include <mutex>

namespace pelmora {

namespace {

using Gender = SpokenText::Gender;
using Inflection = SpokenText::Inflection;
using Oblique = std::array<std::string_view, 4>; // genitive, dative, instrumental, locative

constexpr std::int64_t kSlavicLimit = 999'999'999;

bool spokenIsRussian(Language language) { return language == Language::ru; }

constexpr std::array<std::string_view, 20> kRuUnits = {
    "ноль", "один", "два", "три", "четыре", "пять", "шесть", "семь", "восемь", "девять", "десять",
    "одиннадцать", "двенадцать", "тринадцать", "четырнадцать", "пятнадцать", "шестнадцать", "семнадцать",
    "восемнадцать", "девятнадцать"};
constexpr std::array<std::string_view, 20> kUkUnits = {
    "нуль", "один", "два", "три", "чотири", "п’ять", "шість", "сім", "вісім", "дев’ять", "десять",
    "одинадцять", "дванадцять", "тринадцять", "чотирнадцять", "п’ятнадцять", "шістнадцять", "сімнадцять",
    "вісімнадцять", "дев’ятнадцять"};
constexpr std::array<std::string_view, 10> kRuTens = {"",         "",          "двадцать",    "тридцать",
                                                      "сорок",    "пятьдесят", "шестьдесят",  "семьдесят",
                                                      "восемьдесят", "девяносто"};
constexpr std::array<std::string_view, 10> kUkTens = {"",         "",          "двадцять",    "тридцять",
                                                      "сорок",    "п’ятдесят", "шістдесят",   "сімдесят",
                                                      "вісімдесят", "дев’яносто"};
constexpr std::array<std::string_view, 10> kRuHundreds = {"",        "сто",     "двести",   "триста",
                                                          "четыреста", "пятьсот", "шестьсот", "семьсот",
                                                          "восемьсот", "девятьсот"};
constexpr std::array<std::string_view, 10> kUkHundreds = {"",         "сто",    "двісті",  "триста",
                                                          "чотириста", "п’ятсот", "шістсот", "сімсот",
                                                          "вісімсот", "дев’ятсот"};

// Numbers whose oblique forms do not follow the ending rule.
const std::map<int, Oblique>& spokenObliqueTable(Language language) {
    static const std::map<int, Oblique> ru = {
        {2, {"двух", "двум", "двумя", "двух"}},
        {3, {"трёх", "трём", "тремя", "трёх"}},
        {4, {"четырёх", "четырём", "четырьмя", "четырёх"}},
        {8, {"восьми", "восьми", "восемью", "восьми"}},
        {40, {"сорока", "сорока", "сорока", "сорока"}},
        {50, {"пятидесяти", "пятидесяти", "пятьюдесятью", "пятидесяти"}},
        {60, {"шестидесяти", "шестидесяти", "шестьюдесятью", "шестидесяти"}},
        {70, {"семидесяти", "семидесяти", "семьюдесятью", "семидесяти"}},
        {80, {"восьмидесяти", "восьмидесяти", "восемьюдесятью", "восьмидесяти"}},
        {90, {"девяноста", "девяноста", "девяноста", "девяноста"}},
        {100, {"ста", "ста", "ста", "ста"}},
        {200, {"двухсот", "двумстам", "двумястами", "двухстах"}},
        {300, {"трёхсот", "трёмстам", "тремястами", "трёхстах"}},
        {400, {"четырёхсот", "четырёмстам", "четырьмястами", "четырёхстах"}},
        {500, {"пятисот", "пятистам", "пятьюстами", "пятистах"}},
        {600, {"шестисот", "шестистам", "шестьюстами", "шестистах"}},
        {700, {"семисот", "семистам", "семьюстами", "семистах"}},
        {800, {"восьмисот", "восьмистам", "восемьюстами", "восьмистах"}},
        {900, {"девятисот", "девятистам", "девятьюстами", "девятистах"}},
    };
    static const std::map<int, Oblique> uk = {
        {2, {"двох", "двом", "двома", "двох"}},
        {3, {"трьох", "трьом", "трьома", "трьох"}},
        {4, {"чотирьох", "чотирьом", "чотирма", "чотирьох"}},
        {6, {"шести", "шести", "шістьма", "шести"}},
        {7, {"семи", "семи", "сьома", "семи"}},
        {8, {"восьми", "восьми", "вісьма", "восьми"}},
        {40, {"сорока", "сорока", "сорока", "сорока"}},
        {90, {"дев’яноста", "дев’яноста", "дев’яноста", "дев’яноста"}},
        {100, {"ста", "ста", "ста", "ста"}},
        {200, {"двохсот", "двомстам", "двомастами", "двохстах"}},
        {300, {"трьохсот", "трьомстам", "трьомастами", "трьохстах"}},
        {400, {"чотирьохсот", "чотирьомстам", "чотирмастами", "чотирьохстах"}},
        {500, {"п’ятисот", "п’ятистам", "п’ятьмастами", "п’ятистах"}},
        {600, {"шестисот", "шестистам", "шістьмастами", "шестистах"}},
        {700, {"семисот", "семистам", "сьомастами", "семистах"}},
        {800, {"восьмисот", "восьмистам", "вісьмастами", "восьмистах"}},
        {900, {"дев’ятисот", "дев’ятистам", "дев’ятьмастами", "дев’ятистах"}},
    };
    return spokenIsRussian(language) ? ru : uk;
}

struct SpokenScale {
    std::int64_t value;
    std::array<std::string_view, 3> nominative; // one, few, many
    Oblique obliqueOne;
    Oblique obliqueMore;
    Gender gender;
};

const std::array<SpokenScale, 2>& spokenScales(Language language) {
    static const std::array<SpokenScale, 2> ru = {{
        {1'000'000,
         {"миллион", "миллиона", "миллионов"},
         {"миллиона", "миллиону", "миллионом", "миллионе"},
         {"миллионов", "миллионам", "миллионами", "миллионах"},
         Gender::masculine},
        {1'000,
         {"тысяча", "тысячи", "тысяч"},
         {"тысячи", "тысяче", "тысячей", "тысяче"},
         {"тысяч", "тысячам", "тысячами", "тысячах"},
         Gender::feminine},
    }};
    static const std::array<SpokenScale, 2> uk = {{
        {1'000'000,
         {"мільйон", "мільйони", "мільйонів"},
         {"мільйона", "мільйону", "мільйоном", "мільйоні"},
         {"мільйонів", "мільйонам", "мільйонами", "мільйонах"},
         Gender::masculine},
        {1'000,
         {"тисяча", "тисячі", "тисяч"},
         {"тисячі", "тисячі", "тисячею", "тисячі"},
         {"тисяч", "тисячам", "тисячами", "тисячах"},
         Gender::feminine},
    }};
    return spokenIsRussian(language) ? ru : uk;
}

using SpokenWordSet = std::vector<std::string_view>;

const SpokenWordSet& spokenGenitiveSet(Language language) {
    static const SpokenWordSet ru = {"из",     "изо",    "от",     "ото",     "до",      "около",  "для",
                                     "без",    "после",  "кроме",  "у",       "с",       "со",     "более",
                                     "менее",  "больше", "меньше", "свыше",   "среди",   "вокруг", "возле",
                                     "против", "вместо", "порядка", "мимо",   "ради",    "течение", "посреди",
                                     "накануне", "вроде", "сверх"};
    static const SpokenWordSet uk = {"з",      "із",     "зі",      "від",      "до",     "близько", "для",
                                     "без",    "після",  "крім",    "окрім",    "більше", "менше",   "біля",
                                     "серед",  "замість", "протягом", "впродовж", "навколо", "щодо",   "посеред"};
    return spokenIsRussian(language) ? ru : uk;
}

const SpokenWordSet& spokenDativeSet(Language language) {
    static const SpokenWordSet ru = {"по", "к", "ко", "согласно", "благодаря", "вопреки", "навстречу"};
    static const SpokenWordSet uk = {"по", "завдяки", "згідно", "всупереч", "назустріч"};
    return spokenIsRussian(language) ? ru : uk;
}

const SpokenWordSet& spokenLocativeSet(Language language) {
    static const SpokenWordSet ru = {"в", "во", "на", "о", "об", "обо", "при"};
    static const SpokenWordSet uk = {"в", "у", "на", "о", "об", "при", "по"};
    return spokenIsRussian(language) ? ru : uk;
}

bool spokenInSet(const SpokenWordSet& set, std::optional<std::string_view> word) {
    if (!word)
        return false;
    for (std::string_view entry : set)
        if (entry == *word)
            return true;
    return false;
}

constexpr std::array<std::string_view, 21> kRuDays = {
    "",           "перв",        "втор",        "трет",        "четвёрт",    "пят",        "шест",
    "седьм",      "восьм",       "девят",       "десят",       "одиннадцат", "двенадцат",  "тринадцат",
    "четырнадцат", "пятнадцат",  "шестнадцат",  "семнадцат",   "восемнадцат", "девятнадцат", "двадцат"};
constexpr std::array<std::string_view, 21> kUkDays = {
    "",           "перш",        "друг",        "трет",        "четверт",    "п’ят",       "шост",
    "сьом",       "восьм",       "дев’ят",      "десят",       "одинадцят",  "дванадцят",  "тринадцят",
    "чотирнадцят", "п’ятнадцят", "шістнадцят",  "сімнадцят",   "вісімнадцят", "дев’ятнадцят", "двадцят"};
constexpr std::array<std::string_view, 10> kRuYearTens = {"",          "",           "двадцат",   "тридцат",
                                                          "сороков",   "пятидесят",  "шестидесят", "семидесят",
                                                          "восьмидесят", "девяност"};
constexpr std::array<std::string_view, 10> kUkYearTens = {"",          "",          "двадцят",   "тридцят",
                                                          "сороков",   "п’ятдесят", "шістдесят", "сімдесят",
                                                          "вісімдесят", "дев’яност"};
constexpr std::array<std::string_view, 5> kRuStressedYearStems = {"втор", "шест", "седьм", "восьм", "сороков"};

constexpr std::array<std::string_view, 21> kEnglishOrdinals = {
    "",          "first",      "second",     "third",     "fourth",     "fifth",     "sixth",
    "seventh",   "eighth",     "ninth",      "tenth",     "eleventh",   "twelfth",   "thirteenth",
    "fourteenth", "fifteenth", "sixteenth",  "seventeenth", "eighteenth", "nineteenth", "twentieth"};

std::size_t spokenObliqueIndex(Inflection inflection) { return static_cast<std::size_t>(inflection) - 1; }

std::size_t spokenCharacterCount(std::string_view text) {
    std::size_t count = 0;
    for (std::int32_t i = 0, length = static_cast<std::int32_t>(text.size()); i < length; ++count) {
        UChar32 c = 0;
        U8_NEXT(reinterpret_cast<const std::uint8_t*>(text.data()), i, length, c);
    }
    return count;
}

std::optional<std::string> spokenOblique(int n, Language language, Inflection inflection) {
    if (inflection == Inflection::nominative)
        return std::nullopt;
    const auto& table = spokenObliqueTable(language);
    if (const auto found = table.find(n); found != table.end())
        return std::string(found->second[spokenObliqueIndex(inflection)]);
    const bool russian = spokenIsRussian(language);
    const std::string_view base =
        n > 19 ? (russian ? kRuTens : kUkTens)[static_cast<std::size_t>(n / 10)]
               : (russian ? kRuUnits : kUkUnits)[static_cast<std::size_t>(n)];
    const bool instrumental = inflection == Inflection::instrumental;
    constexpr std::string_view softSign = "ь";
    if (base.ends_with(softSign)) {
        const std::string_view stem = base.substr(0, base.size() - softSign.size());
        if (!instrumental)
            return std::string(stem) + "и";
        return russian ? std::string(stem) + "ью" : std::string(base) + "ма";
    }
    return std::string(base) + (instrumental ? "ьма" : "и");
}

std::string spokenUnit(int n, Language language, Gender gender, bool accusative, Inflection inflection) {
    const bool russian = spokenIsRussian(language);
    if (n == 1 && inflection != Inflection::nominative) {
        static constexpr Oblique ruFeminine = {"одной", "одной", "одной", "одной"};
        static constexpr Oblique ukFeminine = {"однієї", "одній", "однією", "одній"};
        static constexpr Oblique ruOther = {"одного", "одному", "одним", "одном"};
        static constexpr Oblique ukOther = {"одного", "одному", "одним", "одному"};
        const Oblique& forms = gender == Gender::feminine ? (russian ? ruFeminine : ukFeminine)
                                                          : (russian ? ruOther : ukOther);
        return std::string(forms[spokenObliqueIndex(inflection)]);
    }
    if (auto oblique = spokenOblique(n, language, inflection))
        return *oblique;
    if (gender == Gender::feminine && n == 1)
        return accusative ? "одну" : "одна";
    if (gender == Gender::feminine && n == 2)
        return russian ? "две" : "дві";
    if (gender == Gender::neuter && n == 1)
        return russian ? "одно" : "одне";
    return std::string((russian ? kRuUnits : kUkUnits)[static_cast<std::size_t>(n)]);
}

void spokenAppend(std::string& text, std::string_view part) {
    if (part.empty())
        return;
    if (!text.empty())
        text += ' ';
    text += part;
}

std::string spokenHundreds(int n, Language language, Gender gender, bool accusative, Inflection inflection) {
    const bool russian = spokenIsRussian(language);
    std::string text;
    if (n >= 100) {
        const auto oblique = spokenOblique(n / 100 * 100, language, inflection);
        spokenAppend(text, oblique ? *oblique
                                   : std::string((russian ? kRuHundreds : kUkHundreds)[static_cast<std::size_t>(n / 100)]));
    }
    const int r = n % 100;
    if (r >= 20) {
        const auto oblique = spokenOblique(r / 10 * 10, language, inflection);
        spokenAppend(text, oblique ? *oblique
                                   : std::string((russian ? kRuTens : kUkTens)[static_cast<std::size_t>(r / 10)]));
        if (r % 10 != 0)
            spokenAppend(text, spokenUnit(r % 10, language, gender, accusative, inflection));
    } else if (r > 0) {
        spokenAppend(text, spokenUnit(r, language, gender, accusative, inflection));
    }
    return text;
}

std::string spokenSlavic(std::int64_t n, Language language, Gender gender, bool accusative, Inflection inflection) {
    if (n == 0)
        return spokenIsRussian(language) ? "ноль" : "нуль";
    std::string text;
    std::int64_t r = n;
    for (const SpokenScale& scale : spokenScales(language)) {
        if (r < scale.value)
            continue;
        const auto c = static_cast<int>(r / scale.value);
        // A single thousand or million has no count word.
        if (c >= 2)
            spokenAppend(text, spokenHundreds(c, language, scale.gender, false, inflection));
        r -= c * scale.value;
        const bool one = c % 10 == 1 && c % 100 != 11;
        if (inflection == Inflection::nominative) {
            const bool few = c % 10 >= 2 && c % 10 <= 4 && !(c % 100 >= 12 && c % 100 <= 14);
            spokenAppend(text, scale.nominative[one ? 0 : few ? 1 : 2]);
        } else {
            spokenAppend(text, (one ? scale.obliqueOne : scale.obliqueMore)[spokenObliqueIndex(inflection)]);
        }
    }
    if (r > 0)
        spokenAppend(text, spokenHundreds(static_cast<int>(r), language, gender, accusative, inflection));
    return text;
}

// One spell-out formatter per thread and language: formatting through a shared one is not
// promised to be safe from several threads at once.
std::string spokenSpellOut(std::int64_t n, Language language) {
    thread_local std::map<Language, std::unique_ptr<icu::RuleBasedNumberFormat>> formatters;
    auto& formatter = formatters[language];
    if (!formatter) {
        UErrorCode status = U_ZERO_ERROR;
        auto made = std::make_unique<icu::RuleBasedNumberFormat>(icu::URBNF_SPELLOUT, icuLocale(language), status);
        if (U_SUCCESS(status))
            formatter = std::move(made);
    }
    std::string text;
    if (formatter) {
        icu::UnicodeString spelled;
        formatter->format(static_cast<int64_t>(n), spelled);
        text = toUtf8(spelled);
    }
    return text.empty() ? std::to_string(n) : text;
}

std::string spokenDayEnding(std::string_view stem, bool russian, bool genitive) {
    if (stem == "трет")
        return genitive ? (russian ? "ьего" : "ього") : (russian ? "ье" : "є");
    return genitive ? "ого" : (russian ? "ое" : "е");
}

std::string spokenYearEnding(std::string_view stem, bool russian, Inflection inflection) {
    const bool third = stem == "трет";
    switch (inflection) {
    case Inflection::genitive:
        return third ? (russian ? "ьего" : "ього") : "ого";
    case Inflection::locative:
        return third ? (russian ? "ьем" : "ьому") : (russian ? "ом" : "ому");
    default:
        break;
    }
    if (third)
        return russian ? "ий" : "ій";
    if (!russian)
        return "ий";
    for (std::string_view stressed : kRuStressedYearStems)
        if (stem == stressed)
            return "ой";
    return "ый";
}

std::string spokenTwoDigits(int minutes) {
    std::string text = std::to_string(minutes);
    return minutes >= 0 && minutes < 10 ? "0" + text : text;
}

} // namespace

SpokenText::Gender SpokenText::Unit::genderIn(Language language) const {
    const auto found = gender.find(language);
    return found == gender.end() ? Gender::masculine : found->second;
}

std::string SpokenText::words(std::int64_t n, Language language, Gender gender, bool accusative,
                              Inflection inflection) {
    if (language == Language::en || language == Language::fr) {
        std::string text = spokenSpellOut(n, language);
        const std::int64_t last = n % 10, lastTwo = n % 100;
        // ICU spells the masculine; the feminine of 1, 21, 101 ends in "une".
        if (language == Language::fr && gender == Gender::feminine && (last == 1 || last == -1) &&
            lastTwo != 11 && lastTwo != -11 && text.ends_with("un"))
            text += 'e';
        return text;
    }
    // The builder has no scale above the million; such values and negatives stay as digits.
    if (n < 0 || n > kSlavicLimit)
        return std::to_string(n);
    return spokenSlavic(n, language, gender, accusative, inflection);
}

SpokenText::Inflection SpokenText::inflection(std::optional<std::string_view> before,
                                              std::optional<std::string_view> after, Language language) {
    if (language != Language::ru && language != Language::uk)
        return Inflection::nominative;
    if (after && spokenCharacterCount(*after) > 3) {
        const std::string_view word = *after;
        if (word.ends_with("ами") || word.ends_with("ями"))
            return Inflection::instrumental;
        if (!before)
            return Inflection::nominative;
        if ((word.ends_with("ах") || word.ends_with("ях")) && spokenInSet(spokenLocativeSet(language), before))
            return Inflection::locative;
        if ((word.ends_with("ам") || word.ends_with("ям")) && spokenInSet(spokenDativeSet(language), before))
            return Inflection::dative;
    } else if (!before) {
        return Inflection::nominative;
    }
    if (spokenInSet(spokenGenitiveSet(language), before))
        return Inflection::genitive;
    if (language == Language::ru && (*before == "к" || *before == "ко"))
        return Inflection::dative;
    return Inflection::nominative;
}

std::string SpokenText::time(int hour, int minutes, std::optional<char> meridiem,
                             std::optional<std::string_view> before, Language language) {
    if (hour < 0 || hour > 23 || minutes < 0 || minutes > 59)
        return std::to_string(hour) + ":" + spokenTwoDigits(minutes);

    if (language == Language::en) {
        int spoken = hour;
        std::string suffix;
        if (meridiem) {
            suffix = std::string(" ") + *meridiem + "M";
        } else if (hour == 0) {
            spoken = 12;
            suffix = " AM";
        } else if (hour > 12) {
            spoken = hour - 12;
            suffix = " PM";
        }
        std::string text = words(spoken, language);
        if (minutes > 0)
            return text + " " + (minutes < 10 ? "oh " : "") + words(minutes, language) + suffix;
        return text + (suffix.empty() ? " o’clock" : suffix);
    }

    if (language == Language::fr) {
        std::string text = hour == 1 ? "une heure" : words(hour, language, Gender::feminine) + " heures";
        if (minutes > 0)
            text += " " + words(minutes, language, Gender::feminine);
        return text;
    }

    const bool russian = spokenIsRussian(language);
    const std::string prefix = minutes < 10 ? (russian ? "ноль " : "нуль ") : "";
    const auto nominative = [&] {
        std::string text = words(hour, language);
        if (minutes > 0)
            return text + " " + prefix + words(minutes, language, Gender::feminine);
        return text + (russian ? " ровно" : " рівно");
    };

    if (russian) {
        const Inflection inflection = before ? SpokenText::inflection(before, std::nullopt, language)
                                             : Inflection::nominative;
        if (inflection == Inflection::nominative)
            return nominative();
        std::string text = words(hour, language, Gender::masculine, false, inflection);
        if (minutes > 0)
            text += " " + prefix + words(minutes, language, Gender::feminine, false, inflection);
        return text;
    }

    if (!before)
        return nominative();
    const Inflection inflection = SpokenText::inflection(before, std::nullopt, language);
    const bool genitive = inflection == Inflection::genitive;
    if (hour >= 1 && (genitive || *before == "о" || *before == "об")) {
        const std::string_view stem = kUkDays[static_cast<std::size_t>(hour <= 20 ? hour : hour - 20)];
        std::string text = hour <= 20 ? std::string(stem) : "двадцять " + std::string(stem);
        text += genitive ? (stem == "трет" ? "ьої" : "ої") : "ій";
        if (minutes > 0)
            text += " " + prefix + words(minutes, language, Gender::feminine);
        return text;
    }
    return nominative();
}

std::string SpokenText::dayOrdinal(int day, Language language, bool genitive) {
    if (day < 1 || day > 31)
        return std::to_string(day);
    const bool russian = spokenIsRussian(language);
    const auto& stems = russian ? kRuDays : kUkDays;
    const auto ordinal = [&](std::string_view stem) {
        return std::string(stem) + spokenDayEnding(stem, russian, genitive);
    };
    if (day <= 20)
        return ordinal(stems[static_cast<std::size_t>(day)]);
    if (day == 30)
        return ordinal(russian ? "тридцат" : "тридцят");
    const std::string tens = day < 31 ? (russian ? "двадцать" : "двадцять") : (russian ? "тридцать" : "тридцять");
    return tens + " " + ordinal(stems[static_cast<std::size_t>(day % 10)]);
}

std::string SpokenText::yearOrdinal(int year, Language language, std::string_view yearWord) {
    if (year < 100)
        return std::to_string(year);
    const bool russian = spokenIsRussian(language);
    const Inflection inflection = yearWord == "год" || yearWord == "рік"     ? Inflection::nominative
                                  : yearWord == "года" || yearWord == "року" ? Inflection::genitive
                                                                             : Inflection::locative;
    const auto ordinal = [&](std::string_view stem) {
        return std::string(stem) + spokenYearEnding(stem, russian, inflection);
    };
    const int l = year % 100;
    if (l == 0) {
        if (year == 2000)
            return ordinal(russian ? "двухтысячн" : "двотисячн");
        // A whole hundred is an ordinal too: "в тысяча восьмисотом году", never "тысяча восемьсот году".
        static constexpr std::array<std::string_view, 10> ruHundreds = {
            "", "сот", "двухсот", "трёхсот", "четырёхсот", "пятисот", "шестисот", "семисот", "восьмисот", "девятисот"};
        static constexpr std::array<std::string_view, 10> ukHundreds = {
            "", "сот", "двохсот", "трьохсот", "чотирьохсот", "п’ятисот", "шестисот", "семисот", "восьмисот", "дев’ятисот"};
        const int hundreds = (year / 100) % 10;
        if (hundreds == 0)
            return words(year, language);
        const std::string_view stem = (russian ? ruHundreds : ukHundreds)[static_cast<std::size_t>(hundreds)];
        const int rest = year - hundreds * 100;
        return rest == 0 ? ordinal(stem) : words(rest, language) + " " + ordinal(stem);
    }
    // The Ukrainian year stems are the first twenty day stems; the Russian ones match the
    // Russian day stems up to nineteen.
    const auto& stems = russian ? kRuDays : kUkDays;
    std::string text = words(year - l, language) + " ";
    if (l >= 20 && l % 10 == 0)
        return text + ordinal((russian ? kRuYearTens : kUkYearTens)[static_cast<std::size_t>(l / 10)]);
    if (l >= 20)
        return text + std::string((russian ? kRuTens : kUkTens)[static_cast<std::size_t>(l / 10)]) + " " +
               ordinal(stems[static_cast<std::size_t>(l % 10)]);
    return text + ordinal(stems[static_cast<std::size_t>(l)]);
}

std::string SpokenText::englishOrdinal(int n) {
    if (n < 1 || n > 31)
        return std::to_string(n);
    if (n <= 20)
        return std::string(kEnglishOrdinals[static_cast<std::size_t>(n)]);
    if (n == 30)
        return "thirtieth";
    return std::string(n < 31 ? "twenty-" : "thirty-") + std::string(kEnglishOrdinals[static_cast<std::size_t>(n % 10)]);
}

const std::array<std::string_view, 12>& SpokenText::months(Language language) {
    static constexpr std::array<std::string_view, 12> en = {"January", "February", "March",     "April",
                                                           "May",     "June",     "July",      "August",
                                                           "September", "October", "November", "December"};
    static constexpr std::array<std::string_view, 12> fr = {"janvier", "février", "mars",     "avril",
                                                           "mai",     "juin",    "juillet",  "août",
                                                           "septembre", "octobre", "novembre", "décembre"};
    static constexpr std::array<std::string_view, 12> ru = {"января", "февраля", "марта",    "апреля",
                                                           "мая",    "июня",    "июля",     "августа",
                                                           "сентября", "октября", "ноября", "декабря"};
    static constexpr std::array<std::string_view, 12> uk = {"січня",  "лютого", "березня",  "квітня",
                                                           "травня", "червня", "липня",    "серпня",
                                                           "вересня", "жовтня", "листопада", "грудня"};
    return spokenpass::inLanguage(language, en, ru, uk, fr);
}

const std::vector<SpokenText::Unit>& SpokenText::units() {
    using L = Language;
    constexpr Gender f = Gender::feminine;
    constexpr Gender n = Gender::neuter;
    static const std::vector<Unit> units = {
        {{"%"},
         {{L::ru, {"процент", "процента", "процентов", "процента"}},
          {L::uk, {"відсоток", "відсотки", "відсотків", "відсотка"}},
          {L::en, {"percent", "percent"}},
          {L::fr, {"pour cent", "pour cent"}}},
         {},
         false},
        {{"°C", "℃", "°"},
         {{L::ru, {"градус", "градуса", "градусов", "градуса"}},
          {L::uk, {"градус", "градуси", "градусів", "градуса"}},
          {L::en, {"degree", "degrees"}},
          {L::fr, {"degré", "degrés"}}},
         {},
         false},
        {{"GB", "ГБ", "Гб"},
         {{L::ru, {"гигабайт", "гигабайта", "гигабайт", "гигабайта"}},
          {L::uk, {"гігабайт", "гігабайти", "гігабайтів", "гігабайта"}},
          {L::en, {"gigabyte", "gigabytes"}},
          {L::fr, {"gigaoctet", "gigaoctets"}}},
         {},
         false},
        {{"Go"}, {{L::fr, {"gigaoctet", "gigaoctets"}}}, {}, false},
        {{"MB", "МБ", "Мб"},
         {{L::ru, {"мегабайт", "мегабайта", "мегабайт", "мегабайта"}},
          {L::uk, {"мегабайт", "мегабайти", "мегабайтів", "мегабайта"}},
          {L::en, {"megabyte", "megabytes"}},
          {L::fr, {"mégaoctet", "mégaoctets"}}},
         {},
         false},
        {{"Mo"}, {{L::fr, {"mégaoctet", "mégaoctets"}}}, {}, false},
        {{"TB", "ТБ", "Тб"},
         {{L::ru, {"терабайт", "терабайта", "терабайт", "терабайта"}},
          {L::uk, {"терабайт", "терабайти", "терабайтів", "терабайта"}},
          {L::en, {"terabyte", "terabytes"}},
          {L::fr, {"téraoctet", "téraoctets"}}},
         {},
         false},
        {{"мин"}, {{L::ru, {"минута", "минуты", "минут", "минуты"}}}, {{L::ru, f}}, false},
        {{"хв"}, {{L::uk, {"хвилина", "хвилини", "хвилин", "хвилини"}}}, {{L::uk, f}}, false},
        {{"min"}, {{L::en, {"minute", "minutes"}}, {L::fr, {"minute", "minutes"}}}, {{L::fr, f}}, false},
        {{"сек"},
         {{L::ru, {"секунда", "секунды", "секунд", "секунды"}}, {L::uk, {"секунда", "секунди", "секунд", "секунди"}}},
         {{L::ru, f}, {L::uk, f}},
         false},
        {{"sec"}, {{L::en, {"second", "seconds"}}, {L::fr, {"seconde", "secondes"}}}, {{L::fr, f}}, false},
        {{"ч"}, {{L::ru, {"час", "часа", "часов", "часа"}}}, {}, false},
        {{"год"}, {{L::uk, {"година", "години", "годин", "години"}}}, {{L::uk, f}}, false},
        {{"км", "km"},
         {{L::ru, {"километр", "километра", "километров", "километра"}},
          {L::uk, {"кілометр", "кілометри", "кілометрів", "кілометра"}},
          {L::en, {"kilometer", "kilometers"}},
          {L::fr, {"kilomètre", "kilomètres"}}},
         {},
         false},
        {{"кг", "kg"},
         {{L::ru, {"килограмм", "килограмма", "килограммов", "килограмма"}},
          {L::uk, {"кілограм", "кілограми", "кілограмів", "кілограма"}},
          {L::en, {"kilogram", "kilograms"}},
          {L::fr, {"kilogramme", "kilogrammes"}}},
         {},
         false},
        {{"тыс.", "тыс"}, {{L::ru, {"тысяча", "тысячи", "тысяч", "тысячи"}}}, {{L::ru, f}}, false},
        {{"тис.", "тис"}, {{L::uk, {"тисяча", "тисячі", "тисяч", "тисячі"}}}, {{L::uk, f}}, false},
        {{"млн"},
         {{L::ru, {"миллион", "миллиона", "миллионов", "миллиона"}}, {L::uk, {"мільйон", "мільйони", "мільйонів", "мільйона"}}},
         {},
         false},
        {{"млрд"},
         {{L::ru, {"миллиард", "миллиарда", "миллиардов", "миллиарда"}},
          {L::uk, {"мільярд", "мільярди", "мільярдів", "мільярда"}}},
         {},
         false},
        {{"$"},
         {{L::ru, {"доллар", "доллара", "долларов", "доллара"}},
          {L::uk, {"долар", "долари", "доларів", "долара"}},
          {L::en, {"dollar", "dollars"}},
          {L::fr, {"dollar", "dollars"}}},
         {},
         true},
        {{"€"},
         {{L::ru, {"евро", "евро", "евро", "евро"}},
          {L::uk, {"євро", "євро", "євро", "євро"}},
          {L::en, {"euro", "euros"}},
          {L::fr, {"euro", "euros"}}},
         {{L::ru, n}, {L::uk, n}},
         true},
        {{"£"},
         {{L::ru, {"фунт", "фунта", "фунтов", "фунта"}},
          {L::uk, {"фунт", "фунти", "фунтів", "фунта"}},
          {L::en, {"pound", "pounds"}},
          {L::fr, {"livre", "livres"}}},
         {{L::fr, f}},
         true},
        {{"₴", "грн"},
         {{L::ru, {"гривна", "гривны", "гривен", "гривны"}},
          {L::uk, {"гривня", "гривні", "гривень", "гривні"}},
          {L::en, {"hryvnia", "hryvnias"}},
          {L::fr, {"hryvnia", "hryvnias"}}},
         {{L::ru, f}, {L::uk, f}, {L::fr, f}},
         true},
    };
    return units;
}

const std::vector<std::string_view>& SpokenText::feminine(Language language) {
    static const std::vector<std::string_view> ru = {
        "минут",  "секунд", "недел",  "тысяч",     "песн",   "вкладк", "задач", "папк",  "фотографи",
        "картинк", "строк", "заметк", "книг",      "ошибк",  "программ", "гривн", "копейк", "штук",
        "част",   "попытк", "серия",  "серии",     "серию",  "запис",  "презентаци", "таблиц"};
    static const std::vector<std::string_view> uk = {
        "хвилин", "секунд", "годин",  "тисяч",  "пісн",   "вкладк", "задач",  "папк",
        "фотографі", "картинк", "нотатк", "помилк", "програм", "гривн", "копійк", "штук",
        "частин", "спроб",  "серія",  "серії",  "серію",  "презентаці", "таблиц"};
    static const std::vector<std::string_view> fr = {
        "minute", "seconde", "heure",  "semaine", "fois",     "chanson",  "page",    "photo",   "image",
        "note",   "tâche",   "application", "fenêtre", "personne", "minutes", "secondes", "heures"};
    static const std::vector<std::string_view> none;
    return spokenpass::inLanguage(language, none, ru, uk, fr);
}

const std::vector<std::string_view>& SpokenText::neuter(Language language) {
    static const std::vector<std::string_view> ru = {"сообщени", "окн",       "письм", "приложени", "уведомлени",
                                                     "видео",    "фото",      "евро",  "устройств", "сообщения"};
    static const std::vector<std::string_view> uk = {"повідомлен", "вікн", "відео", "фото", "євро", "сповіщен"};
    static const std::vector<std::string_view> none;
    return spokenpass::inLanguage(language, none, ru, uk, none);
}

} // namespace pelmora
