// SPDX-License-Identifier: MIT
#include "voice/VoiceWords.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace pelmora::voicewords {

const std::unordered_set<std::string>& particles() {
    static const std::unordered_set<std::string> set = {
        "please", "pls", "kindly", "пожалуйста", "ну", "просто", "сейчас", "зараз", "now", "just", "вот", "там",
        "уже", "вже", "же", "ж", "только", "тільки", "можно", "можна", "мне", "мені", "me", "my", "your", "мою",
        "мой", "моя", "мое", "мої", "мій", "моє", "hey", "эй", "можешь", "можете", "можеш", "could", "you", "can",
        "would", "will", "the", "a", "an", "it", "this", "that", "these", "those", "это", "этот", "эту", "эти",
        "этой", "этого", "этом", "этим", "цей", "цю", "це", "цій", "цього", "one", "some", "any", "ка", "будь",
        "ласка", "do", "let", "lets", "let's", "right", "again", "currently", "ли", "i", "we", "я", "мы", "ми",
        "ти", "ты", "ви", "вы", "привет", "здравствуй", "hello", "hi", "привіт", "вітаю", "salut", "bonjour",
        "there", "тут", "нибудь", "небудь", "либо", "bit", "little", "peu", "а", "так", "ладно", "окей", "ок",
        "okay", "ok", "well", "alright", "anyway", "короче", "слушай", "слушайте", "слухай", "бы", "би", "б", "да",
        "ага"};
    return set;
}

const std::unordered_set<std::string>& prepositions() {
    static const std::unordered_set<std::string> set = {
        "на", "в", "во", "у", "с", "со", "к", "ко", "по", "за", "из", "от", "від", "до", "для", "про", "for", "to",
        "of", "from", "de", "du", "des", "sur", "au", "aux", "en", "into", "onto", "le", "la", "les", "un", "une",
        "et", "and", "и", "й", "та", "with", "без", "à", "a"};
    return set;
}

bool isParticle(std::string_view word) { return particles().contains(std::string(word)); }
bool isPreposition(std::string_view word) { return prepositions().contains(std::string(word)); }

bool begins(std::string_view word, List stems) {
    return std::any_of(stems.begin(), stems.end(), [word](std::string_view stem) { return word.starts_with(stem); });
}

bool among(std::string_view word, List words) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

std::string_view strippedArticle(std::string_view word) {
    for (std::string_view elision : {"l'", "d'", "j'", "n'", "qu'"})
        if (word.starts_with(elision))
            return word.substr(elision.size());
    return word;
}

bool beginsElided(std::string_view word, List stems) { return begins(strippedArticle(word), stems); }

bool phrase(const Words& words, List phrases) {
    std::string text = " ";
    for (const std::string& word : words)
        text += word + " ";
    return std::any_of(phrases.begin(), phrases.end(), [&text](std::string_view p) {
        return text.find(" " + std::string(p) + " ") != std::string::npos;
    });
}

bool isStateWord(std::string_view w) {
    for (std::string_view ending : {"енный", "енная", "енное", "енные", "енного"})
        if (w.ends_with(ending))
            return true;
    return among(w, {"включен",   "включена",  "включено",  "включены",   "включил",   "включила",  "включили",
                     "включило",  "выключен",  "выключена", "выключено",  "выключены", "выключил",  "выключила",
                     "выключили", "выключило", "отключен",  "отключена",  "отключено", "отключены", "отключил",
                     "отключила", "отключили", "увімкнений", "увімкнена", "увімкнено", "увімкнені", "увімкнув",
                     "увімкнула", "увімкнули", "ввімкнений", "ввімкнена", "ввімкнено", "ввімкнув",  "ввімкнула",
                     "вимкнений", "вимкнена",  "вимкнено",  "вимкнені",   "вимкнув",   "вимкнула",  "вимкнули",
                     "paused",    "pausing"});
}

