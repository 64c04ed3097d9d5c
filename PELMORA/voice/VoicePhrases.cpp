// SPDX-License-Identifier: MIT
#include "voice/VoicePhrases.h"

#include <array>
#include <cmath>
#include <cstdint>

namespace pelmora {

const Phrase VoicePhrases::listening{"Listening",
    "Слушаю",
    "Слухаю",
    "J’écoute"};
const Phrase VoicePhrases::sayWhat{"Say what to do",
    "Скажите, что сделать",
    "Скажіть, що зробити",
    "Dites ce qu’il faut faire"};
const Phrase VoicePhrases::yes{"Yes?",
    "Да?",
    "Так?",
    "Oui ?"};
const Phrase VoicePhrases::hello{"I’m here. What shall I do?",
    "Я здесь. Что сделать?",
    "Я тут. Що зробити?",
    "Je suis là. Que dois-je faire ?"};
const Phrase VoicePhrases::okay{"Okay.",
    "Хорошо.",
    "Добре.",
    "D’accord."};
const Phrase VoicePhrases::done{"Done.",
    "Готово.",
    "Готово.",
    "C’est fait."};
const Phrase VoicePhrases::welcome{"Any time.",
    "Всегда пожалуйста.",
    "Завжди радий.",
    "Avec plaisir."};
const Phrase VoicePhrases::goingQuiet{"I’ll stop listening. Turn me back on in Features.",
    "Перестаю слушать. Включить снова можно в «Функциях».",
    "Більше не слухаю. Увімкнути знову можна у «Функціях».",
    "J’arrête d’écouter. Réactivez-moi dans Fonctions."};
const Phrase VoicePhrases::paused{"Paused.",
    "Пауза.",
    "Пауза.",
    "En pause."};
const Phrase VoicePhrases::playing{"Playing.",
    "Включаю.",
    "Вмикаю.",
    "Lecture."};
const Phrase VoicePhrases::nothingPlaying{"Nothing is playing.",
    "Сейчас ничего не играет.",
    "Зараз нічого не грає.",
    "Rien n’est en lecture."};
const Phrase VoicePhrases::nextTrack{"Next one.",
    "Следующий трек.",
    "Наступний трек.",
    "Morceau suivant."};
const Phrase VoicePhrases::previousTrack{"The one before.",
    "Предыдущий трек.",
    "Попередній трек.",
    "Morceau précédent."};
const Phrase VoicePhrases::volume{"Volume %@%.",
    "Громкость %@%.",
    "Гучність %@%.",
    "Volume à %@ %."};
const Phrase VoicePhrases::whichVolume{"What volume? Say “volume to” and a number.",
    "Какую громкость? Скажите «громкость на» и число.",
    "Яку гучність? Скажіть «гучність на» і число.",
    "Quel volume ? Dites « volume à » et un nombre."};
const Phrase VoicePhrases::muted{"Sound off.",
    "Звук выключен.",
    "Звук вимкнено.",
    "Son coupé."};
const Phrase VoicePhrases::unmuted{"Sound on.",
    "Звук включён.",
    "Звук увімкнено.",
    "Son rétabli."};
const Phrase VoicePhrases::noOutput{"I can’t find a speaker to change.",
    "Не нашёл, где менять звук.",
    "Не знайшов, де змінити звук.",
    "Je ne trouve pas de sortie audio."};
const Phrase VoicePhrases::now{"It’s %@.",
    "Сейчас %@.",
    "Зараз %@.",
    "Il est %@."};
const Phrase VoicePhrases::today{"Today is %@.",
    "Сегодня %@.",
    "Сьогодні %@.",
    "Nous sommes %@."};
const Phrase VoicePhrases::locking{"Locking.",
    "Блокирую.",
    "Блокую.",
    "Je verrouille."};
const Phrase VoicePhrases::displayOff{"Display off.",
    "Гашу экран.",
    "Вимикаю екран.",
    "J’éteins l’écran."};
const Phrase VoicePhrases::screenshot{"Taking a screenshot.",
    "Делаю снимок экрана.",
    "Роблю знімок екрана.",
    "Je fais une capture."};
const Phrase VoicePhrases::opening{"Opening.",
    "Открываю.",
    "Відкриваю.",
    "J’ouvre."};
const Phrase VoicePhrases::openingApp{"Opening %@.",
    "Открываю %@.",
    "Відкриваю %@.",
    "J’ouvre %@."};
const Phrase VoicePhrases::assistantOff{"That’s for the assistant, and it’s off right now.",
    "Это для ассистента, а он сейчас выключен.",
    "Це для асистента, а він зараз вимкнений.",
    "C’est pour l’assistant, et il est désactivé."};
const Phrase VoicePhrases::busy{"Still on the last one. A moment.",
    "Ещё занят прошлым. Секунду.",
    "Ще зайнятий попереднім. Секунду.",
    "Je suis encore sur la précédente. Un instant."};
const Phrase VoicePhrases::sample{"I’m listening. Say my name and what to do.",
    "Я слушаю. Назовите меня и скажите, что сделать.",
    "Я слухаю. Назвіть мене й скажіть, що зробити.",
    "J’écoute. Dites mon nom et ce qu’il faut faire."};
const Phrase VoicePhrases::language{"Language I listen in",
    "Язык, который слушать",
    "Мова, яку слухати",
    "Langue écoutée"};
const Phrase VoicePhrases::automatic{"Auto",
    "Авто",
    "Авто",
    "Auto"};
const Phrase VoicePhrases::sound{"Pace",
    "Темп",
    "Темп",
    "Débit"};
const Phrase VoicePhrases::bestVoice{"The best voice there is",
    "Лучший из голосов",
    "Найкращий із голосів",
    "La meilleure voix"};
const Phrase VoicePhrases::bestVoiceNamed{"Best: %@",
    "Лучший: %@",
    "Найкращий: %@",
    "Meilleure : %@"};
const Phrase VoicePhrases::ownVoices{"PELMORA’s voices",
    "Голоса PELMORA",
    "Голоси PELMORA",
    "Voix de PELMORA"};
const Phrase VoicePhrases::macVoices{"Voices of this computer",
    "Голоса этого компьютера",
    "Голоси цього компʼютера",
    "Voix de cet ordinateur"};
const Phrase VoicePhrases::male{"Male %@",
    "Мужской %@",
    "Чоловічий %@",
    "Masculine %@"};
const Phrase VoicePhrases::female{"Female %@",
    "Женский %@",
    "Жіночий %@",
    "Féminine %@"};
const Phrase VoicePhrases::listen{"Listen",
    "Послушать",
    "Послухати",
    "Écouter"};
const Phrase VoicePhrases::openVoices{"Get voices…",
    "Скачать голоса…",
    "Завантажити голоси…",
    "Obtenir des voix…"};
const Phrase VoicePhrases::privacy{"PELMORA listens through this computer’s microphone while this is on. What you say is recognized on this computer and never leaves it; nothing is kept.",
    "PELMORA слушает через микрофон этого компьютера, пока это включено. Речь распознаётся на этом компьютере и никуда не уходит; ничего не сохраняется.",
    "PELMORA слухає через мікрофон цього компʼютера, поки це ввімкнено. Мовлення розпізнається на цьому компʼютері і нікуди не йде; нічого не зберігається.",
    "PELMORA écoute avec le micro de cet ordinateur tant que c’est activé. Ce que vous dites est reconnu sur cet ordinateur et n’en sort jamais ; rien n’est gardé."};
const Phrase VoicePhrases::license{"PELMORA’s voice is Supertonic 3 by Supertone, under the OpenRAIL-M licence: by using it you agree not to use it to break the law, deceive, impersonate anyone, harass or harm people, or give medical advice.",
    "Голос PELMORA — модель Supertonic 3 от Supertone по лицензии OpenRAIL-M: пользуясь им, вы соглашаетесь не применять его, чтобы нарушать закон, обманывать, выдавать себя за других, оскорблять людей или вредить им, давать медицинские советы.",
    "Голос PELMORA — модель Supertonic 3 від Supertone за ліцензією OpenRAIL-M: користуючись ним, ви погоджуєтеся не застосовувати його, щоб порушувати закон, обманювати, видавати себе за інших, ображати людей чи шкодити їм, давати медичні поради.",
    "La voix de PELMORA est Supertonic 3 de Supertone, sous licence OpenRAIL-M : en l’utilisant, vous acceptez de ne pas vous en servir pour enfreindre la loi, tromper, usurper l’identité de quelqu’un, harceler ou nuire, ni donner d’avis médical."};
const Phrase VoicePhrases::readLicense{"Read the licence",
    "Прочитать лицензию",
    "Прочитати ліцензію",
    "Lire la licence"};
const Phrase VoicePhrases::ownVoice{"PELMORA’s voice",
    "Голос PELMORA",
    "Голос PELMORA",
    "La voix de PELMORA"};
const Phrase VoicePhrases::ownVoiceComes{"A natural voice that speaks on this computer. It downloads by itself once Voice is on, %@ once.",
    "Живой голос, который говорит прямо на этом компьютере. Скачается сам, когда включите голос, — %@ один раз.",
    "Живий голос, що говорить просто на цьому компʼютері. Завантажиться сам, коли ввімкнете голос, — %@ один раз.",
    "Une voix naturelle qui parle sur cet ordinateur. Elle se télécharge d’elle-même une fois la Voix activée, %@ une fois."};
const Phrase VoicePhrases::ownVoiceUnavailable{"PELMORA’s own neural voice is not available on Linux: no model runner on this computer runs its models. The voices of this computer speak instead.",
    "Собственный нейронный голос PELMORA недоступен в Linux: на этом компьютере нет среды, которая запускает его модели. Вместо него говорят голоса этого компьютера.",
    "Власний нейронний голос PELMORA недоступний у Linux: на цьому компʼютері немає середовища, що запускає його моделі. Замість нього говорять голоси цього компʼютера.",
    "La voix neuronale de PELMORA n’est pas disponible sous Linux : aucun moteur de cet ordinateur n’exécute ses modèles. Les voix de cet ordinateur parlent à la place."};
const Phrase VoicePhrases::ownVoiceDownloading{"Downloading… %@",
    "Скачивается… %@",
    "Завантажується… %@",
    "Téléchargement… %@"};
const Phrase VoicePhrases::ownVoicePreparing{"Getting the voice ready…",
    "Готовлю голос…",
    "Готую голос…",
    "Préparation de la voix…"};
const Phrase VoicePhrases::ownVoiceReady{"Here. It speaks on this computer, and new versions come with PELMORA’s updates.",
    "Готов. Говорит на этом компьютере, а новые версии приходят с обновлениями PELMORA.",
    "Готовий. Говорить на цьому компʼютері, а нові версії приходять з оновленнями PELMORA.",
    "Prête. Elle parle sur cet ordinateur, et ses nouvelles versions arrivent avec les mises à jour de PELMORA."};
const Phrase VoicePhrases::download{"Download",
    "Скачать",
    "Завантажити",
    "Télécharger"};
const Phrase VoicePhrases::stop{"Stop",
    "Стоп",
    "Стоп",
    "Arrêter"};
const Phrase VoicePhrases::failed{"Listening stopped",
    "Прослушивание остановилось",
    "Прослуховування зупинилося",
    "L’écoute s’est arrêtée"};
const Phrase VoicePhrases::needsMicrophone{"Microphone is off for PELMORA",
    "Микрофон для PELMORA выключен",
    "Мікрофон для PELMORA вимкнено",
    "Le micro est désactivé pour PELMORA"};
const Phrase VoicePhrases::needsMicrophoneWhy{"Turn PELMORA on in Privacy & Security → Microphone.",
    "Включите PELMORA в «Конфиденциальность и безопасность» → «Микрофон».",
    "Увімкніть PELMORA у «Приватність і безпека» → «Мікрофон».",
    "Activez PELMORA dans Confidentialité et sécurité → Micro."};
const Phrase VoicePhrases::needsSpeech{"Speech recognition is off for PELMORA",
    "Распознавание речи для PELMORA выключено",
    "Розпізнавання мовлення для PELMORA вимкнено",
    "La reconnaissance vocale est désactivée pour PELMORA"};
const Phrase VoicePhrases::needsSpeechWhy{"Turn PELMORA on in Privacy & Security → Speech Recognition.",
    "Включите PELMORA в «Конфиденциальность и безопасность» → «Распознавание речи».",
    "Увімкніть PELMORA у «Приватність і безпека» → «Розпізнавання мовлення».",
    "Activez PELMORA dans Confidentialité et sécurité → Reconnaissance vocale."};
const Phrase VoicePhrases::needsLanguage{"This computer can’t recognize the language offline",
    "Этот компьютер не распознаёт язык без интернета",
    "Цей компʼютер не розпізнає мову без інтернету",
    "Cet ordinateur ne reconnaît pas la langue hors ligne"};
const Phrase VoicePhrases::needsLanguageWhy{"Install the offline speech model for the language, or choose another one above.",
    "Установите офлайн-модель речи для этого языка или выберите другой выше.",
    "Встановіть офлайн-модель мовлення для цієї мови або виберіть іншу вище.",
    "Installez le modèle vocal hors ligne de la langue, ou choisissez-en une autre ci-dessus."};
const Phrase VoicePhrases::dictationOff{"Speech is recognized only while an offline speech model is installed. Install one for your language.",
    "Речь распознаётся, только когда установлена офлайн-модель речи. Установите её для своего языка.",
    "Мовлення розпізнається, лише коли встановлено офлайн-модель мовлення. Встановіть її для своєї мови.",
    "La parole n’est reconnue que si un modèle vocal hors ligne est installé. Installez-en un pour votre langue."};
const Phrase VoicePhrases::noMicrophone{"No microphone to listen with",
    "Нет микрофона, чтобы слушать",
    "Немає мікрофона, щоб слухати",
    "Pas de micro pour écouter"};
const Phrase VoicePhrases::noMicrophoneWhy{"PELMORA won’t hold the microphone of Bluetooth headphones open: they would switch to call quality for as long as it listens. Connect a wired or USB microphone.",
    "PELMORA не держит открытым микрофон Bluetooth-наушников: они бы переключились в качество звонка, пока он слушает. Подключите проводной или USB-микрофон.",
    "PELMORA не тримає відкритим мікрофон Bluetooth-навушників: вони б перемкнулися в якість дзвінка, поки він слухає. Під’єднайте дротовий або USB-мікрофон.",
    "PELMORA ne garde pas ouvert le micro d’écouteurs Bluetooth : ils passeraient en qualité d’appel tant qu’il écoute. Branchez un micro filaire ou USB."};
const Phrase VoicePhrases::tryAgain{"Try again",
    "Повторить",
    "Повторити",
    "Réessayer"};
const Phrase VoicePhrases::openSettings{"Open Settings",
    "Открыть Настройки",
    "Відкрити Параметри",
    "Ouvrir Réglages"};

namespace {

enum class VoiceTimeUnit { seconds, minutes, hours };

// The count in plain digits and its unit word; Russian and Ukrainian in the accusative, as they
// follow "на".
std::string voiceCountUnit(std::int64_t count, VoiceTimeUnit unit, Language language) {
    struct Words {
        std::string_view enOne, enOther, frOne, frOther;
        std::array<std::string_view, 3> ru, uk; // one, few, many
    };
    static constexpr std::array<Words, 3> table = {{
        {"second", "seconds", "seconde", "secondes", {"секунду", "секунды", "секунд"}, {"секунду", "секунди", "секунд"}},
        {"minute", "minutes", "minute", "minutes", {"минуту", "минуты", "минут"}, {"хвилину", "хвилини", "хвилин"}},
        {"hour", "hours", "heure", "heures", {"час", "часа", "часов"}, {"годину", "години", "годин"}},
    }};
    const Words& words = table[static_cast<std::size_t>(unit)];
    std::string_view word;
    switch (language) {
    case Language::en:
        word = count == 1 ? words.enOne : words.enOther;
        break;
    case Language::fr:
        word = count == 1 ? words.frOne : words.frOther;
        break;
    case Language::ru:
    case Language::uk: {
        const std::int64_t last = count % 10, lastTwo = count % 100;
        const std::size_t form = last == 1 && lastTwo != 11                                     ? 0
                                 : last >= 2 && last <= 4 && !(lastTwo >= 12 && lastTwo <= 14) ? 1
                                                                                               : 2;
        word = (language == Language::ru ? words.ru : words.uk)[form];
        break;
    }
    }
    return std::to_string(count) + " " + std::string(word);
}

// The length in whole seconds, halves away from zero. The clamp happens in floating point so
// that no conversion of NaN, an infinity or a huge length is ever made; a length that cannot be
// read reads as the shortest reply.
std::int64_t voiceTimerSeconds(double minutes) {
    if (!std::isfinite(minutes))
        return 0;
    // A finite length can still overflow to an infinity here; it then stops at the largest.
    const double seconds = std::round(minutes * 60.0);
    if (seconds < 1.0)
        return 0;
    // The largest double below 2^63: every value up to it converts exactly.
    constexpr double largest = 9223372036854774784.0;
    return seconds >= largest ? static_cast<std::int64_t>(largest) : static_cast<std::int64_t>(seconds);
}

} // namespace

std::string VoicePhrases::fill(std::string_view text, std::string_view value) {
    constexpr std::string_view placeholder = "%@";
    std::string out;
    std::size_t from = 0;
    for (std::size_t at = text.find(placeholder); at != std::string_view::npos;
         at = text.find(placeholder, from)) {
        out.append(text.substr(from, at - from));
        out.append(value);
        from = at + placeholder.size();
    }
    out.append(text.substr(from));
    return out;
}

std::string VoicePhrases::timer(double minutes, Language spokenIn) {
    static constexpr Phrase reply{"Timer for %@.", "Таймер на %@.", "Таймер на %@.", "Minuteur de %@."};
    const std::int64_t seconds = voiceTimerSeconds(minutes);
    std::string duration;
    if (seconds < 1) {
        duration = voiceCountUnit(1, VoiceTimeUnit::seconds, spokenIn);
    } else if (seconds < 60) {
        duration = voiceCountUnit(seconds, VoiceTimeUnit::seconds, spokenIn);
    } else if (seconds % 60 != 0) {
        // Minutes and seconds even past an hour: never hours, minutes and seconds at once.
        duration = voiceCountUnit(seconds / 60, VoiceTimeUnit::minutes, spokenIn) + " " +
                   voiceCountUnit(seconds % 60, VoiceTimeUnit::seconds, spokenIn);
    } else if (seconds < 3600) {
        duration = voiceCountUnit(seconds / 60, VoiceTimeUnit::minutes, spokenIn);
    } else if (seconds / 60 % 60 != 0) {
        duration = voiceCountUnit(seconds / 3600, VoiceTimeUnit::hours, spokenIn) + " " +
                   voiceCountUnit(seconds / 60 % 60, VoiceTimeUnit::minutes, spokenIn);
    } else {
        duration = voiceCountUnit(seconds / 3600, VoiceTimeUnit::hours, spokenIn);
    }
    return fill(reply.text(spokenIn), duration);
}

std::string VoicePhrases::moreVoices(Language listeningIn) {
    static constexpr Phrase hint{
        "Better voices, like %@, are free: install a Piper voice for speech-dispatcher and choose it with “spd-conf”. Take the highest quality offered.",
        "Голоса получше, например %@, бесплатны: установите голос Piper для speech-dispatcher и выберите его командой «spd-conf». Берите самое высокое качество.",
        "Кращі голоси, як-от %@, безплатні: установіть голос Piper для speech-dispatcher і виберіть його командою «spd-conf». Беріть найвищу якість.",
        "De meilleures voix, comme %@, sont gratuites : installez une voix Piper pour speech-dispatcher et choisissez-la avec « spd-conf ». Prenez la meilleure qualité proposée."};
    // Voices of the listening language, named as their packages name them.
    static constexpr Phrase names{"Amy, Lessac or Ryan", "Irina", "Lada", "Siwis"};
    return fill(hint.text(), names.text(listeningIn));
}

} // namespace pelmora
