// SPDX-License-Identifier: MIT
#include "voice/VoiceWords.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace pelmora {
namespace {

using namespace voicewords;

// The request's words as the parser hands them on: split at spaces.
Words wordsOf(const std::string& text) {
    Words words;
    std::string word;
    for (char c : text + " ") {
        if (c == ' ') {
            if (!word.empty())
                words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    return words;
}

TEST(VoiceWords, FillerSetsAndElisions) {
    EXPECT_TRUE(isParticle("please"));
    EXPECT_TRUE(isParticle("let's"));
    EXPECT_TRUE(isParticle("ага"));
    EXPECT_FALSE(isParticle("music"));
    EXPECT_TRUE(isPreposition("à"));
    EXPECT_TRUE(isPreposition("a"));
    EXPECT_TRUE(isPreposition("від"));
    EXPECT_FALSE(isPreposition("over"));
    EXPECT_EQ(strippedArticle("l'écran"), "écran");
    EXPECT_EQ(strippedArticle("qu'il"), "il");
    EXPECT_EQ(strippedArticle("lait"), "lait");
    EXPECT_EQ(strippedArticle("d'arrêter"), "arrêter");
    EXPECT_EQ(strippedArticle("l'"), "");
    EXPECT_TRUE(phrase(wordsOf("please stop listening now"), {"stop listening"}));
    EXPECT_FALSE(phrase(wordsOf("please stop listeningnow"), {"stop listening"}));
}

TEST(VoiceWords, EachWordTestInTheFourLanguages) {
    using Test = std::function<bool(std::string_view)>;
    struct Case {
        const char* test;
        Test pass;
        std::vector<std::string> yes, no;
    };
    const Case cases[] = {
        {"isStateWord", isStateWord, {"выключен", "включенный", "вимкнено", "paused", "отключенного"}, {"выключи", "pause", "включи"}},
        {"isMediaWord", isMediaWord, {"track", "песню", "music", "l'musique", "плейлист", "youtube", "радіо"}, {"tracking", "sound", "трактор"}},
        {"isQuestion", isQuestion, {"почему", "what's", "pourquoi", "расскажи", "поясни", "décris", "як"}, {"play", "открой", "quoi"}},
        {"isOffWord", isOffWord, {"выключи", "muted", "mute", "вимкни", "coupe", "без", "sans", "off"}, {"выключен", "unmute", "выключенный", "on"}},
        {"isPlayingWord", isPlayingWord, {"играет", "грає", "joue", "écoute", "playing"}, {"play", "играл"}},
        {"isHaltWord", isHaltWord, {"стоп", "останови", "зупини", "stop", "d'arrêter", "arrete"}, {"pause", "стой"}},
        {"isVolumeWord", isVolumeWord, {"громкость", "гучність", "volume", "звук", "sound", "son"}, {"sonata", "sons"}},
        {"isForeignSound", isForeignSound, {"панды", "notifications", "уведомлений", "клавіатури", "keyboard"}, {"music"}},
        {"isScreenWord", isScreenWord, {"экран", "екран", "l'écran", "display", "монитор"}, {"screw"}},
        {"isPutVerb", isPutVerb, {"поставь", "ставь", "поставте", "постави"}, {"l'поставь", "постав"}},
        {"isLoosePlayVerb", isLoosePlayVerb, {"поставь", "start", "mets", "давай", "запусти", "allume", "дай"}, {"play", "включенный"}},
        {"isIntroducer", isIntroducer, {"включи", "turn", "go", "переключи", "верни", "start"}, {"включен", "play"}},
        {"isResumeVerb", isResumeVerb, {"включи", "resume", "продолжи", "віднови", "грай", "reprends"}, {"включено", "stop"}},
        {"isSkipWord", isSkipWord, {"следующий", "наступна", "next", "skip", "suivant", "вперед", "forward"}, {"впереди", "forwarded"}},
        {"isSwitchWord", isSwitchWord, {"переключи", "switch", "change"}, {"switched", "changing"}},
        {"isAnotherWord", isAnotherWord, {"другую", "іншу", "another", "autre", "different"}, {"друг", "other"}},
        {"isExplicitPlay", isExplicitPlay, {"play", "играй", "грай", "joue", "поиграй", "reprends"}, {"played", "играет"}},
        {"isReproduceVerb", isReproduceVerb, {"воспроизведи", "поиграй", "зіграй", "відтвори"}, {"play"}},
        {"isPreviousWord", isPreviousWord, {"предыдущий", "попередній", "previous", "précédent", "назад", "back", "rewind"}, {"backs", "прошу"}},
        {"isSoftAdjective", isSoftAdjective, {"хорошую", "любимую", "новую", "nice", "favourite", "любую"}, {"bad"}},
        {"isGenericMusic", isGenericMusic, {"music", "songs", "трек", "треки", "музыку", "chanson"}, {"трекинг", "musical"}},
        {"isUnit", isUnit, {"минут", "хвилини", "minutes", "часа", "годину", "hours", "секунд", "seconds", "heures"}, {"l'heure", "день"}},
        {"isTimerVerb", isTimerVerb, {"поставь", "постав", "засеки", "засічи", "set", "mets"}, {"put"}},
        {"isLockWord", isLockWord, {"заблокируй", "залочь", "lock", "verrouille", "локни"}, {"block"}},
        {"isLockedState", isLockedState, {"заблокирован", "заблокований", "залочен", "locked", "verrouillé"}, {"lock"}},
        {"isBlockVerb", isBlockVerb, {"поставь", "сделай", "зроби", "включи", "увімкни"}, {"включенный", "lock"}},
        {"isComputerWord", isComputerWord, {"mac", "мак", "макбук", "компьютер", "комп'ютер", "ordinateur", "ноутбук", "комп", "компу"}, {"маки", "компот"}},
        {"isSleepVerb", isSleepVerb, {"потуши", "погаси", "sleep", "усыпи", "éteins"}, {"потушен", "погашена"}},
        {"isNegation", isNegation, {"не", "ні", "not", "don't", "dont", "ne", "pas"}, {"no", "нет"}},
    };
    for (const Case& c : cases) {
        for (const std::string& word : c.yes)
            EXPECT_TRUE(c.pass(word)) << c.test << ": " << word;
        for (const std::string& word : c.no)
            EXPECT_FALSE(c.pass(word)) << c.test << ": " << word;
    }
    EXPECT_TRUE(wantsPlay("включи", true));
    EXPECT_FALSE(wantsPlay("включи", false));
    EXPECT_TRUE(wantsPlay("play", false));
    EXPECT_FALSE(wantsPlay("включенный", true));
    EXPECT_TRUE(mentionsMedia(wordsOf("останови то что играет")));
    EXPECT_TRUE(mentionsMedia(wordsOf("pause what's playing")));
    EXPECT_FALSE(mentionsMedia(wordsOf("what's playingfield")));
}

TEST(VoiceWords, NumbersInDigitsAndWords) {
    struct Case {
        std::string text;
        std::optional<double> value;
    };
    const Case cases[] = {
        {"volume fifty", 50},
        {"twenty five", 25},
        {"five twenty", 5},
        {"сто двадцать", 100},
        {"двадцать пять", 25},
        {"двадцять п'ять", 25},
        {"vingt cinq", 25},
        {"twenty 5", 5},
        {"a song", std::nullopt},
        {"half", std::nullopt},
        {"50 percent", 50},
        {"громкость ноль", 0},
        {"", std::nullopt},
        {"inf", std::nullopt},
        {"nan", std::nullopt},
        {"0x10", std::nullopt},
        {"1e30", std::nullopt},
        {"٥", std::nullopt},
        {"set it to forty then 7", 40},
        {"12345678901234567890123", 12345678901234567890123.0},
        {std::string(400, '9'), std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(number(wordsOf(c.text)), c.value) << c.text;
    EXPECT_EQ(digitsValue("0010"), 10);
    EXPECT_EQ(digitsValue("+5"), std::nullopt);
    EXPECT_EQ(digitsValue(""), std::nullopt);
}

TEST(VoiceWords, VolumeLevelsAndTimerRange) {
    EXPECT_EQ(volumeLevel(100.5), 100);
    EXPECT_EQ(volumeLevel(49.5), 50);
    EXPECT_EQ(volumeLevel(-3), 0);
    EXPECT_EQ(volumeLevel(1e300), 100);
    EXPECT_EQ(volumeLevel(std::numeric_limits<double>::infinity()), std::nullopt);
    EXPECT_EQ(volumeLevel(std::nan("")), std::nullopt);
    EXPECT_FALSE(isTimerMinutes(0));
    EXPECT_FALSE(isTimerMinutes(1441));
    EXPECT_TRUE(isTimerMinutes(1440));
    EXPECT_TRUE(isTimerMinutes(1.0 / 60));
    EXPECT_FALSE(isTimerMinutes(std::numeric_limits<double>::infinity()));
}

TEST(VoiceWords, DurationsInMinutes) {
    struct Case {
        std::string text;
        std::optional<double> minutes;
    };
    const Case cases[] = {
        {"5 minutes", 5},
        {"1 hour 30 minutes", 90},
        {"an hour", 60},
        {"двадцать пять минут", 25},
        {"10 seconds", 1.0 / 6},
        {"timer for minutes", 1},
        {"1 5 hours", 60},
        {"half an hour", 30},
        {"пол часа", 30},
        {"на полчаса", 30},
        {"півгодини", 30},
        {"demi heure", 30},
        {"полтора часа", 90},
        {"hour and a half", 90},
        {"полторы минуты", 1.5},
        {"minute et demie", 1.5},
        {"5", std::nullopt},
        {"minutes", 1},
        {"30 seconds", 0.5},
        {"1 second", 1.0 / 60},
        {"0 seconds", 1.0 / 60},
        {"хвилин десять", 10},
        {"трохи хвилин", 1},
        {"une heure", 60},
        {"deux heures", 120},
        {"таймер на 3 часа", 180},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto got = duration(wordsOf(c.text));
        ASSERT_EQ(got.has_value(), c.minutes.has_value()) << c.text;
        if (got) {
            EXPECT_DOUBLE_EQ(*got, *c.minutes) << c.text;
        }
    }
    EXPECT_EQ(unitMultiplier("часов"), 60);
    EXPECT_EQ(unitMultiplier("сек"), 1.0 / 60);
    EXPECT_EQ(unitMultiplier("minutes"), 1);
    // Huge spoken values stay in floating point and never wrap.
    const auto huge = duration(wordsOf(std::string(300, '9') + " hours"));
    ASSERT_TRUE(huge);
    EXPECT_FALSE(isTimerMinutes(*huge));
}

TEST(VoiceWords, TimeAndDateQuestions) {
    struct Case {
        std::string text;
        bool time, date;
    };
    const Case cases[] = {
        {"time", true, false},
        {"время", true, false},
        {"сколько времени", true, false},
        {"what time is it", true, false},
        {"который час", true, false},
        {"котра година", true, false},
        {"quelle heure est il", true, false},
        {"скажи время", true, false},
        {"is it time", false, false},
        {"set a timer for a time", false, false},
        {"час", false, false},
        {"date", false, true},
        {"какое сегодня число", false, true},
        {"what day is it", false, true},
        {"what day", false, true},
        {"day", false, false},
        {"which date", false, true},
        {"яке сьогодні число", false, true},
        {"quel jour sommes nous", false, false},
        {"quel jour aujourd hui", false, true},
        {"what is today", false, true},
        {"today is the day", false, false},
        {"", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(asksTime(wordsOf(c.text)), c.time) << c.text;
        EXPECT_EQ(asksDate(wordsOf(c.text)), c.date) << c.text;
    }
}

TEST(VoiceWords, PlacesOfTheSuite) {
    struct Case {
        std::string text;
        std::optional<std::string> action;
    };
    const Case cases[] = {
        {"settings", "settings.open"},
        {"настройки", "settings.open"},
        {"налаштування", "settings.open"},
        {"réglages", "settings.open"},
        {"system settings", std::nullopt},
        {"системные настройки", std::nullopt},
        {"буфер обмена", "clipboard.open"},
        {"presse papiers", "clipboard.open"},
        {"agent shelf", "shelf.open"},
        {"полку", "shelf.open"},
        {"зеркало", "camera.mirror"},
        {"caméra", "camera.mirror"},
        {"агентов", "island.agents"},
        {"избранное", "quick.panel"},
        {"favoris", "quick.panel"},
        {"safari", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pelmoraPlace(wordsOf(c.text)), c.action) << c.text;
}

} // namespace
} // namespace pelmora