bool isMediaWord(std::string_view w) {
    return among(w, {"track", "tracks"}) ||
           beginsElided(w, {"музык",   "музик",    "песн",  "пісн",    "трек",          "music",     "song",
                            "playlist", "плейлист", "musique", "chanson", "morceau",     "плеер",     "плєєр",
                            "player",  "lecteur",  "воспроизведен", "відтворен", "playback", "радио", "радіо",
                            "radio",   "подкаст",  "podcast", "фильм", "фільм",         "кино",      "movie",
                            "video",   "відео",    "видео", "youtube", "spotify",       "спотиф",    "спотік"});
}

bool isQuestion(std::string_view w) {
    return among(w, {"почему", "зачем", "как",  "кто",     "что",     "чего",     "какой",    "какая",
                     "какое",  "какие", "чому", "навіщо",  "як",      "що",       "хто",      "який",
                     "яка",    "яке",   "які",  "why",     "how",     "who",      "what",     "what's",
                     "whats",  "which", "pourquoi", "comment", "quel", "quelle", "explain", "describe",
                     "décris", "decris", "raconte"}) ||
           beginsElided(w, {"расскаж", "розкаж", "поясн", "объясн"});
}

bool isOffWord(std::string_view w) {
    if (isStateWord(w) || w.starts_with("unmute"))
        return false;
    return beginsElided(w, {"выключ", "отключ", "вимкн", "заглуш", "убери", "прибер", "coupe", "выруб", "вируб"}) ||
           among(w, {"off", "без", "sans", "mute", "muted"});
}

bool isPlayingWord(std::string_view w) {
    return beginsElided(w, {"играй", "играт", "играе", "играла", "играли", "грає", "грати", "грають", "joue", "écoute",
                            "ecoute"}) ||
           w == "playing";
}

bool isHaltWord(std::string_view w) {
    return beginsElided(w, {"стоп", "останов", "зупин", "stop", "приостан", "arrête", "arrete", "arrêt", "arret",
                            "притормоз", "замороз", "пригальму"});
}

bool isVolumeWord(std::string_view w) {
    return beginsElided(w, {"громк", "гучн", "volume", "звук", "sound"}) || w == "son";
}

bool isForeignSound(std::string_view w) {
    return beginsElided(w, {"панд", "panda", "уведом", "сповіщ", "notif", "клавиат", "клавіат", "keyboard"});
}

bool isScreenWord(std::string_view w) {
    return beginsElided(w, {"экран", "екран", "screen", "display", "дисплей", "écran", "ecran", "монитор", "монітор"});
}

bool isPutVerb(std::string_view w) { return begins(w, {"ставь", "поставь", "поставте", "постави"}); }

bool isLoosePlayVerb(std::string_view w) {
    if (isStateWord(w))
        return false;
    return isPutVerb(w) ||
           among(w, {"start", "starts", "starting", "mets", "mettez", "put", "puts", "launch", "lance", "continue",
                     "continues", "make", "makes"}) ||
           beginsElided(w, {"давай", "давайте", "поигра", "воспроизвед", "відтвор", "зігра", "кинь", "кидай", "poursui",
                            "reprend", "сдела", "зроб", "fais", "allum", "запуст", "запуска", "дай"});
}

bool isIntroducer(std::string_view w) {
    if (isStateWord(w))
        return false;
    return isLoosePlayVerb(w) ||
           beginsElided(w, {"включ", "увімкн", "ввімкн", "верни", "поверни", "перемот", "переключ"}) ||
           among(w, {"turn", "switch", "go", "put", "puts"});
}

bool isResumeVerb(std::string_view w) {
    if (isStateWord(w))
        return false;
    return beginsElided(w, {"включ",   "вруб",    "увімкн", "ввімкн",  "вмика",   "resume",     "continue",
                            "continu", "продолж", "продовж", "возобнов", "віднов", "играй",      "грай",
                            "joue",    "reprend", "poursui", "поигра",  "воспроизвед", "зігра", "відтвор"});
}

