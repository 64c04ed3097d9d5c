// SPDX-License-Identifier: MIT
#include "voice/VoicePhrases.h"

#include "../spine/CurrentLanguage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <string_view>

namespace pelmora {
namespace {

struct ExpectedVoicePhrase {
    std::string_view name;
    const Phrase& phrase;
    std::array<std::string_view, 4> texts; // en, ru, uk, fr
};

// Every member with its four texts as the assistant says and shows them.
const ExpectedVoicePhrase kExpectedVoicePhrases[] = {
        {"listening", VoicePhrases::listening, {"Listening", "Слушаю", "Слухаю", "J’écoute"}},
        {"sayWhat", VoicePhrases::sayWhat, {"Say what to do", "Скажите, что сделать", "Скажіть, що зробити", "Dites ce qu’il faut faire"}},
        {"yes", VoicePhrases::yes, {"Yes?", "Да?", "Так?", "Oui ?"}},
        {"hello", VoicePhrases::hello, {"I’m here. What shall I do?", "Я здесь. Что сделать?", "Я тут. Що зробити?", "Je suis là. Que dois-je faire ?"}},
        {"okay", VoicePhrases::okay, {"Okay.", "Хорошо.", "Добре.", "D’accord."}},
        {"done", VoicePhrases::done, {"Done.", "Готово.", "Готово.", "C’est fait."}},
        {"welcome", VoicePhrases::welcome, {"Any time.", "Всегда пожалуйста.", "Завжди радий.", "Avec plaisir."}},
        {"goingQuiet", VoicePhrases::goingQuiet, {"I’ll stop listening. Turn me back on in Features.", "Перестаю слушать. Включить снова можно в «Функциях».", "Більше не слухаю. Увімкнути знову можна у «Функціях».", "J’arrête d’écouter. Réactivez-moi dans Fonctions."}},
        {"paused", VoicePhrases::paused, {"Paused.", "Пауза.", "Пауза.", "En pause."}},
        {"playing", VoicePhrases::playing, {"Playing.", "Включаю.", "Вмикаю.", "Lecture."}},
        {"nothingPlaying", VoicePhrases::nothingPlaying, {"Nothing is playing.", "Сейчас ничего не играет.", "Зараз нічого не грає.", "Rien n’est en lecture."}},
        {"nextTrack", VoicePhrases::nextTrack, {"Next one.", "Следующий трек.", "Наступний трек.", "Morceau suivant."}},
        {"previousTrack", VoicePhrases::previousTrack, {"The one before.", "Предыдущий трек.", "Попередній трек.", "Morceau précédent."}},
        {"volume", VoicePhrases::volume, {"Volume %@%.", "Громкость %@%.", "Гучність %@%.", "Volume à %@ %."}},
        {"muted", VoicePhrases::muted, {"Sound off.", "Звук выключен.", "Звук вимкнено.", "Son coupé."}},
        {"unmuted", VoicePhrases::unmuted, {"Sound on.", "Звук включён.", "Звук увімкнено.", "Son rétabli."}},
        {"noOutput", VoicePhrases::noOutput, {"I can’t find a speaker to change.", "Не нашёл, где менять звук.", "Не знайшов, де змінити звук.", "Je ne trouve pas de sortie audio."}},
        {"now", VoicePhrases::now, {"It’s %@.", "Сейчас %@.", "Зараз %@.", "Il est %@."}},
        {"today", VoicePhrases::today, {"Today is %@.", "Сегодня %@.", "Сьогодні %@.", "Nous sommes %@."}},
        {"locking", VoicePhrases::locking, {"Locking.", "Блокирую.", "Блокую.", "Je verrouille."}},
        {"displayOff", VoicePhrases::displayOff, {"Display off.", "Гашу экран.", "Вимикаю екран.", "J’éteins l’écran."}},
        {"screenshot", VoicePhrases::screenshot, {"Taking a screenshot.", "Делаю снимок экрана.", "Роблю знімок екрана.", "Je fais une capture."}},
        {"opening", VoicePhrases::opening, {"Opening.", "Открываю.", "Відкриваю.", "J’ouvre."}},
        {"openingApp", VoicePhrases::openingApp, {"Opening %@.", "Открываю %@.", "Відкриваю %@.", "J’ouvre %@."}},
        {"assistantOff", VoicePhrases::assistantOff, {"That’s for the assistant, and it’s off right now.", "Это для ассистента, а он сейчас выключен.", "Це для асистента, а він зараз вимкнений.", "C’est pour l’assistant, et il est désactivé."}},
        {"busy", VoicePhrases::busy, {"Still on the last one. A moment.", "Ещё занят прошлым. Секунду.", "Ще зайнятий попереднім. Секунду.", "Je suis encore sur la précédente. Un instant."}},
        {"sample", VoicePhrases::sample, {"I’m listening. Say my name and what to do.", "Я слушаю. Назовите меня и скажите, что сделать.", "Я слухаю. Назвіть мене й скажіть, що зробити.", "J’écoute. Dites mon nom et ce qu’il faut faire."}},
        {"language", VoicePhrases::language, {"Language I listen in", "Язык, который слушать", "Мова, яку слухати", "Langue écoutée"}},
        {"automatic", VoicePhrases::automatic, {"Auto", "Авто", "Авто", "Auto"}},
        {"sound", VoicePhrases::sound, {"Pace", "Темп", "Темп", "Débit"}},
        {"bestVoice", VoicePhrases::bestVoice, {"The best voice there is", "Лучший из голосов", "Найкращий із голосів", "La meilleure voix"}},
        {"bestVoiceNamed", VoicePhrases::bestVoiceNamed, {"Best: %@", "Лучший: %@", "Найкращий: %@", "Meilleure : %@"}},
        {"ownVoices", VoicePhrases::ownVoices, {"PELMORA’s voices", "Голоса PELMORA", "Голоси PELMORA", "Voix de PELMORA"}},
        {"macVoices", VoicePhrases::macVoices, {"Voices of this computer", "Голоса этого компьютера", "Голоси цього компʼютера", "Voix de cet ordinateur"}},
        {"male", VoicePhrases::male, {"Male %@", "Мужской %@", "Чоловічий %@", "Masculine %@"}},
        {"female", VoicePhrases::female, {"Female %@", "Женский %@", "Жіночий %@", "Féminine %@"}},
        {"listen", VoicePhrases::listen, {"Listen", "Послушать", "Послухати", "Écouter"}},
        {"openVoices", VoicePhrases::openVoices, {"Get voices…", "Скачать голоса…", "Завантажити голоси…", "Obtenir des voix…"}},
        {"privacy", VoicePhrases::privacy, {"PELMORA listens through this computer’s microphone while this is on. What you say is recognized on this computer and never leaves it; nothing is kept.", "PELMORA слушает через микрофон этого компьютера, пока это включено. Речь распознаётся на этом компьютере и никуда не уходит; ничего не сохраняется.", "PELMORA слухає через мікрофон цього компʼютера, поки це ввімкнено. Мовлення розпізнається на цьому компʼютері і нікуди не йде; нічого не зберігається.", "PELMORA écoute avec le micro de cet ordinateur tant que c’est activé. Ce que vous dites est reconnu sur cet ordinateur et n’en sort jamais ; rien n’est gardé."}},
        {"license", VoicePhrases::license, {"PELMORA’s voice is Supertonic 3 by Supertone, under the OpenRAIL-M licence: by using it you agree not to use it to break the law, deceive, impersonate anyone, harass or harm people, or give medical advice.", "Голос PELMORA — модель Supertonic 3 от Supertone по лицензии OpenRAIL-M: пользуясь им, вы соглашаетесь не применять его, чтобы нарушать закон, обманывать, выдавать себя за других, оскорблять людей или вредить им, давать медицинские советы.", "Голос PELMORA — модель Supertonic 3 від Supertone за ліцензією OpenRAIL-M: користуючись ним, ви погоджуєтеся не застосовувати його, щоб порушувати закон, обманювати, видавати себе за інших, ображати людей чи шкодити їм, давати медичні поради.", "La voix de PELMORA est Supertonic 3 de Supertone, sous licence OpenRAIL-M : en l’utilisant, vous acceptez de ne pas vous en servir pour enfreindre la loi, tromper, usurper l’identité de quelqu’un, harceler ou nuire, ni donner d’avis médical."}},
        {"readLicense", VoicePhrases::readLicense, {"Read the licence", "Прочитать лицензию", "Прочитати ліцензію", "Lire la licence"}},
        {"ownVoice", VoicePhrases::ownVoice, {"PELMORA’s voice", "Голос PELMORA", "Голос PELMORA", "La voix de PELMORA"}},
        {"ownVoiceComes", VoicePhrases::ownVoiceComes, {"A natural voice that speaks on this computer. It downloads by itself once Voice is on, %@ once.", "Живой голос, который говорит прямо на этом компьютере. Скачается сам, когда включите голос, — %@ один раз.", "Живий голос, що говорить просто на цьому компʼютері. Завантажиться сам, коли ввімкнете голос, — %@ один раз.", "Une voix naturelle qui parle sur cet ordinateur. Elle se télécharge d’elle-même une fois la Voix activée, %@ une fois."}},
        {"ownVoiceDownloading", VoicePhrases::ownVoiceDownloading, {"Downloading… %@", "Скачивается… %@", "Завантажується… %@", "Téléchargement… %@"}},
        {"ownVoicePreparing", VoicePhrases::ownVoicePreparing, {"Getting the voice ready…", "Готовлю голос…", "Готую голос…", "Préparation de la voix…"}},
        {"ownVoiceReady", VoicePhrases::ownVoiceReady, {"Here. It speaks on this computer, and new versions come with PELMORA’s updates.", "Готов. Говорит на этом компьютере, а новые версии приходят с обновлениями PELMORA.", "Готовий. Говорить на цьому компʼютері, а нові версії приходять з оновленнями PELMORA.", "Prête. Elle parle sur cet ordinateur, et ses nouvelles versions arrivent avec les mises à jour de PELMORA."}},
        {"download", VoicePhrases::download, {"Download", "Скачать", "Завантажити", "Télécharger"}},
        {"stop", VoicePhrases::stop, {"Stop", "Стоп", "Стоп", "Arrêter"}},
        {"failed", VoicePhrases::failed, {"Listening stopped", "Прослушивание остановилось", "Прослуховування зупинилося", "L’écoute s’est arrêtée"}},
        {"needsMicrophone", VoicePhrases::needsMicrophone, {"Microphone is off for PELMORA", "Микрофон для PELMORA выключен", "Мікрофон для PELMORA вимкнено", "Le micro est désactivé pour PELMORA"}},
        {"needsMicrophoneWhy", VoicePhrases::needsMicrophoneWhy, {"Turn PELMORA on in Privacy & Security → Microphone.", "Включите PELMORA в «Конфиденциальность и безопасность» → «Микрофон».", "Увімкніть PELMORA у «Приватність і безпека» → «Мікрофон».", "Activez PELMORA dans Confidentialité et sécurité → Micro."}},
        {"needsSpeech", VoicePhrases::needsSpeech, {"Speech recognition is off for PELMORA", "Распознавание речи для PELMORA выключено", "Розпізнавання мовлення для PELMORA вимкнено", "La reconnaissance vocale est désactivée pour PELMORA"}},
        {"needsSpeechWhy", VoicePhrases::needsSpeechWhy, {"Turn PELMORA on in Privacy & Security → Speech Recognition.", "Включите PELMORA в «Конфиденциальность и безопасность» → «Распознавание речи».", "Увімкніть PELMORA у «Приватність і безпека» → «Розпізнавання мовлення».", "Activez PELMORA dans Confidentialité et sécurité → Reconnaissance vocale."}},
        {"needsLanguage", VoicePhrases::needsLanguage, {"This computer can’t recognize the language offline", "Этот компьютер не распознаёт язык без интернета", "Цей компʼютер не розпізнає мову без інтернету", "Cet ordinateur ne reconnaît pas la langue hors ligne"}},
        {"needsLanguageWhy", VoicePhrases::needsLanguageWhy, {"Install the offline speech model for the language, or choose another one above.", "Установите офлайн-модель речи для этого языка или выберите другой выше.", "Встановіть офлайн-модель мовлення для цієї мови або виберіть іншу вище.", "Installez le modèle vocal hors ligne de la langue, ou choisissez-en une autre ci-dessus."}},
        {"dictationOff", VoicePhrases::dictationOff, {"Speech is recognized only while an offline speech model is installed. Install one for your language.", "Речь распознаётся, только когда установлена офлайн-модель речи. Установите её для своего языка.", "Мовлення розпізнається, лише коли встановлено офлайн-модель мовлення. Встановіть її для своєї мови.", "La parole n’est reconnue que si un modèle vocal hors ligne est installé. Installez-en un pour votre langue."}},
        {"noMicrophone", VoicePhrases::noMicrophone, {"No microphone to listen with", "Нет микрофона, чтобы слушать", "Немає мікрофона, щоб слухати", "Pas de micro pour écouter"}},
        {"noMicrophoneWhy", VoicePhrases::noMicrophoneWhy, {"PELMORA won’t hold the microphone of Bluetooth headphones open: they would switch to call quality for as long as it listens. Connect a wired or USB microphone.", "PELMORA не держит открытым микрофон Bluetooth-наушников: они бы переключились в качество звонка, пока он слушает. Подключите проводной или USB-микрофон.", "PELMORA не тримає відкритим мікрофон Bluetooth-навушників: вони б перемкнулися в якість дзвінка, поки він слухає. Під’єднайте дротовий або USB-мікрофон.", "PELMORA ne garde pas ouvert le micro d’écouteurs Bluetooth : ils passeraient en qualité d’appel tant qu’il écoute. Branchez un micro filaire ou USB."}},
        {"tryAgain", VoicePhrases::tryAgain, {"Try again", "Повторить", "Повторити", "Réessayer"}},
        {"openSettings", VoicePhrases::openSettings, {"Open Settings", "Открыть Настройки", "Відкрити Параметри", "Ouvrir Réglages"}},
};

TEST(VoicePhrases, EveryMemberHasItsFourTextsExactly) {
    EXPECT_EQ(std::size(kExpectedVoicePhrases), 60u);
    std::set<std::string_view> names;
    for (const auto& expected : kExpectedVoicePhrases) {
        EXPECT_TRUE(names.insert(expected.name).second) << expected.name;
        for (std::size_t i = 0; i < kAllLanguages.size(); ++i)
            EXPECT_EQ(expected.phrase.text(kAllLanguages[i]), expected.texts[i])
                << expected.name << " in " << rawValue(kAllLanguages[i]);
    }
}

bool voiceTestHasCyrillic(std::string_view text) {
    // Cyrillic letters are U+0400…U+04FF: lead bytes 0xD0…0xD3.
    for (unsigned char c : text)
        if (c >= 0xD0 && c <= 0xD3)
            return true;
    return false;
}

TEST(VoicePhrases, NoMemberFallsBackToEnglishOrToItsName) {
    // The one French word the assistant shares with English.
    const std::set<std::pair<std::string_view, Language>> sameAsEnglish = {{"automatic", Language::fr}};
    for (const auto& expected : kExpectedVoicePhrases) {
        const Phrase& phrase = expected.phrase;
        for (Language language : kAllLanguages) {
            const std::string_view text = phrase.text(language);
            EXPECT_FALSE(text.empty()) << expected.name;
            EXPECT_NE(text, expected.name) << expected.name << " in " << rawValue(language);
            if (language == Language::en)
                continue;
            if (!sameAsEnglish.contains({expected.name, language})) {
                EXPECT_NE(text, phrase.en()) << expected.name << " in " << rawValue(language);
            }
            if (language != Language::fr) {
                EXPECT_TRUE(voiceTestHasCyrillic(text)) << expected.name << " in " << rawValue(language);
            }
        }
    }
}

TEST(VoicePhrases, TypographyIsTheProjectsOwn) {
    for (const auto& expected : kExpectedVoicePhrases) {
        for (Language language : kAllLanguages) {
            const std::string_view text = expected.phrase.text(language);
            EXPECT_EQ(text.find('\''), std::string_view::npos) << expected.name;
            EXPECT_EQ(text.find("..."), std::string_view::npos) << expected.name;
            EXPECT_EQ(text.find("\u00A0"), std::string_view::npos) << expected.name; // no-break space
            EXPECT_EQ(text.find("\u202F"), std::string_view::npos) << expected.name; // narrow no-break space
            EXPECT_EQ(text.find('"'), std::string_view::npos) << expected.name;
        }
    }
    EXPECT_EQ(VoicePhrases::hello.en(), "I\u2019m here. What shall I do?");
    EXPECT_EQ(VoicePhrases::openVoices.fr(), "Obtenir des voix\u2026");
    EXPECT_EQ(VoicePhrases::yes.fr(), "Oui ?");
}

TEST(VoicePhrases, FillReplacesEveryPlaceholderAndNothingElse) {
    struct Case {
        std::string_view text, value, filled;
    };
    const Case cases[] = {
        {VoicePhrases::volume.en(), "40", "Volume 40%."},
        {VoicePhrases::volume.fr(), "40", "Volume à 40 %."},
        {VoicePhrases::volume.ru(), "40", "Громкость 40%."},
        {VoicePhrases::openingApp.en(), "%@", "Opening %@."},
        {VoicePhrases::openingApp.en(), "%d %s %", "Opening %d %s %."},
        {VoicePhrases::bestVoiceNamed.fr(), "%@%@", "Meilleure : %@%@"},
        {"%@ and %@, then %@", "x", "x and x, then x"},
        {"%@%@", "", ""},
        {"no placeholder %d %", "v", "no placeholder %d %"},
        {"", "v", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VoicePhrases::fill(c.text, c.value), c.filled) << c.text << " / " << c.value;
}

TEST(VoicePhrases, TimerComposesSecondsMinutesAndHours) {
    struct Case {
        double minutes;
        Language language;
        std::string_view reply;
    };
    const Case cases[] = {
        {5, Language::en, "Timer for 5 minutes."},
        {1, Language::ru, "Таймер на 1 минуту."},
        {2, Language::uk, "Таймер на 2 хвилини."},
        {0.25, Language::fr, "Minuteur de 15 secondes."},
        {0, Language::en, "Timer for 1 second."},
        {0.008, Language::en, "Timer for 1 second."},  // 0.48 s
        {-3, Language::en, "Timer for 1 second."},
        {1.0 / 60, Language::en, "Timer for 1 second."},
        {0.5 / 60, Language::en, "Timer for 1 second."}, // half a second rounds up
        {2.5 / 60, Language::en, "Timer for 3 seconds."},
        {1.5, Language::en, "Timer for 1 minute 30 seconds."},
        {90, Language::en, "Timer for 1 hour 30 minutes."},
        {90, Language::fr, "Minuteur de 1 heure 30 minutes."},
        {90, Language::ru, "Таймер на 1 час 30 минут."},
        {90, Language::uk, "Таймер на 1 годину 30 хвилин."},
        {120, Language::en, "Timer for 2 hours."},
        {3661.0 / 60, Language::en, "Timer for 61 minutes 1 second."},
        {3661.0 / 60, Language::ru, "Таймер на 61 минуту 1 секунду."},
        {59.0 / 60, Language::uk, "Таймер на 59 секунд."},
        {60, Language::en, "Timer for 1 hour."},
        {1, Language::en, "Timer for 1 minute."},
        {1, Language::fr, "Minuteur de 1 minute."},
        {22.0 / 60, Language::ru, "Таймер на 22 секунды."},
        {21.0 / 60, Language::uk, "Таймер на 21 секунду."},
        {1500, Language::ru, "Таймер на 25 часов."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VoicePhrases::timer(c.minutes, c.language), c.reply) << c.minutes << " " << rawValue(c.language);
}

TEST(VoicePhrases, TimerCountsTakeTheirRussianAndUkrainianForms) {
    struct Case {
        int count;
        std::string_view ruMinutes, ruHours, ukHours;
    };
    const Case cases[] = {
        {1, "минуту", "час", "годину"},     {2, "минуты", "часа", "години"},   {3, "минуты", "часа", "години"},
        {4, "минуты", "часа", "години"},    {5, "минут", "часов", "годин"},    {11, "минут", "часов", "годин"},
        {12, "минут", "часов", "годин"},    {14, "минут", "часов", "годин"},   {20, "минут", "часов", "годин"},
        {21, "минуту", "час", "годину"},    {22, "минуты", "часа", "години"},  {25, "минут", "часов", "годин"},
        {101, "минуту", "час", "годину"},   {111, "минут", "часов", "годин"},  {112, "минут", "часов", "годин"},
        {122, "минуты", "часа", "години"},
    };
    for (const Case& c : cases) {
        const std::string n = std::to_string(c.count);
        if (c.count < 60) {
            EXPECT_EQ(VoicePhrases::timer(c.count, Language::ru), "Таймер на " + n + " " + std::string(c.ruMinutes) + ".");
        }
        // A whole number of hours reads as hours.
        EXPECT_EQ(VoicePhrases::timer(c.count * 60.0, Language::ru), "Таймер на " + n + " " + std::string(c.ruHours) + ".");
        EXPECT_EQ(VoicePhrases::timer(c.count * 60.0, Language::uk), "Таймер на " + n + " " + std::string(c.ukHours) + ".");
        // Minutes with seconds stay minutes, above an hour too.
        EXPECT_EQ(VoicePhrases::timer(c.count + 1.0 / 60, Language::ru),
                  "Таймер на " + n + " " + std::string(c.ruMinutes) + " 1 секунду.");
    }
}

TEST(VoicePhrases, TimerReadsLengthsItCannotConvertWithoutOverflow) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    EXPECT_EQ(VoicePhrases::timer(nan, Language::en), "Timer for 1 second.");
    EXPECT_EQ(VoicePhrases::timer(infinity, Language::en), "Timer for 1 second.");
    EXPECT_EQ(VoicePhrases::timer(-infinity, Language::fr), "Minuteur de 1 seconde.");
    EXPECT_EQ(VoicePhrases::timer(std::numeric_limits<double>::lowest(), Language::ru), "Таймер на 1 секунду.");
    // Lengths past what 64-bit seconds hold stop at the largest count that converts exactly.
    for (double huge : {1e300, std::numeric_limits<double>::max(), 1.6e17, 9.3e18 / 60}) {
        const std::string reply = VoicePhrases::timer(huge, Language::en);
        EXPECT_TRUE(reply.starts_with("Timer for ")) << huge;
        EXPECT_EQ(reply, VoicePhrases::timer(1e300, Language::en)) << huge;
    }
    // 9223372036854774784 s: 153722867280912913 min 4 s.
    EXPECT_EQ(VoicePhrases::timer(1e300, Language::en), "Timer for 153722867280912913 minutes 4 seconds.");
    // Just below the clamp a length still reads as given.
    EXPECT_EQ(VoicePhrases::timer(1e15, Language::en), "Timer for 16666666666666 hours 40 minutes.");
}

TEST(VoicePhrases, MoreVoicesNamesTheListeningLanguagesVoicesInTheAppsLanguage) {
    {
        test::CurrentLanguage app(Language::en);
        EXPECT_TRUE(VoicePhrases::moreVoices(Language::uk).starts_with("Better voices, like Lada, are free: "));
        EXPECT_EQ(VoicePhrases::moreVoices(Language::en),
                  "Better voices, like Amy, Lessac or Ryan, are free: install a Piper voice for speech-dispatcher and "
                  "choose it with “spd-conf”. Take the highest quality offered.");
    }
    {
        test::CurrentLanguage app(Language::ru);
        EXPECT_EQ(VoicePhrases::moreVoices(Language::fr),
                  "Голоса получше, например Siwis, бесплатны: установите голос Piper для speech-dispatcher и выберите "
                  "его командой «spd-conf». Берите самое высокое качество.");
    }
    {
        test::CurrentLanguage app(Language::uk);
        EXPECT_TRUE(VoicePhrases::moreVoices(Language::ru).starts_with("Кращі голоси, як-от Irina, безплатні: "));
    }
    {
        test::CurrentLanguage app(Language::fr);
        EXPECT_EQ(VoicePhrases::moreVoices(Language::ru),
                  "De meilleures voix, comme Irina, sont gratuites : installez une voix Piper pour speech-dispatcher et "
                  "choisissez-la avec « spd-conf ». Prenez la meilleure qualité proposée.");
    }
}

} // namespace
} // namespace pelmora
