// SPDX-License-Identifier: MIT
#include "voice/SpokenText.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace pelmora {
namespace {

using Gender = SpokenText::Gender;
using Inflection = SpokenText::Inflection;
constexpr Gender kMasc = Gender::masculine, kFem = Gender::feminine, kNeut = Gender::neuter;
constexpr Inflection kNom = Inflection::nominative, kGen = Inflection::genitive, kDat = Inflection::dative,
                     kIns = Inflection::instrumental, kLoc = Inflection::locative;

struct WordsCase {
    std::int64_t n;
    Language language;
    Gender gender;
    bool accusative;
    Inflection inflection;
    std::string_view words;
};

TEST(SpokenText, SlavicCardinalsTakeGenderCaseAndTheAccusative) {
    const Language ru = Language::ru, uk = Language::uk;
    const WordsCase cases[] = {
        {0, ru, kMasc, false, kNom, "ноль"},
        {0, ru, kFem, true, kIns, "ноль"},
        {0, uk, kNeut, false, kGen, "нуль"},
        {1, ru, kMasc, false, kNom, "один"},
        {1, ru, kFem, false, kNom, "одна"},
        {1, ru, kFem, true, kNom, "одну"},
        {1, uk, kFem, true, kNom, "одну"},
        {22, ru, kFem, false, kNom, "двадцать две"},
        {1, ru, kNeut, false, kNom, "одно"},
        {2, uk, kFem, false, kNom, "дві"},
        {1, uk, kNeut, false, kNom, "одне"},
        {1, ru, kFem, false, kGen, "одной"},
        {1, uk, kFem, false, kGen, "однієї"},
        {1, uk, kFem, false, kDat, "одній"},
        {1, uk, kFem, false, kIns, "однією"},
        {1, ru, kMasc, false, kLoc, "одном"},
        {1, uk, kMasc, false, kLoc, "одному"},
        {1, ru, kNeut, false, kIns, "одним"},
        {345, ru, kMasc, false, kIns, "тремястами сорока пятью"},
        {345, uk, kMasc, false, kIns, "трьомастами сорока п’ятьма"},
        {5, ru, kMasc, false, kGen, "пяти"},
        {5, ru, kMasc, false, kIns, "пятью"},
        {20, ru, kMasc, false, kGen, "двадцати"},
        {20, ru, kMasc, false, kIns, "двадцатью"},
        {5, uk, kMasc, false, kGen, "п’яти"},
        {5, uk, kMasc, false, kIns, "п’ятьма"},
        {50, uk, kMasc, false, kGen, "п’ятдесяти"},
        {50, uk, kMasc, false, kIns, "п’ятдесятьма"},
        {7, uk, kMasc, false, kIns, "сьома"},
        {11, ru, kMasc, false, kDat, "одиннадцати"},
        {999, ru, kMasc, false, kNom, "девятьсот девяносто девять"},
        {1000, ru, kMasc, false, kNom, "тысяча"},
        {2000, ru, kMasc, false, kNom, "две тысячи"},
        {5000, ru, kMasc, false, kNom, "пять тысяч"},
        {21000, ru, kMasc, false, kNom, "двадцать одна тысяча"},
        {11000, ru, kMasc, false, kNom, "одиннадцать тысяч"},
        {12000, ru, kMasc, false, kNom, "двенадцать тысяч"},
        {22000, ru, kMasc, false, kNom, "двадцать две тысячи"},
        {1000000, ru, kMasc, false, kNom, "миллион"},
        {2500000, ru, kMasc, false, kNom, "два миллиона пятьсот тысяч"},
        {5000, ru, kMasc, false, kGen, "пяти тысяч"},
        {2000, ru, kMasc, false, kGen, "двух тысяч"},
        {1000, ru, kMasc, false, kIns, "тысячей"},
        {1000, uk, kMasc, false, kIns, "тисячею"},
        {3000000, uk, kMasc, false, kLoc, "трьох мільйонах"},
        {1001, uk, kFem, true, kNom, "тисяча одну"},
        {2002, uk, kNeut, false, kNom, "дві тисячі два"},
        {999999999, uk, kMasc, false, kNom,
         "дев’ятсот дев’яносто дев’ять мільйонів дев’ятсот дев’яносто дев’ять тисяч дев’ятсот дев’яносто дев’ять"},
        {121, ru, kFem, false, kDat, "ста двадцати одной"},
        {1, Language::fr, kMasc, false, kNom, "un"},
    };
    for (const WordsCase& c : cases)
        EXPECT_EQ(SpokenText::words(c.n, c.language, c.gender, c.accusative, c.inflection), c.words)
            << c.n << " " << rawValue(c.language) << " case " << static_cast<int>(c.inflection);
}

TEST(SpokenText, EnglishAndFrenchCardinalsComeFromTheSpellOutRules) {
    EXPECT_EQ(SpokenText::words(0, Language::en), "zero");
    EXPECT_EQ(SpokenText::words(42, Language::en), "forty-two");
    EXPECT_EQ(SpokenText::words(1000, Language::en), "one thousand");
    EXPECT_EQ(SpokenText::words(21, Language::fr), "vingt-et-un");
    EXPECT_EQ(SpokenText::words(21, Language::fr, kFem), "vingt-et-une");
    EXPECT_EQ(SpokenText::words(1, Language::fr, kFem), "une");
    EXPECT_EQ(SpokenText::words(31, Language::fr, kFem), "trente-et-une");
    EXPECT_EQ(SpokenText::words(101, Language::fr, kFem), "cent une");
    EXPECT_EQ(SpokenText::words(81, Language::fr, kFem), "quatre-vingt-une");
    EXPECT_EQ(SpokenText::words(71, Language::fr, kFem), "soixante-et-onze");
    EXPECT_EQ(SpokenText::words(11, Language::fr, kFem), "onze");
    // Gender, accusative and case change nothing in English.
    EXPECT_EQ(SpokenText::words(1, Language::en, kFem, true, kIns), "one");
}

TEST(SpokenText, ValuesOutOfRangeComeOutAsDigits) {
    constexpr auto lowest = std::numeric_limits<std::int64_t>::min();
    constexpr auto highest = std::numeric_limits<std::int64_t>::max();
    for (Language language : {Language::ru, Language::uk}) {
        EXPECT_EQ(SpokenText::words(-5, language), "-5");
        EXPECT_EQ(SpokenText::words(1'000'000'000, language, kFem, true, kGen), "1000000000");
        EXPECT_EQ(SpokenText::words(highest, language), std::to_string(highest));
        EXPECT_EQ(SpokenText::words(lowest, language), std::to_string(lowest));
        EXPECT_EQ(SpokenText::dayOrdinal(0, language, false), "0");
        EXPECT_EQ(SpokenText::dayOrdinal(32, language, true), "32");
        EXPECT_EQ(SpokenText::dayOrdinal(-1, language, true), "-1");
        EXPECT_EQ(SpokenText::yearOrdinal(99, language, "год"), "99");
        EXPECT_EQ(SpokenText::yearOrdinal(-2024, language, "року"), "-2024");
        EXPECT_EQ(SpokenText::time(24, 0, std::nullopt, std::nullopt, language), "24:00");
        EXPECT_EQ(SpokenText::time(7, 60, std::nullopt, "до", language), "7:60");
        EXPECT_EQ(SpokenText::time(-1, -5, std::nullopt, std::nullopt, language), "-1:-5");
    }
    // Billions and more: the year's hundreds are past the Russian builder's range.
    EXPECT_EQ(SpokenText::yearOrdinal(std::numeric_limits<int>::max(), Language::ru, "год"),
              "2147483600 сорок седьмой");
    EXPECT_EQ(SpokenText::englishOrdinal(0), "0");
    EXPECT_EQ(SpokenText::englishOrdinal(32), "32");
    // The spell-out rules have a text for every 64-bit number, the negative ones included.
    EXPECT_FALSE(SpokenText::words(lowest, Language::en).empty());
    EXPECT_EQ(SpokenText::words(-21, Language::fr, kFem), "moins vingt-et-une");
}

TEST(SpokenText, TheCaseComesFromTheWordsAroundTheNumber) {
    using std::nullopt;
    struct Case {
        std::optional<std::string_view> before, after;
        Language language;
        Inflection inflection;
    };
    const Case cases[] = {
        {"около", "минут", Language::ru, kGen},
        {"с", "минутами", Language::ru, kIns},
        {"в", "файлах", Language::ru, kLoc},
        {"по", "рублям", Language::ru, kDat},
        {"к", nullopt, Language::ru, kDat},
        {"ко", nullopt, Language::ru, kDat},
        {"в", "часов", Language::ru, kNom},
        {nullopt, "минутами", Language::ru, kIns},
        {nullopt, "файлах", Language::ru, kNom},
        {nullopt, nullopt, Language::ru, kNom},
        {"до", nullopt, Language::ru, kGen},
        // A word after of three characters or fewer says nothing by its ending.
        {"с", "ами", Language::ru, kGen},
        {"в", "ях", Language::ru, kNom},
        {"по", "рям", Language::ru, kNom},
        {"в", "дням", Language::ru, kNom},
        {"після", "годин", Language::uk, kGen},
        {"з", "хвилинами", Language::uk, kIns},
        {"у", "файлах", Language::uk, kLoc},
        {"по", "файлах", Language::uk, kLoc},
        {"завдяки", "друзям", Language::uk, kDat},
        {"к", nullopt, Language::uk, kNom},
        {"около", "минут", Language::en, kNom},
        {"с", "минутами", Language::fr, kNom},
        {"Около", "минут", Language::ru, kNom},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SpokenText::inflection(c.before, c.after, c.language), c.inflection)
            << c.before.value_or("-") << " N " << c.after.value_or("-") << " " << rawValue(c.language);
}

TEST(SpokenText, ClockTimesInTheFourLanguages) {
    using std::nullopt;
    struct Case {
        int hour, minutes;
        std::optional<char> meridiem;
        std::optional<std::string_view> before;
        Language language;
        std::string_view spoken;
    };
    const Case cases[] = {
        {0, 0, nullopt, nullopt, Language::en, "twelve AM"},
        {9, 5, nullopt, nullopt, Language::en, "nine oh five"},
        {12, 0, nullopt, nullopt, Language::en, "twelve o’clock"},
        {13, 0, nullopt, nullopt, Language::en, "one PM"},
        {12, 30, nullopt, nullopt, Language::en, "twelve thirty"},
        {23, 59, nullopt, nullopt, Language::en, "eleven fifty-nine PM"},
        {9, 5, 'P', nullopt, Language::en, "nine oh five PM"},
        {11, 0, 'A', "at", Language::en, "eleven AM"},
        {1, 0, nullopt, nullopt, Language::fr, "une heure"},
        {21, 0, nullopt, nullopt, Language::fr, "vingt-et-une heures"},
        {7, 31, nullopt, "à", Language::fr, "sept heures trente-et-une"},
        {0, 5, nullopt, nullopt, Language::fr, "zéro heures cinq"},
        {7, 30, nullopt, "до", Language::ru, "семи тридцати"},
        {7, 0, nullopt, "к", Language::ru, "семи"},
        {7, 5, nullopt, "в", Language::ru, "семь ноль пять"},
        {7, 0, nullopt, nullopt, Language::ru, "семь ровно"},
        {21, 1, nullopt, nullopt, Language::ru, "двадцать один ноль одна"},
        {1, 1, nullopt, "после", Language::ru, "одного ноль одной"},
        {7, 0, nullopt, "о", Language::uk, "сьомій"},
        {7, 30, nullopt, "до", Language::uk, "сьомої тридцять"},
        {21, 15, nullopt, "після", Language::uk, "двадцять першої п’ятнадцять"},
        {7, 0, nullopt, nullopt, Language::uk, "сім рівно"},
        {0, 30, nullopt, "о", Language::uk, "нуль тридцять"},
        {0, 0, nullopt, "до", Language::uk, "нуль рівно"},
        {3, 0, nullopt, "до", Language::uk, "третьої"},
        {3, 5, nullopt, "об", Language::uk, "третій нуль п’ять"},
        {23, 0, nullopt, "о", Language::uk, "двадцять третій"},
        {8, 0, nullopt, "в", Language::uk, "вісім рівно"},
        {20, 1, nullopt, "з", Language::uk, "двадцятої нуль одна"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SpokenText::time(c.hour, c.minutes, c.meridiem, c.before, c.language), c.spoken)
            << c.hour << ":" << c.minutes << " " << rawValue(c.language);
}

TEST(SpokenText, DayYearAndEnglishOrdinals) {
    struct DayCase {
        int day;
        bool genitive;
        std::string_view ru, uk;
    };
    const DayCase days[] = {
        {1, false, "первое", "перше"},
        {3, true, "третьего", "третього"},
        {3, false, "третье", "третє"},
        {20, true, "двадцатого", "двадцятого"},
        {23, false, "двадцать третье", "двадцять третє"},
        {30, true, "тридцатого", "тридцятого"},
        {31, false, "тридцать первое", "тридцять перше"},
        {22, true, "двадцать второго", "двадцять другого"},
    };
    for (const DayCase& c : days) {
        EXPECT_EQ(SpokenText::dayOrdinal(c.day, Language::ru, c.genitive), c.ru) << c.day;
        EXPECT_EQ(SpokenText::dayOrdinal(c.day, Language::uk, c.genitive), c.uk) << c.day;
    }

    struct YearCase {
        int year;
        Language language;
        std::string_view word, spoken;
    };
    const YearCase years[] = {
        {2024, Language::ru, "год", "две тысячи двадцать четвёртый"},
        {2024, Language::uk, "року", "дві тисячі двадцять четвертого"},
        {2000, Language::ru, "году", "двухтысячном"},
        {2000, Language::uk, "рік", "двотисячний"},
        {1940, Language::ru, "год", "тысяча девятьсот сороковой"},
        {1900, Language::ru, "год", "тысяча девятисотый"},
        {1800, Language::uk, "році", "тисяча восьмисотому"},
        {2003, Language::ru, "году", "две тысячи третьем"},
        {2003, Language::uk, "році", "дві тисячі третьому"},
        {2003, Language::uk, "рік", "дві тисячі третій"},
        {1986, Language::ru, "года", "тысяча девятьсот восемьдесят шестого"},
        {2002, Language::ru, "год", "две тысячи второй"},
        {2011, Language::ru, "год", "две тысячи одиннадцатый"},
        {1990, Language::uk, "році", "тисяча дев’ятсот дев’яностому"},
        {2019, Language::uk, "рік", "дві тисячі дев’ятнадцятий"},
    };
    for (const YearCase& c : years)
        EXPECT_EQ(SpokenText::yearOrdinal(c.year, c.language, c.word), c.spoken) << c.year << " " << c.word;

    const std::pair<int, std::string_view> english[] = {
        {1, "first"}, {12, "twelfth"}, {20, "twentieth"}, {22, "twenty-second"}, {30, "thirtieth"}, {31, "thirty-first"}};
    for (const auto& [n, word] : english)
        EXPECT_EQ(SpokenText::englishOrdinal(n), word);
}

TEST(SpokenText, TablesOfMonthsUnitsAndStems) {
    EXPECT_EQ(SpokenText::months(Language::en)[0], "January");
    EXPECT_EQ(SpokenText::months(Language::fr)[7], "août");
    EXPECT_EQ(SpokenText::months(Language::ru)[4], "мая");
    EXPECT_EQ(SpokenText::months(Language::uk)[10], "листопада");

    const auto& units = SpokenText::units();
    ASSERT_EQ(units.size(), 24u);
    EXPECT_EQ(units[1].marks, (std::vector<std::string_view>{"°C", "℃", "°"}));
    EXPECT_EQ(units[3].marks.front(), "Go");
    EXPECT_FALSE(units[3].forms.contains(Language::en));
    EXPECT_EQ(units[9].forms.at(Language::fr), (std::vector<std::string_view>{"minute", "minutes"}));
    EXPECT_EQ(units[9].genderIn(Language::fr), kFem);
    EXPECT_EQ(units[9].genderIn(Language::en), kMasc);
    EXPECT_EQ(units[21].genderIn(Language::ru), kNeut);
    EXPECT_EQ(units[21].forms.at(Language::uk), (std::vector<std::string_view>{"євро", "євро", "євро", "євро"}));
    EXPECT_EQ(units[23].marks, (std::vector<std::string_view>{"₴", "грн"}));
    EXPECT_EQ(units[23].forms.at(Language::ru)[2], "гривен");
    std::size_t before = 0;
    for (const auto& unit : units) {
        before += unit.before ? 1 : 0;
        for (const auto& [language, forms] : unit.forms)
            EXPECT_EQ(forms.size(), language == Language::ru || language == Language::uk ? 4u : 2u)
                << unit.marks.front();
    }
    EXPECT_EQ(before, 4u);

    EXPECT_EQ(SpokenText::feminine(Language::ru).size(), 26u);
    EXPECT_EQ(SpokenText::feminine(Language::uk).size(), 23u);
    EXPECT_EQ(SpokenText::feminine(Language::fr).size(), 17u);
    EXPECT_TRUE(SpokenText::feminine(Language::en).empty());
    EXPECT_EQ(SpokenText::neuter(Language::ru).size(), 10u);
    EXPECT_EQ(SpokenText::neuter(Language::uk).size(), 6u);
    EXPECT_TRUE(SpokenText::neuter(Language::fr).empty());
    EXPECT_EQ(SpokenText::feminine(Language::ru).back(), "таблиц");
    EXPECT_EQ(SpokenText::neuter(Language::uk).back(), "сповіщен");
}

TEST(SpokenText, WordsFromManyThreadsAtOnceAgree) {
    std::vector<std::string> results(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < results.size(); ++i)
        threads.emplace_back([&results, i] {
            std::string text;
            for (int n = 0; n < 200; ++n)
                text += SpokenText::words(n * 37, i % 2 ? Language::fr : Language::en) +
                        SpokenText::words(n * 41, Language::ru, kFem, false, kIns);
            results[i] = text;
        });
    for (auto& thread : threads)
        thread.join();
    for (std::size_t i = 2; i < results.size(); ++i)
        EXPECT_EQ(results[i], results[i % 2]);
}

} // namespace
} // namespace pelmora
