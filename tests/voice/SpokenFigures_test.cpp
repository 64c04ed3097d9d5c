// SPDX-License-Identifier: MIT
#include "voice/SpokenText.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace pelmora::figures_test {
namespace {

constexpr Language en = Language::en, ru = Language::ru, uk = Language::uk, fr = Language::fr;

struct FigureCase {
    Language language;
    std::string_view text;
    std::string_view spoken;
};

using Pass = std::string (*)(std::string_view, Language);

void expectPass(Pass pass, const std::vector<FigureCase>& cases) {
    for (const FigureCase& c : cases)
        EXPECT_EQ(pass(c.text, c.language), c.spoken) << rawValue(c.language) << ": " << c.text;
}

TEST(SpokenFigures, Dates) {
    expectPass(&SpokenText::dates, {
        {en, "March 5, March 5th, 5 March, 5th of March", "March fifth, March fifth, the fifth of March, the fifth of March"},
        {en, "21st of December, December 22nd, 3rd May", "the twenty-first of December, December twenty-second, the third of May"},
        {en, "march 5, March 32, 0 May, May 00, Mayday 5", "march 5, March 32, 0 May, May 00, Mayday 5"},
        {fr, "1er janvier et 1 Janvier et 2 janvier", "premier janvier et premier Janvier et 2 janvier"},
        {fr, "11 mai, 1erjuin, 1 maison", "11 mai, 1erjuin, 1 maison"},
        {ru, "с 5 мая, 5 мая, 32 мая, 5 маяка", "с пятого мая, пятое мая, 32 мая, 5 маяка"},
        {ru, "До 1 Января, в 1999 г., 2024 года, 1800г.", "До первого Января, в тысяча девятьсот девяносто девятом году, две тысячи двадцать четвёртого года, тысяча восьмисотом году"},
        {ru, "с 5 мая 2024 г., 1 мая 1900 года, в 1900 г.", "с пятого мая две тысячи двадцать четвёртого года, первое мая тысяча девятисотого года, в тысяча девятисотом году"},
        {ru, "в 2024 годах, 1799 году, 2100 год", "в 2024 годах, 1799 году, 2100 год"},
        {uk, "з 5 травня, 5 травня, у 2024 р.", "з п’ятого травня, п’яте травня, у дві тисячі двадцять четвертому році"},
        {uk, "з 5 травня 2024 р., у 1800 р.", "з п’ятого травня дві тисячі двадцять четвертого року, у тисяча восьмисотому році"},
        {uk, "31 грудня 2025 року, від 2 січня, у 2000 році", "тридцять перше грудня дві тисячі двадцять п’ятого року, від другого січня, у двотисячному році"},
    });
}

TEST(SpokenFigures, Versions) {
    expectPass(&SpokenText::versions, {
        {en, "14.2.1 and 1.2.3.4 not 1.2.3.4.5, 1.2 or 1.2.3,4", "fourteen dot two dot one and one dot two dot three dot four not 1.2.3.4.5, 1.2 or 1.2.3,4"},
        {ru, "версия 14.2.1", "версия четырнадцать точка два точка один"},
        {uk, "версія 2.0.10", "версія два крапка нуль крапка десять"},
        {fr, "version 3.0.1.", "version trois point zéro point un."},
        // A piece too long to say is copied as the numbers pass copies it, never read as zero.
        {en, "9999999999.1.2", "9999999999 dot one dot two"},
        {en, "v1.2.3 and build1.0.2", "v one dot two dot three and build one dot zero dot two"},
        {ru, "v2.0.1", "v два точка ноль точка один"},
    });
}

TEST(SpokenFigures, NumbersGroupsAndFractions) {
    expectPass(&SpokenText::numbers, {
        {en, "1,234,567 and 1,2345 and 12,5", "one million two hundred thirty-four thousand five hundred sixty-seven and one,two thousand three hundred forty-five and twelve,five"},
        {en, "3.05 and 3.141 and 3.14 and 2.5", "three point zero five and three point one four one and three point fourteen and two and a half"},
        {ru, "1\u00a0234\u00a0567 и 1,234,567", "миллион двести тридцать четыре тысячи пятьсот шестьдесят семь и один и два три четыре,пятьсот шестьдесят семь"},
        {ru, "3.05 и 3,14 и 0,5 и 1,5 часа", "три и ноль пять и три и четырнадцать и ноль с половиной и один с половиной часа"},
        {uk, "12\u202f345 і 3,05 і 3.14", "дванадцять тисяч триста сорок п’ять і три і нуль п’ять і три і чотирнадцять"},
        {fr, "1 234 567 et 3,05 et 3.14", "un million deux cent trente-quatre mille cinq cent soixante-sept et trois virgule zéro cinq et trois virgule quatorze"},
        {fr, "2,5 heures et 2,5 jours", "deux et demie heures et deux et demi jours"},
    });
}

TEST(SpokenFigures, NumbersOfMoreThanNineDigitsAreCopied) {
    expectPass(&SpokenText::numbers, {
        {en, "1,234,567,890 and 1234567890", "1234567890 and 1234567890"},
        {ru, "12 345 678 901 и 12345678901,5", "12345678901 и 12345678901,5"},
        {fr, "-1234567890", "-1234567890"},
        // The decimal separator stays as written: an English fraction never gets a comma.
        {en, "12345678901.5", "12345678901.5"},
        {en, "2.5x", "2.5x"},
    });
}

TEST(SpokenFigures, NumbersSignsAndGluedWords) {
    expectPass(&SpokenText::numbers, {
        {en, "-5 and 3-5 and +5 and (-5) and COVID-19", "minus five and three-five and plus five and (minus five) and COVID-nineteen"},
        {en, "5x and -5x and A4 and mp3 and 3D", "5x and -5x and A4 and mp3 and 3D"},
        {uk, "-5, (−5), +5, 3-5", "мінус п’ять, (мінус п’ять), плюс п’ять, три-п’ять"},
        {ru, "−2 и +3", "минус два и плюс три"},
        {fr, "-5 et +5", "moins cinq et plus cinq"},
        {en, "½ and ² and ٣", "½ and ² and ٣"},
    });
}

TEST(SpokenFigures, NumbersWithUnits) {
    expectPass(&SpokenText::numbers, {
        {en, "$5 and 5$ and -$5 and 30°F and 30°C", "five dollars and five dollars and - five dollars and thirty°F and thirty degrees"},
        {en, "1 min, 2 sec, 1 km, 0 %, 21 €, £3, 1 £, 1.5 GB", "one minute, two seconds, one kilometer, zero percent, twenty-one euros, three pounds, one pound, one and a half gigabytes"},
        {ru, "2,5 % и 1 % и 3 % и 11 % и 25 %", "два с половиной процента и один процент и три процента и одиннадцать процентов и двадцать пять процентов"},
        {ru, "5км, 5 минут, 2 млн, 1,5 тыс., 3,14 %", "пять километров, пять минут, два миллиона, одна с половиной тысячи, три и четырнадцать процента"},
        {ru, "около 5 %, до 1 %", "около пяти процентов, до одного процента"},
        {uk, "5$, ₴5, 5 грн, 21 грн, 5 хв, 2,5 хв", "п’ять доларів, п’ять гривень, п’ять гривень, двадцять одна гривня, п’ять хвилин, дві з половиною хвилини"},
        {uk, "1 тис. і 3 млрд і 2 ГБ і 22 кг", "одна тисяча і три мільярди і два гігабайти і двадцять два кілограми"},
        {fr, "1 min, 2 sec, 0 %, 1,5 min, £3, 21 €, 1 Go", "une minute, deux secondes, zéro pour cent, une et demie minutes, trois livres, vingt-et-un euros, un gigaoctet"},
        {fr, "5 мин", "cinq мин"},
    });
}

TEST(SpokenFigures, NumbersTakeGenderAndCaseFromTheirNeighbours) {
    expectPass(&SpokenText::numbers, {
        {ru, "около 5 минут, 1 минуту, 21 минуту", "около пяти минут, одну минуту, двадцать одну минуту"},
        {ru, "1 минута, 2 окна, 1 окно, 1 песню, около 21 песни", "одна минута, два окна, одно окно, одну песню, около двадцати одной песни"},
        {ru, "в 5 часах, по 5 рублям, с 5 задачами", "в пяти часах, по пяти рублям, с пятью задачами"},
        {uk, "1 хвилину, 21 хвилину, 2 вікна, від 3 хвилин", "одну хвилину, двадцять одну хвилину, два вікна, від трьох хвилин"},
        {fr, "1 page, 21 minutes, 1 jour", "une page, vingt-et-une minutes, un jour"},
        {en, "1 page", "one page"},
    });
}

TEST(SpokenFigures, PlusWordAndGender) {
    EXPECT_EQ(SpokenText::plusWord(en), "plus");
    EXPECT_EQ(SpokenText::plusWord(fr), "plus");
    EXPECT_EQ(SpokenText::plusWord(ru), "плюс");
    EXPECT_EQ(SpokenText::plusWord(uk), "плюс");
    using G = SpokenText::Gender;
    const struct {
        std::string_view word;
        Language language;
        G gender;
    } cases[] = {
        {"минут", ru, G::feminine},     {"минуту", ru, G::feminine}, {"окна", ru, G::neuter},
        {"сообщений", ru, G::neuter},   {"дней", ru, G::masculine},  {"хвилин", uk, G::feminine},
        {"вікна", uk, G::neuter},       {"днів", uk, G::masculine},  {"minutes", fr, G::feminine},
        {"jours", fr, G::masculine},    {"minutes", en, G::masculine}, {"", ru, G::masculine},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SpokenText::gender(c.word, c.language), c.gender) << c.word;
}

} // namespace
} // namespace pelmora::figures_test