bool isSkipWord(std::string_view w) {
    return beginsElided(w, {"следующ", "наступн", "next", "skip", "пропуст", "дальше", "далі", "suivant", "скип",
                            "скіп"}) ||
           among(w, {"вперед", "forward", "forwards"});
}

bool isSwitchWord(std::string_view w) {
    return beginsElided(w, {"переключ"}) || among(w, {"switch", "change", "changes", "changed"});
}

bool isAnotherWord(std::string_view w) {
    return among(w, {"другую", "другой", "другая", "другие", "другое", "другим", "других", "другу", "друга", "іншу",
                     "інша", "інший", "інше", "інші", "иншую", "иншая", "инший", "another", "autre", "autres",
                     "different"});
}

bool isExplicitPlay(std::string_view w) {
    return among(w, {"play", "plays", "playing", "resume", "joue", "jouent", "играй", "грай"}) ||
           beginsElided(w, {"поигра", "воспроизвед", "зігра", "reprend"});
}

bool isReproduceVerb(std::string_view w) { return beginsElided(w, {"воспроизвед", "поигра", "зігра", "відтвор"}); }

bool isPreviousWord(std::string_view w) {
    return beginsElided(w, {"предыдущ", "попередн", "previous", "précédent", "precedent", "прошл", "минул", "rewind"}) ||
           among(w, {"назад", "back", "backward", "backwards"});
}

bool isSoftAdjective(std::string_view w) {
    return beginsElided(w, {"хорош", "любим", "улюблен", "нов", "класн", "чудов", "каку"}) ||
           among(w, {"some", "any", "nice", "good", "new", "favorite", "favourite", "любую", "любой", "любое"});
}

bool isGenericMusic(std::string_view w) {
    return among(w, {"music", "song", "songs", "playlist", "playlists", "track", "tracks", "трек", "трека", "треку",
                     "треки", "треков", "треком", "треках"}) ||
           beginsElided(w, {"музык", "музик", "песн", "пісн", "плейлист", "musique", "chanson", "morceau"});
}

bool isUnit(std::string_view w) {
    return begins(w, {"минут", "хвилин", "minute", "час", "годин", "hour", "секунд", "second", "heure"});
}

bool isTimerVerb(std::string_view w) {
    return isPutVerb(w) || w == "постав" || beginsElided(w, {"засек", "засіч"}) || among(w, {"set", "mets", "mettez"});
}

bool isLockWord(std::string_view w) {
    return beginsElided(w, {"заблок", "залоч", "залок", "lock", "verrouille", "локни", "лочни", "блокиров",
                            "блокуван"});
}

bool isLockedState(std::string_view w) {
    return begins(w, {"заблокирован", "заблокован", "залочен"}) || among(w, {"locked", "verrouillé"});
}

bool isBlockVerb(std::string_view w) {
    return !isStateWord(w) && beginsElided(w, {"поставь", "сдела", "зроб", "включ", "увімкн"});
}

bool isComputerWord(std::string_view w) {
    return among(w, {"mac", "мак"}) ||
           beginsElided(w, {"macbook", "макбук", "компью", "комп'ют", "computer", "ordi", "ноут", "laptop"}) ||
           among(w, {"комп", "компа", "компе", "компу", "компом"});
}

bool isSleepVerb(std::string_view w) {
    if (isStateWord(w))
        return false;
    for (std::string_view ending : {"ен", "ена", "ено", "ены"})
        if (w.ends_with(ending))
            return false;
    return beginsElided(w, {"погас", "потуш", "sleep", "усыпи", "приспи", "éteins", "eteins"});
}

bool isNegation(std::string_view w) { return among(w, {"не", "ні", "not", "dont", "don't", "ne", "pas"}); }

bool wantsPlay(std::string_view w, bool media) {
    if (isStateWord(w))
        return false;
    return isExplicitPlay(w) || isPlayingWord(w) ||
           (media && (beginsElided(w, {"включ", "увімкн", "ввімкн"}) || isLoosePlayVerb(w)));
}

