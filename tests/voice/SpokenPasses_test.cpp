// SPDX-License-Identifier: MIT
#include "voice/SpokenText.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace pelmora::passes_test {
namespace {

constexpr Language en = Language::en, ru = Language::ru, uk = Language::uk, fr = Language::fr;

struct PrepareCase {
    Language language;
    std::string_view text;
    std::string_view spoken;
};

void expectPrepared(const std::vector<PrepareCase>& cases) {
    for (const PrepareCase& c : cases)
        EXPECT_EQ(SpokenText::prepare(c.text, c.language), c.spoken)
            << rawValue(c.language) << ": " << c.text;
}

TEST(SpokenPasses, LinksAreReadAsTheirHost) {
    expectPrepared({
        {en, "See https://www.shop.test/path?q=1#top now", "See shop dot test now"},
        {ru, "Ссылка https://www.apple.test/x.", "Ссылка Эпл точка test"},
        {uk, "Дивись http://docs.example.test/a", "Дивись docs крапка example крапка test"},
        {fr, "Voir https://www.shop.test.", "Voir shop point test"},
        {en, "HTTPS://shop.test stays", "HTTPS://shop.test stays"},
        {en, "and ftp://files.test stays", "and ftp://files.test stays"},
        {en, "odd https://a..b.test.", "odd a dot b dot test"},
    });
}

TEST(SpokenPasses, ALinkNeverSpeaksItsUserInfoOrPort) {
    expectPrepared({
        {en, "Go to https://user:secret@host.example:8080/a.", "Go to host dot example"},
        {ru, "https://me@www.site.test:443", "site точка test"},
        {fr, "https://host.test:8443/x", "host point test"},
    });
}

TEST(SpokenPasses, AbbreviationsAreWrittenOut) {
    expectPrepared({
        {ru, "и т.д. Потом", "и так далее. Потом"},
        {ru, "т.е. это", "то есть это"},
        {ru, "книги, журналы и т. п.", "книги, журналы и тому подобное."},
        {ru, "напр. кот, в т.ч. кошки и др.", "например кот, в том числе кошки и другие."},
        {uk, "у т.ч. зокр. все, т.д.", "у тому числі зокрема все, так далі."},
        {uk, "напр. так, т.п. Далі", "наприклад так, таке інше. Далі"},
        {en, "E.g. this, e. g. that, e.g. yes", "E.g. this, for example that, for example yes"},
        {en, "cats vs. dogs vs mice, etc. approx. i.e. this i.e.", "cats versus dogs versus mice, et cetera approximately that is this that is."},
        {en, "canvs. stays", "canvs. stays"},
        {en, "pets.vs. cats", "pets.versus cats"},
        {fr, "c.-à-d. ceci, p. ex. cela, env. trois", "c’est-à-dire ceci, par exemple cela, environ trois"},
        {fr, "des chats etc. Puis", "des chats et cetera. Puis"},
    });
}

TEST(SpokenPasses, NamesGetANativeReading) {
    expectPrepared({
        {ru, "ok и OK, iphone и MACBOOK, MacBook Pro", "ok и окей, айфон и макбук, макбук про"},
        {ru, "Открой YouTube Music в Google Chrome", "Открой Ютуб Мьюзик в Гугл Хром"},
        {ru, "PELMORA Mobile и PELMORA", "Пелмо́ра Мобайл и Пелмо́ра"},
        {ru, "Wi-Fi, e-mail, macOS, Mac", "вай-фай, имейл, мак О-Эс, Мак"},
        {ru, "AppleScript и MacBooks остаются", "AppleScript и MacBooks остаются"},
        {uk, "Спотіфай? Spotify на Mac і macOS", "Спотіфай? Спотіфай на Мак і мак О-Ес"},
        {uk, "Apple Music і Apple TV, Siri", "Епл М’юзік і Епл Ті-Ві, Сірі"},
        {uk, "Visual Studio Code чи VS Code", "Віжуал Студіо Код чи Ві-Ес Код"},
        {en, "PELMORA on macOS with Ostrel", "Pell-moh-rah on mac O S with Osstrel"},
        {en, "Spotify and iPhone stay", "Spotify and iPhone stay"},
        {fr, "PELMORA sur macOS", "Pelmorra sur mac O S"},
    });
}

TEST(SpokenPasses, ClockTimes) {
    expectPrepared({
        {en, "12:00 and 5:30 p.m.", "twelve o’clock and five thirty PM."},
        {en, "at 7:05 am, 5:30pm, 5:30 P.M. and 5:30 pmx", "at seven oh five AM, five thirty PM, five thirty PM. and five thirty pmx"},
        {ru, "в 7:05, в 12:00", "в семь ноль пять, в двенадцать ровно"},
        {ru, "до 7:30", "до семи тридцати"},
        {uk, "о 07:05", "о сьомій нуль п’ять"},
        {uk, "о 12:30, до 5:00", "о дванадцятій тридцять, до п’ятої"},
        {fr, "à 14h30 et 9:05 et 8 h 15", "à quatorze heures trente et neuf heures cinq et huit heures quinze"},
        // Not times: left to the numbers pass.
        {en, "25:10 and 7:60", "twenty-five:ten and seven:sixty"},
        {ru, "в 25:10", "в двадцать пять:десять"},
        {fr, "1:2:30", "un:deux:trente"},
    });
}

TEST(SpokenPasses, CapitalsAreSpelledInRussianAndUkrainian) {
    expectPrepared({
        {ru, "USB и XIV и ABCDEF", "ю-эс-би и XIV и ABCDEF"},
        {ru, "XV век, PC, CV, LCD, IV", "XV век, пи-си, CV, эл-си-ди, IV"},
        {ru, "порт USB3 и xUSB", "порт USB3 и xUSB"},
        {uk, "USB і XIV, QR", "ю-ес-бі і XIV, к’ю-ар"},
        {en, "USB and XIV", "USB and XIV"},
        {fr, "USB et XIV", "USB et XIV"},
    });
}

TEST(SpokenPasses, SymbolsBecomeWords) {
    expectPrepared({
        {ru, "a + b = c и ~5 минут и a+b", "a плюс b равно c и примерно пять минут и a+b"},
        {ru, "Том & Джерри, №7", "Том и Джерри, номер семь"},
        {uk, "a + b = c, ≈ 5 хв, № 2", "a плюс b дорівнює c, приблизно п’ять хвилин, номер два"},
        {en, "x=1, a+b, 1 + 2 = 3, ≈ 7, ~ abc, a & b", "x=one, a+b, one plus two equals three, about seven, about abc, a and b"},
        {fr, "№ 3 & № 4, 2 + 2 = 4, ~10", "numéro trois et numéro quatre, deux plus deux égale quatre, environ dix"},
        {en, "a~ !", "a~ !"},
        {en, "a~ b", "a about b"},
    });
}

TEST(SpokenPasses, WhiteSpaceIsTidied) {
    expectPrepared({
        {en, " \t\n\u00a0\u2003 ", ""},
        {en, "", ""},
        {ru, "  Раз\n\nдва\tтри\u00a0\u202fчетыре  ", "Раз два три четыре"},
        {fr, "Ligne un.\r\nLigne deux.", "Ligne un. Ligne deux."},
        {uk, "\u2028Рядок\u2029 другий\u0085\v", "Рядок другий"},
    });
}

TEST(SpokenPasses, OddTextIsSpokenAsWellAsItCanBe) {
    expectPrepared({
        {en, "Café ☕ costs 5 € 👍🏽 today", "Café ☕ costs five euros 👍🏽 today"},
        {en, "e\u0301 5\u0301 \U0001D7D3", "e\u0301 five\u0301 \U0001D7D3"},
        {ru, "Привет,мир 5км и iPhone5 и 1.5 GB 😀", "Привет,мир пять километров и iPhone5 и один с половиной гигабайта 😀"},
        {uk, "A4, 5x, COVID-19", "A4, 5x, сі-оу-ві-ай-ді-дев’ятнадцять"},
        {en, "A4, 5x, COVID-19, -$5, 30°F", "A4, 5x, COVID-nineteen, - five dollars, thirty°F"},
    });
}

TEST(SpokenPasses, TextThatIsNotUtf8IsNotSpoken) {
    for (Language language : kAllLanguages) {
        EXPECT_EQ(SpokenText::prepare("bad \xff byte 5", language), "");
        EXPECT_EQ(SpokenText::prepare("cut \xd0", language), "");
        EXPECT_EQ(SpokenText::prepare("surrogate \xed\xa0\x80", language), "");
        EXPECT_EQ(SpokenText::prepare("overlong \xc0\xaf", language), "");
    }
}

TEST(SpokenPasses, TheTenPassesRunInOrder) {
    // Each later pass sees what the earlier ones made: the link's host becomes a name, the
    // abbreviation's full stop survives the numbers pass, the version is not read as a number.
    expectPrepared({
        {ru, "См. https://www.apple.test в 7:05, т.е. с 5 мая 2024 г. версия 14.2.1 на 2,5 % USB & ok.",
         "См. Эпл точка test в семь ноль пять, то есть с пятого мая две тысячи двадцать четвёртого года версия "
         "четырнадцать точка два точка один на два с половиной процента ю-эс-би и ok."},
        {en, "On March 5th at 5:30 p.m. e.g. v1.2.3 costs $1,234.5 & more",
         "On March fifth at five thirty PM. for example v one dot two dot three costs one thousand two hundred thirty-four and a half "
         "dollars and more"},
        {fr, "Le 1er janvier à 9h05, p. ex. 2,5 % + 3", "Le premier janvier à neuf heures cinq, par exemple deux et demi pour cent plus trois"},
    });
}

TEST(SpokenPasses, ALongReplyIsPreparedWhole) {
    // Every pass must reach the end of a long text: nothing is dropped for running long.
    const std::string tail = " e.g. т.е. https://x.test 7:05 с 5 мая 2024 г. 1.2.3 5 % USB a + b iPhone";
    for (const std::string& fill : {std::string(100 * 1024, 'a'), std::string(100 * 1024, ' '),
                                     std::string(50 * 1024, '.')}) {
        const std::string ruSpoken = SpokenText::prepare(fill + tail, ru);
        EXPECT_TRUE(ruSpoken.ends_with(
            "e.g. то есть x точка test семь ноль пять с пятого мая две тысячи двадцать четвёртого года один точка два "
            "точка три пять процентов ю-эс-би a плюс b айфон"));
        const std::string enSpoken = SpokenText::prepare(fill + tail, en);
        EXPECT_TRUE(enSpoken.ends_with("for example т.е. x dot test seven oh five с five мая two thousand twenty-four "
                                       "г. one dot two dot three five percent USB a plus b iPhone"));
    }
    std::string many;
    while (many.size() < 100 * 1024)
        many += "в 7:05 USB 5 % ";
    const std::string spoken = SpokenText::prepare(many, ru);
    EXPECT_EQ(spoken.find_first_of("0123456789"), std::string::npos);
    EXPECT_EQ(spoken.find("USB"), std::string::npos);
}

TEST(SpokenPasses, ManyThreadsPrepareAtOnce) {
    const std::vector<PrepareCase> cases = {
        {uk, "Discord о 07:05, з 5 травня 2024 р., 21 хвилину, USB + 2,5 %", ""},
        {ru, "Notion в 9:15, до 3 июня, 1 минуту, NASA = 1.2.3", ""},
        {en, "Figma at 9:15 on June 3rd, 1 GB, -5 & 3.05", ""},
        {fr, "Notion à 9h15, le 1er juin, 21 pages, 3,141 €", ""},
    };
    std::vector<std::vector<std::string>> results(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < results.size(); ++i)
        threads.emplace_back([&cases, &results, i] {
            for (int round = 0; round < 20; ++round)
                for (const PrepareCase& c : cases)
                    results[i].push_back(SpokenText::prepare(c.text, c.language));
        });
    for (auto& thread : threads)
        thread.join();
    std::vector<std::string> alone;
    for (int round = 0; round < 20; ++round)
        for (const PrepareCase& c : cases)
            alone.push_back(SpokenText::prepare(c.text, c.language));
    for (const auto& result : results)
        EXPECT_EQ(result, alone);
    EXPECT_EQ(alone[0], "Діскорд о сьомій нуль п’ять, з п’ятого травня дві тисячі двадцять четвертого року, двадцять "
                        "одну хвилину, ю-ес-бі плюс два з половиною відсотка");
}

} // namespace
} // namespace pelmora::passes_test
