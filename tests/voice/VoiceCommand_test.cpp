// SPDX-License-Identifier: MIT
#include "voice/VoiceCommand.h"
#include "voice/WakeWord.h"

#include <gtest/gtest.h>

#include <string>

namespace pelmora {
namespace {

using Kind = VoiceCommand::Kind;
using Music = VoiceCommand::Music;
using Volume = VoiceCommand::Volume;

VoiceCommand commandOf(Kind kind) { return VoiceCommand::of(kind); }
VoiceCommand musicOf(Music music) { return VoiceCommand::ofMusic(music); }
VoiceCommand volumeOf(Volume::Kind kind, int level = 0) { return VoiceCommand::ofVolume(Volume{kind, level}); }

struct ParseCase {
    std::string text;
    VoiceCommand command;
};

void expectParses(const std::vector<ParseCase>& cases) {
    for (const ParseCase& c : cases) {
        const VoiceCommand got = VoiceCommand::parse(c.text);
        EXPECT_EQ(got, c.command) << "\"" << c.text << "\" gave " << describe(got) << ", not " << describe(c.command);
    }
}

TEST(VoiceCommand, EnglishRequests) {
    expectParses({
        {"", commandOf(Kind::hello)},
        {"?!… 🎵", commandOf(Kind::hello)},
        {"what time is it", commandOf(Kind::time)},
        {"what's the date today", commandOf(Kind::date)},
        {"stop listening", commandOf(Kind::stopListening)},
        {"do not stop listening", VoiceCommand::assistant("do not stop listening")},
        {"turn off voice", commandOf(Kind::stopListening)},
        {"stop", commandOf(Kind::cancel)},
        {"never mind", commandOf(Kind::cancel)},
        {"stop the music", musicOf(Music::pause)},
        {"pause", musicOf(Music::pause)},
        {"pause the music", musicOf(Music::pause)},
        {"play", musicOf(Music::play)},
        {"play some music", musicOf(Music::play)},
        {"resume", musicOf(Music::play)},
        {"unpause", musicOf(Music::play)},
        {"next track", musicOf(Music::next)},
        {"skip", musicOf(Music::next)},
        {"another song", musicOf(Music::next)},
        {"previous song", musicOf(Music::previous)},
        {"go back", musicOf(Music::previous)},
        {"next to the window", VoiceCommand::assistant("next to the window")},
        {"volume 30", volumeOf(Volume::Kind::set, 30)},
        {"volume 150", volumeOf(Volume::Kind::set, 100)},
        {"set the volume to fifty", volumeOf(Volume::Kind::set, 50)},
        {"please set the sound level to about 30 now", VoiceCommand::assistant("please set the sound level to about 30 now")},
        {"volume max", volumeOf(Volume::Kind::set, 100)},
        {"volume to half", volumeOf(Volume::Kind::set, 50)},
        {"louder", volumeOf(Volume::Kind::up)},
        {"quieter", volumeOf(Volume::Kind::down)},
        {"louder no quieter", volumeOf(Volume::Kind::up)},
        {"turn it up", volumeOf(Volume::Kind::up)},
        {"turn the music down", volumeOf(Volume::Kind::down)},
        {"mute", volumeOf(Volume::Kind::mute)},
        {"mute the music", musicOf(Music::pause)},
        {"unmute", volumeOf(Volume::Kind::unmute)},
        {"sound on", volumeOf(Volume::Kind::unmute)},
        {"sound off", volumeOf(Volume::Kind::mute)},
        {"don't mute", VoiceCommand::assistant("don't mute")},
        {"timer 5", VoiceCommand::timer(5)},
        {"timer for 10 minutes", VoiceCommand::timer(10)},
        {"set a timer for an hour", VoiceCommand::timer(60)},
        {"set 30 seconds", VoiceCommand::timer(0.5)},
        {"timer 2000", VoiceCommand::assistant("timer 2000")},
        {"timer for 25 hours", VoiceCommand::assistant("timer for 25 hours")},
        {"timer", VoiceCommand::assistant("timer")},
        {"lock the screen", commandOf(Kind::lockScreen)},
        {"lock my computer", commandOf(Kind::lockScreen)},
        {"unlock the screen", VoiceCommand::assistant("unlock the screen")},
        {"turn off the display", commandOf(Kind::displayOff)},
        {"screen off", commandOf(Kind::displayOff)},
        {"take a screenshot", commandOf(Kind::screenshot)},
        {"capture the screen", commandOf(Kind::screenshot)},
        {"dark mode", commandOf(Kind::darkMode)},
        {"turn on dark mode", commandOf(Kind::darkMode)},
        {"open Safari", VoiceCommand::open("safari")},
        {"open visual studio code", VoiceCommand::open("visual studio code")},
        {"open the settings", VoiceCommand::place("settings.open")},
        {"show the clipboard", VoiceCommand::place("clipboard.open")},
        {"open system settings", VoiceCommand::open("system settings")},
        {"open the app that i used yesterday evening", VoiceCommand::open("used yesterday evening")},
        {"open the thing i used on monday evening", VoiceCommand::assistant("open the thing i used on monday evening")},
        {"turn on the radio", musicOf(Music::play)},
        {"turn on the camera mirror", VoiceCommand::place("camera.mirror")},
        {"what is the volume", VoiceCommand::assistant("what is the volume")},
        {"why is the sky blue", VoiceCommand::assistant("why is the sky blue")},
        {"good morning", commandOf(Kind::hello)},
        {"hello there", commandOf(Kind::hello)},
        {"thanks a lot", commandOf(Kind::thanks)},
        {"thank you very much indeed friend", VoiceCommand::assistant("thank you very much indeed friend")},
        {"  \n write me a poem \t ", VoiceCommand::assistant("write me a poem")},
    });
}

TEST(VoiceCommand, RussianRequests) {
    expectParses({
        {"который час", commandOf(Kind::time)},
        {"какое сегодня число", commandOf(Kind::date)},
        {"не слушай", commandOf(Kind::stopListening)},
        {"перестань слушать", commandOf(Kind::stopListening)},
        {"выключись", commandOf(Kind::stopListening)},
        {"отключи голосовое управление", commandOf(Kind::stopListening)},
        {"стоп", commandOf(Kind::cancel)},
        {"отмена", commandOf(Kind::cancel)},
        {"не надо", commandOf(Kind::cancel)},
        {"пауза", musicOf(Music::pause)},
        {"останови музыку", musicOf(Music::pause)},
        {"выключи музыку", musicOf(Music::pause)},
        {"включи музыку", musicOf(Music::play)},
        {"продолжи", musicOf(Music::play)},
        {"сними с паузы", musicOf(Music::play)},
        {"следующий трек", musicOf(Music::next)},
        {"включи другую песню", musicOf(Music::next)},
        {"предыдущий трек", musicOf(Music::previous)},
        {"громкость 40", volumeOf(Volume::Kind::set, 40)},
        {"громкость на максимум", volumeOf(Volume::Kind::set, 100)},
        {"сделай громкость на полную", volumeOf(Volume::Kind::set, 100)},
        {"громче", volumeOf(Volume::Kind::up)},
        {"сделай потише", volumeOf(Volume::Kind::down)},
        {"выключи звук", volumeOf(Volume::Kind::mute)},
        {"включи звук", volumeOf(Volume::Kind::unmute)},
        {"звук выключен", VoiceCommand::assistant("звук выключен")},
        {"не выключай звук", VoiceCommand::assistant("не выключай звук")},
        {"поставь таймер на пять минут", VoiceCommand::timer(5)},
        {"таймер на полчаса", VoiceCommand::timer(30)},
        {"таймер на полтора часа", VoiceCommand::timer(90)},
        {"засеки десять секунд", VoiceCommand::timer(10.0 / 60)},
        {"заблокируй экран", commandOf(Kind::lockScreen)},
        {"погаси экран", commandOf(Kind::displayOff)},
        {"сделай скриншот", commandOf(Kind::screenshot)},
        {"сделай снимок экрана", commandOf(Kind::screenshot)},
        {"включи тёмную тему", commandOf(Kind::darkMode)},
        {"открой телеграм", VoiceCommand::open("телеграм")},
        {"открой настройки", VoiceCommand::place("settings.open")},
        {"открой системные настройки", VoiceCommand::open("системные настройки")},
        {"покажи избранное", VoiceCommand::place("quick.panel")},
        {"почему небо голубое", VoiceCommand::assistant("почему небо голубое")},
        {"доброе утро", commandOf(Kind::hello)},
        {"привет", commandOf(Kind::hello)},
        {"спасибо большое", commandOf(Kind::thanks)},
        {"хватит играть", musicOf(Music::pause)},
        {"не играй музыку", musicOf(Music::pause)},
    });
}

TEST(VoiceCommand, UkrainianRequests) {
    expectParses({
        {"котра година", commandOf(Kind::time)},
        {"яке сьогодні число", commandOf(Kind::date)},
        {"не слухай", commandOf(Kind::stopListening)},
        {"годі слухати", commandOf(Kind::stopListening)},
        {"скасуй", commandOf(Kind::cancel)},
        {"не треба", commandOf(Kind::cancel)},
        {"зупини музику", musicOf(Music::pause)},
        {"увімкни музику", musicOf(Music::play)},
        {"наступна пісня", musicOf(Music::next)},
        {"попередній трек", musicOf(Music::previous)},
        {"гучність 20", volumeOf(Volume::Kind::set, 20)},
        {"гучніше", volumeOf(Volume::Kind::up)},
        {"тихіше", volumeOf(Volume::Kind::down)},
        {"вимкни звук", volumeOf(Volume::Kind::mute)},
        {"увімкни звук", volumeOf(Volume::Kind::unmute)},
        {"постав таймер на дві хвилини", VoiceCommand::timer(2)},
        {"таймер на півгодини", VoiceCommand::timer(30)},
        {"заблокуй екран", commandOf(Kind::lockScreen)},
        {"зроби скріншот", commandOf(Kind::screenshot)},
        {"увімкни темну тему", commandOf(Kind::darkMode)},
        {"відкрий телеграм", VoiceCommand::open("телеграм")},
        {"відкрий налаштування", VoiceCommand::place("settings.open")},
        {"відкрий системні налаштування", VoiceCommand::open("системні налаштування")},
        {"чому небо блакитне", VoiceCommand::assistant("чому небо блакитне")},
        {"добрий ранок", commandOf(Kind::hello)},
        {"дякую", commandOf(Kind::thanks)},
        {"п’ять хвилин таймер", VoiceCommand::timer(5)},
    });
}

TEST(VoiceCommand, FrenchRequests) {
    expectParses({
        {"quelle heure est il", commandOf(Kind::time)},
        {"quelle est la date", commandOf(Kind::date)},
        {"arrête d'écouter", commandOf(Kind::stopListening)},
        {"annule", commandOf(Kind::cancel)},
        {"laisse tomber", commandOf(Kind::cancel)},
        {"arrête la musique", musicOf(Music::pause)},
        {"mets de la musique", musicOf(Music::play)},
        {"morceau suivant", musicOf(Music::next)},
        {"morceau précédent", musicOf(Music::previous)},
        {"volume à 70", volumeOf(Volume::Kind::set, 70)},
        {"volume à fond", volumeOf(Volume::Kind::set, 100)},
        {"monte le son", volumeOf(Volume::Kind::up)},
        {"baisse le son", volumeOf(Volume::Kind::down)},
        {"moins fort", volumeOf(Volume::Kind::down)},
        {"coupe le son", volumeOf(Volume::Kind::mute)},
        {"minuteur", VoiceCommand::timer(1)},
        {"minuteur de 10 minutes", VoiceCommand::timer(10)},
        {"minuteur une heure", VoiceCommand::timer(60)},
        {"verrouille l'écran", commandOf(Kind::lockScreen)},
        {"éteins l'écran", commandOf(Kind::displayOff)},
        {"fais une capture", commandOf(Kind::screenshot)},
        {"mode sombre", commandOf(Kind::darkMode)},
        {"ouvre spotify", VoiceCommand::open("spotify")},
        {"ouvre les réglages", VoiceCommand::place("settings.open")},
        {"pourquoi le ciel est bleu", VoiceCommand::assistant("pourquoi le ciel est bleu")},
        {"bonjour", commandOf(Kind::hello)},
        {"merci beaucoup", commandOf(Kind::thanks)},
    });
}

TEST(VoiceCommand, OddInputNeverBreaksTheParse) {
    std::string plays, question = "tell me";
    for (int i = 0; i < 30; ++i)
        plays += "play ";
    for (int i = 0; i < 28; ++i)
        question += " why";
    expectParses({
        {plays, musicOf(Music::play)},
        {question, VoiceCommand::assistant(question)},
        {"volume " + std::string(25, '9'), volumeOf(Volume::Kind::set, 100)},
        {"volume " + std::string(400, '9'), VoiceCommand::assistant("volume " + std::string(400, '9'))},
        {"volume inf", VoiceCommand::assistant("volume inf")},
        {"volume nan", VoiceCommand::assistant("volume nan")},
        {"volume 0x10", VoiceCommand::assistant("volume 0x10")},
        {"volume 1e30", VoiceCommand::assistant("volume 1e30")},
        {"timer 1e3", VoiceCommand::assistant("timer 1e3")},
        {"timer " + std::string(22, '9'), VoiceCommand::assistant("timer " + std::string(22, '9'))},
        {"timer 1440", VoiceCommand::timer(1440)},
        {"timer 1441", VoiceCommand::assistant("timer 1441")},
        {"timer 0", VoiceCommand::assistant("timer 0")},
        {"’’ ьь ''", VoiceCommand::assistant("’’ ьь ''")},
        {"Выключи звук!", volumeOf(Volume::Kind::mute)},
        {"ещё", VoiceCommand::assistant("ещё")},
        {"пелмо\u0301ра", VoiceCommand::assistant("пелмо\u0301ра")},
        {"d’arrêter l’écran", VoiceCommand::assistant("d’arrêter l’écran")},
        {"mute 🔇", volumeOf(Volume::Kind::mute)},
        {"open хром", VoiceCommand::open("хром")},
    });
}

TEST(VoiceCommand, TranscriptsThroughTheWakeWordAndTheParser) {
    const auto accept = [](const std::string& rest) { return VoiceCommand::isCommand(rest); };
    struct Case {
        std::string transcript;
        std::optional<VoiceCommand> command;
    };
    const Case cases[] = {
        {"Pelmora, play music.", musicOf(Music::play)},
        {"Пелмора, включи музыку", musicOf(Music::play)},
        {"Пелмора, котра година?", commandOf(Kind::time)},
        {"hey pel mora, volume 30", volumeOf(Volume::Kind::set, 30)},
        {"Pelmorau, open Safari", VoiceCommand::open("safari")},
        {"Пелмора, поставь таймер на 5 минут", VoiceCommand::timer(5)},
        {"Pelmora, ouvre les réglages", VoiceCommand::place("settings.open")},
        {"thanks pelmora", commandOf(Kind::hello)},
        {"Pelmora, why is the sky blue?", VoiceCommand::assistant("why is the sky blue")},
        {"pellmoral what time is it", commandOf(Kind::time)},
        {"pellmoral why is the sky blue", std::nullopt},
        {"play music", std::nullopt},
        {"Pelmora’s timer", VoiceCommand::assistant("timer")},
    };
    for (const Case& c : cases) {
        const auto request = WakeWord::leadRequest(c.transcript, accept);
        ASSERT_EQ(request.has_value(), c.command.has_value()) << c.transcript;
        if (request) {
            const VoiceCommand got = VoiceCommand::parse(*request);
            EXPECT_EQ(got, *c.command) << c.transcript << " gave " << describe(got);
        }
    }
}

} // namespace
} // namespace pelmora