bool mentionsMedia(const Words& words) {
    return phrase(words, {"то что играет", "что играет", "что сейчас играет", "що грає", "то що грає", "what's playing",
                          "whats playing", "what is playing", "currently playing", "ce qui joue"});
}

const std::unordered_map<std::string, double>& numberWords() {
    static const std::unordered_map<std::string, double> table = [] {
        struct Group {
            double value;
            std::initializer_list<const char*> words;
        };
        const Group groups[] = {
            {0, {"zero", "ноль", "нуль", "zéro"}},
            {0.5, {"half"}},
            {1, {"one", "a", "an", "один", "одну", "одна", "одной", "un", "une"}},
            {2, {"two", "два", "две", "дві", "deux"}},
            {3, {"three", "три", "trois"}},
            {4, {"four", "четыре", "чотири", "quatre"}},
            {5, {"five", "пять", "п'ять", "cinq"}},
            {6, {"six", "шесть", "шість"}},
            {7, {"seven", "семь", "сім", "sept"}},
            {8, {"eight", "восемь", "вісім", "huit"}},
            {9, {"nine", "девять", "дев'ять", "neuf"}},
            {10, {"ten", "десять", "dix"}},
            {11, {"eleven", "одиннадцать", "одинадцять", "onze"}},
            {12, {"twelve", "двенадцать", "дванадцять", "douze"}},
            {13, {"thirteen", "тринадцать", "тринадцять", "treize"}},
            {14, {"fourteen", "четырнадцать", "чотирнадцять", "quatorze"}},
            {15, {"fifteen", "пятнадцать", "п'ятнадцять", "quinze"}},
            {16, {"sixteen", "шестнадцать", "шістнадцять", "seize"}},
            {17, {"seventeen", "семнадцать", "сімнадцять"}},
            {18, {"eighteen", "восемнадцать", "вісімнадцять"}},
            {19, {"nineteen", "девятнадцать", "дев'ятнадцять"}},
            {20, {"twenty", "двадцать", "двадцять", "vingt"}},
            {30, {"thirty", "тридцать", "тридцять", "trente"}},
            {40, {"forty", "сорок", "quarante"}},
            {50, {"fifty", "пятьдесят", "п'ятдесят", "cinquante"}},
            {60, {"sixty", "шестьдесят", "шістдесят", "soixante"}},
            {70, {"seventy", "семьдесят", "сімдесят"}},
            {80, {"eighty", "восемьдесят", "вісімдесят"}},
            {90, {"ninety", "девяносто", "дев'яносто"}},
            {100, {"hundred", "сто", "cent"}},
        };
        std::unordered_map<std::string, double> made;
        for (const Group& group : groups)
            for (const char* word : group.words)
                made.emplace(word, group.value);
        return made;
    }();
    return table;
}

std::optional<double> digitsValue(std::string_view word) {
    // Only plain ASCII digits: a looser reading would take "inf", "nan", "0x10" or "1e30".
    if (word.empty() || !std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    const double value = std::strtod(std::string(word).c_str(), nullptr);
    if (!std::isfinite(value))
        return std::nullopt;
    return value;
}

namespace {

std::optional<double> wordValue(const std::string& word) {
    const auto& table = numberWords();
    const auto found = table.find(word);
    if (found == table.end())
        return std::nullopt;
    return found->second;
}

bool isArticle(std::string_view word) { return among(word, {"a", "an", "un", "une"}); }

std::string joinedWords(const Words& words) {
    std::string text;
    for (std::size_t i = 0; i < words.size(); ++i)
        text += (i ? " " : "") + words[i];
    return text;
}

bool containsAny(const std::string& text, List parts) {
    return std::any_of(parts.begin(), parts.end(),
                       [&text](std::string_view part) { return text.find(part) != std::string::npos; });
}

} // namespace

std::optional<double> number(const Words& words) {
    std::optional<double> pending;
    for (const std::string& word : words) {
        if (auto digits = digitsValue(word))
            return digits;
        const auto value = wordValue(word);
        if (value && !isArticle(word) && word != "half") {
            if (!pending) {
                pending = value;
                continue;
            }
            if (*pending >= 20 && *value < 10)
                return *pending + *value;
            return pending;
        }
        if (pending)
            return pending;
    }
    return pending;
}

std::optional<int> volumeLevel(double number) {
    if (!std::isfinite(number))
        return std::nullopt;
    // Held to the range in floating point first, so no huge value reaches the integer conversion.
    return int(std::round(std::clamp(number, 0.0, 100.0)));
}

bool isTimerMinutes(double minutes) { return std::isfinite(minutes) && minutes > 0 && minutes <= 1440; }

double unitMultiplier(std::string_view word) {
    if (begins(word, {"час", "годин", "hour", "heure"}))
        return 60;
    if (begins(word, {"секунд", "second", "сек"}))
        return 1.0 / 60;
    return 1;
}

bool mentionsHalfHour(const Words& words) {
    return containsAny(joinedWords(words),
                       {"полчаса", "пол часа", "півгодини", "пів години", "half an hour", "half hour", "demi heure"});
}

std::optional<double> duration(const Words& words) {
    const std::string text = joinedWords(words);
    if (mentionsHalfHour(words))
        return 30;
    if (containsAny(text, {"полтора часа", "півтори години", "hour and a half", "heure et demie"}))
        return 90;
    if (containsAny(text, {"полторы минуты", "півтори хвилини", "minute and a half", "minute et demie"}))
        return 1.5;
    if (words.empty())
        return std::nullopt;
    constexpr double oneSecond = 1.0 / 60;
    const auto firstUnit = [&words]() -> const std::string* {
        for (const std::string& word : words)
            if (isUnit(word))
                return &word;
        return nullptr;
    };
    double total = 0;
    bool paired = false;
    std::size_t i = 0;
    while (i < words.size()) {
        const std::string& word = words[i];
        std::optional<double> value = digitsValue(word);
        if (!value)
            value = wordValue(word);
        if (!value) {
            ++i;
            continue;
        }
        if (isArticle(word) && !(i + 1 < words.size() && isUnit(words[i + 1]))) {
            ++i;
            continue;
        }
        std::size_t span = 1;
        if (*value >= 20 && i + 1 < words.size())
            if (auto next = wordValue(words[i + 1]); next && *next < 10) {
                *value += *next;
                span = 2;
            }
        const std::size_t after = i + span;
        if (after < words.size() && isUnit(words[after])) {
            total += *value * unitMultiplier(words[after]);
            paired = true;
            i = after + 1;
            continue;
        }
        if (paired) {
            ++i;
            continue;
        }
        if (const std::string* unit = firstUnit())
            return std::max(*value * unitMultiplier(*unit), oneSecond);
        ++i;
    }
    if (paired)
        return std::max(total, oneSecond);
    if (const std::string* unit = firstUnit())
        return std::max(unitMultiplier(*unit), oneSecond);
    return std::nullopt;
}

namespace {

bool isClockWord(std::string_view w) {
    return w == "time" ||
           among(w, {"час", "часа", "часу", "часы", "часом", "время", "година", "годину", "години", "годині", "годин",
                     "годиною"}) ||
           beginsElided(w, {"времен"}) || among(w, {"heure", "heures"});
}

bool isAskWord(std::string_view w) {
    return among(w, {"который", "которая", "какое", "какой", "какая", "какие", "сколько", "what", "what's", "whats",
                     "which", "котра", "який", "яке", "яка", "скільки", "quelle", "quel", "tell", "current", "покажи",
                     "show", "montre", "яке", "який"});
}

bool isTimeAskingWord(std::string_view w) {
    return among(w, {"который", "которая", "какое", "какой", "какая", "сколько", "what", "what's", "whats", "which",
                     "котра", "який", "яке", "скільки", "quelle", "quel", "tell", "current", "покажи", "show",
                     "montre"}) ||
           beginsElided(w, {"скаж", "підкаж", "подскаж", "tell", "котор"});
}

bool isLinkingVerb(std::string_view w) { return among(w, {"is", "are", "was", "were"}); }

bool isTodayWord(std::string_view w) {
    return beginsElided(w, {"сегодня", "сьогодні", "today"}) || among(w, {"aujourd", "hui"});
}

template <typename Test>
bool someWord(const Words& words, Test test) {
    return std::any_of(words.begin(), words.end(), [&test](const std::string& w) { return test(w); });
}

} // namespace

bool asksTime(const Words& words) {
    if (words.empty())
        return false;
    if (words.size() == 1)
        return among(words[0], {"time", "время", "часы"});
    if (!someWord(words, isClockWord))
        return false;
    const bool asking = someWord(words, isTimeAskingWord);
    if (someWord(words, isLinkingVerb) && !asking)
        return false;
    if (someWord(words, isPreposition) && !asking)
        return false;
    return std::all_of(words.begin(), words.end(), [](const std::string& w) {
        return isClockWord(w) || isAskWord(w) || isParticle(w) || isPreposition(w) ||
               among(w, {"est", "il", "elle", "moi", "dis", "is", "are", "was", "were", "сейчас", "зараз", "now",
                         "current", "right", "today", "сегодня", "сьогодні", "exactly"}) ||
               beginsElided(w, {"скаж", "підкаж", "подскаж", "tell", "сегодня", "сьогодні", "today"});
    });
}

bool asksDate(const Words& words) {
    if (words.empty())
        return false;
    if (words.size() == 1)
        return among(words[0], {"date", "дата", "дату"});
    const bool asking =
        someWord(words, [](std::string_view w) { return isAskWord(w) || beginsElided(w, {"скаж", "підкаж", "подскаж"}); });
    if (someWord(words, isLinkingVerb) && !asking)
        return false;
    const bool allDateWords = std::all_of(words.begin(), words.end(), [](const std::string& w) {
        return among(w, {"date", "day", "jour", "дата", "дату", "дати", "датой", "число", "числа", "день", "дня", "дні",
                         "днів"}) ||
               isAskWord(w) || isParticle(w) || isPreposition(w) || isTodayWord(w) ||
               beginsElided(w, {"скаж", "підкаж", "подскаж"}) ||
               among(w, {"est", "il", "elle", "moi", "dis", "is", "are", "was", "were"});
    });
    if (!allDateWords)
        return false;
    if (someWord(words, [](std::string_view w) {
            return among(w, {"date", "дата", "дату", "дати", "датой", "число", "числа"});
        }))
        return true;
    const bool today = someWord(words, isTodayWord);
    if (someWord(words, [](std::string_view w) { return among(w, {"day", "jour", "день", "дня", "дні", "днів"}); }))
        return asking || today;
    return asking && today;
}

std::optional<std::string> pelmoraPlace(const Words& words) {
    if (someWord(words, [](std::string_view w) { return among(w, {"системные", "системні", "system"}); }))
        return std::nullopt;
    struct Place {
        List stems;
        std::string_view action;
    };
    static const Place places[] = {
        {{"настройк", "налаштуван", "settings", "réglages", "параметр"}, "settings.open"},
        {{"буфер", "clipboard", "presse"}, "clipboard.open"},
        {{"полк", "полиц", "shelf", "étagère"}, "shelf.open"},
        {{"камер", "зеркал", "дзеркал", "camera", "mirror", "caméra", "miroir"}, "camera.mirror"},
        {{"агент", "agent"}, "island.agents"},
        {{"избран", "вибран", "favorite", "favourite", "favori"}, "quick.panel"},
    };
    for (const Place& place : places)
        if (someWord(words, [&place](std::string_view w) { return begins(w, place.stems); }))
            return std::string(place.action);
    return std::nullopt;
}

} // namespace pelmora::voicewords
