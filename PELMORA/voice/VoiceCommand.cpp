// SPDX-License-Identifier: MIT
#include "voice/VoiceCommand.h"

#include "voice/VoiceLetters.h"
#include "voice/VoiceWords.h"
#include "voice/WakeWord.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <sstream>
#include <unordered_set>

namespace pelmora {

using namespace voicewords;

bool operator==(const VoiceCommand& a, const VoiceCommand& b) {
    if (a.kind != b.kind)
        return false;
    switch (a.kind) {
    case VoiceCommand::Kind::music:
        return a.music == b.music;
    case VoiceCommand::Kind::volume:
        return a.volume == b.volume;
    case VoiceCommand::Kind::timer:
        return a.minutes == b.minutes;
    case VoiceCommand::Kind::pelmora:
    case VoiceCommand::Kind::open:
    case VoiceCommand::Kind::assistant:
        return a.text == b.text;
    default:
        return true;
    }
}

std::string describe(const VoiceCommand& command) {
    using Kind = VoiceCommand::Kind;
    static constexpr const char* kinds[] = {"music",      "volume",     "timer",    "pelmora",       "open",   "assistant",
                                            "time",       "date",       "lockScreen", "displayOff", "screenshot",
                                            "darkMode",   "stopListening", "cancel", "hello",        "thanks"};
    std::ostringstream out;
    out << kinds[int(command.kind)];
    switch (command.kind) {
    case Kind::music: {
        static constexpr const char* names[] = {"pause", "play", "next", "previous"};
        out << "(" << names[int(command.music)] << ")";
        break;
    }
    case Kind::volume: {
        static constexpr const char* names[] = {"set", "up", "down", "mute", "unmute"};
        out << "(" << names[int(command.volume.kind)];
        if (command.volume.kind == VoiceCommand::Volume::Kind::set)
            out << " " << command.volume.level;
        out << ")";
        break;
    }
    case Kind::timer:
        out << "(" << command.minutes << ")";
        break;
    case Kind::pelmora:
    case Kind::open:
    case Kind::assistant:
        out << "(" << command.text << ")";
        break;
    default:
        break;
    }
    return out.str();
}

namespace voiceparse {

using Test = std::function<bool(std::string_view)>;
using Kind = VoiceCommand::Kind;
using Music = VoiceCommand::Music;
using Volume = VoiceCommand::Volume;

// The request's words as the parser reads them: heard forms with "ё" as "е".
Words requestWords(std::string_view text) {
    Words words;
    for (WakeWord::Word& word : WakeWord::words(text)) {
        std::string heard = std::move(word.heard);
        for (std::size_t at = heard.find("ё"); at != std::string::npos; at = heard.find("ё", at))
            heard.replace(at, std::string_view("ё").size(), "е");
        words.push_back(std::move(heard));
    }
    return words;
}

bool isDigitsOrNumberWord(std::string_view w) {
    return digitsValue(w).has_value() || numberWords().contains(std::string(w));
}

class Parser {
public:
    Parser(std::string_view text) : m_text(text), m_words(requestWords(text)), m_set(m_words.begin(), m_words.end()) {}

    VoiceCommand run();

private:
    bool any(List stems) const {
        return std::any_of(m_words.begin(), m_words.end(), [&](const std::string& w) { return begins(w, stems); });
    }
    bool has(List words) const {
        return std::any_of(words.begin(), words.end(), [&](std::string_view w) { return m_set.contains(std::string(w)); });
    }
    bool some(const Test& test) const {
        return std::any_of(m_words.begin(), m_words.end(), [&](const std::string& w) { return test(w); });
    }
    bool allows(const Test& test) const {
        return std::all_of(m_words.begin(), m_words.end(),
                           [&](const std::string& w) { return isParticle(w) || isPreposition(w) || test(w); });
    }
    bool phrase(List phrases) const { return voicewords::phrase(m_words, phrases); }

    std::optional<VoiceCommand> stopListening() const;
    std::optional<VoiceCommand> cancel() const;
    std::optional<VoiceCommand> commands();
    std::optional<VoiceCommand> volumeSteps() const;
    std::optional<VoiceCommand> trackSteps() const;
    std::optional<VoiceCommand> play() const;
    std::optional<VoiceCommand> timer() const;
    std::optional<VoiceCommand> screenSteps() const;
    std::optional<VoiceCommand> openSteps() const;
    std::optional<VoiceCommand> pauseByRefusal() const;
    VoiceCommand closing() const;

    std::string_view m_text;
    Words m_words;
    std::unordered_set<std::string> m_set;
    bool m_media = false, m_timerWord = false, m_question = false, m_imperative = false, m_negated = false;
    bool m_playingWord = false;
    std::size_t m_contentCount = 0;
    // Of the command steps.
    bool m_volumeWord = false, m_foreignSound = false, m_screenWord = false, m_offWord = false, m_haltWord = false;
    bool m_pauseWord = false, m_resumeWanted = false;
};

VoiceCommand Parser::run() {
    if (m_words.empty())
        return VoiceCommand::of(Kind::hello);
    m_media = some(isMediaWord) || mentionsMedia(m_words);
    m_timerWord = any({"таймер", "timer", "minuteur"});
    m_question = isQuestion(m_words.front());
    m_imperative = any({"поставь", "поставте", "постави", "сдела", "зроб", "давай", "дай"}) ||
                   !has({"is", "was", "are", "were", "it's", "that's", "there's", "its", "thats", "theres", "есть",
                         "було", "був", "була", "était", "etait", "c'est"}) ||
                   has({"turn", "make"});
    m_negated = has({"не", "ні", "not", "dont", "don't", "ne", "pas"}) || phrase({"do not"});
    m_contentCount = std::count_if(m_words.begin(), m_words.end(), [](const std::string& w) {
        return !among(w, {"пожалуйста", "please", "pls", "ну"});
    });
    m_playingWord = some(isPlayingWord);

    if (asksTime(m_words))
        return VoiceCommand::of(Kind::time);
    if (asksDate(m_words))
        return VoiceCommand::of(Kind::date);
    if (!m_question) {
        if (auto found = stopListening())
            return *found;
        if (auto found = cancel())
            return *found;
        if (!m_negated && m_imperative)
            if (auto found = commands())
                return *found;
        if (auto found = pauseByRefusal())
            return *found;
    }
    return closing();
}

std::optional<VoiceCommand> Parser::stopListening() const {
    if (phrase({"stop listening", "перестань слушать", "не слушай", "хватит слушать", "хватит слухати",
                "перестань слухати", "не слухай", "годі слухати", "arrête d'écouter", "arrete d'ecouter"})) {
        if (!m_negated || phrase({"не слушай", "не слухай", "хватит слушать", "хватит слухати", "годі слухати"}))
            return VoiceCommand::of(Kind::stopListening);
    }
    if (m_negated)
        return std::nullopt;
    const bool listeningWord = any({"прослушив", "прослуховув", "listening", "голосов"}) ||
                               has({"голос", "голоса", "голосу", "голосом", "voice", "voices", "voix"});
    if (has({"выключись", "вимкнись", "отключись"}))
        return VoiceCommand::of(Kind::stopListening);
    if (listeningWord && (some(isOffWord) || any({"disable", "stop", "arrête", "arrete"})))
        return VoiceCommand::of(Kind::stopListening);
    return std::nullopt;
}

std::optional<VoiceCommand> Parser::cancel() const {
    if (m_contentCount >= 4)
        return std::nullopt;
    bool shortCancel = false;
    if (m_contentCount <= 2) {
        static const List cancelWords = {"стоп",   "отмена", "отбой",   "хватит",  "забудь", "stop",
                                             "cancel", "nevermind", "скасуй", "відміна", "годі",  "annule",
                                             "arrête", "arrete", "ничего",  "нічого"};
        shortCancel = has(cancelWords) && allows([](std::string_view w) { return among(w, cancelWords) || isHaltWord(w); });
    }
    if (!m_media && !m_playingWord &&
        (shortCancel || phrase({"never mind", "forget it", "не надо", "не треба", "laisse tomber"})))
        return VoiceCommand::of(Kind::cancel);
    return std::nullopt;
}

std::optional<VoiceCommand> Parser::commands() {
    m_volumeWord = some(isVolumeWord);
    m_foreignSound = some(isForeignSound);
    m_screenWord = some(isScreenWord);
    m_offWord = some(isOffWord);
    m_haltWord = some(isHaltWord);
    m_pauseWord = any({"пауз", "pause"});
    m_resumeWanted = has({"play", "plays"}) || some(isResumeVerb);
    if (auto found = volumeSteps())
        return found;
    if (auto found = trackSteps())
        return found;
    if (auto found = play())
        return found;
    if (auto found = timer())
        return found;
    if (auto found = screenSteps())
        return found;
    return openSteps();
}

std::optional<VoiceCommand> Parser::volumeSteps() const {
    const std::size_t wordCount = m_words.size();
    // A number sets the volume.
    if (m_volumeWord && wordCount <= 6)
        if (auto value = number(m_words))
            if (auto level = volumeLevel(*value))
                return VoiceCommand::ofVolume(Volume::set(*level));
    // Its extremes.
    if (m_volumeWord && wordCount <= 8 && !m_foreignSound) {
        if (any({"макс", "maximum", "полн"}) || has({"max", "full"}) ||
            phrase({"на всю", "на полную", "full blast", "a fond", "à fond"}))
            return VoiceCommand::ofVolume(Volume::set(100));
        if (any({"половин", "наполовин", "moiti"}) || has({"half", "moitie", "moitié"}))
            return VoiceCommand::ofVolume(Volume::set(50));
        if (any({"миним", "minimum"}) || has({"min"}))
            return VoiceCommand::ofVolume(Volume::set(0));
    }
    // Full volume by phrase.
    if (phrase({"на полную", "на всю", "à fond", "a fond", "full blast"}) && allows([](std::string_view w) {
            return isVolumeWord(w) || isMediaWord(w) || isIntroducer(w) ||
                   beginsElided(w, {"полн", "макс", "fond", "blast", "full", "monte", "monter", "выкрут"}) || w == "всю";
        }))
        return VoiceCommand::ofVolume(Volume::set(100));
    if (any({"выкрут"}) && !any({"ярк", "brightness", "скорост", "speed"}) &&
        (m_media || m_volumeWord || phrase({"на полную", "на всю"})) && allows([](std::string_view w) {
            return isVolumeWord(w) || isMediaWord(w) || beginsElided(w, {"выкрут", "полн", "макс"}) || w == "всю";
        }))
        return VoiceCommand::ofVolume(Volume::set(100));
    // Louder and quieter; louder wins when both are said.
    const bool mediaOrVolume = m_media || m_volumeWord;
    const bool louder = any({"громче", "погромч", "гучніш", "голосніш", "louder", "прибав", "увелич", "підвищ", "збільш"}) ||
                        has({"громко", "голосно", "гучно", "повыше"}) ||
                        (!m_media && !m_resumeWanted && has({"loud", "loudly"})) ||
                        (mediaOrVolume && (has({"up", "выше", "вище"}) || any({"raise", "augmente"}) ||
                                           has({"monte", "monter", "montez"}))) ||
                        phrase({"turn it up", "turn up"});
    const bool quieter =
        any({"тише", "потиш", "тихіш", "тихш", "quieter", "убав", "уменьш", "зменш", "понизь", "знизь", "приглуш"}) ||
        (!m_media && !m_resumeWanted && has({"тихо", "тихонько", "quiet", "quietly"})) ||
        (mediaOrVolume && (has({"down", "ниже", "нижче"}) || any({"lower"}) ||
                           has({"baisse", "baisser", "baissez", "descends", "descendre"}))) ||
        phrase({"turn it down", "turn down", "moins fort"});
    if (louder)
        return VoiceCommand::ofVolume(Volume{Volume::Kind::up});
    if (quieter)
        return VoiceCommand::ofVolume(Volume{Volume::Kind::down});
    // Mute and unmute; about media these mean the player, handled below.
    if (!m_media) {
        if ((has({"mute"}) || any({"заглуш"})) &&
            allows([](std::string_view w) { return w == "mute" || beginsElided(w, {"заглуш"}) || isVolumeWord(w); }))
            return VoiceCommand::ofVolume(Volume{Volume::Kind::mute});
        if (has({"unmute"}) && allows([](std::string_view w) { return w == "unmute" || isVolumeWord(w); }))
            return VoiceCommand::ofVolume(Volume{Volume::Kind::unmute});
        if (wordCount <= 4 && m_volumeWord && !m_foreignSound) {
            if (m_offWord)
                return VoiceCommand::ofVolume(Volume{Volume::Kind::mute});
            if (!some(isStateWord) &&
                (any({"включ", "увімкн", "ввімкн", "unmute", "верни", "поверни", "remets"}) || has({"on"})))
                return VoiceCommand::ofVolume(Volume{Volume::Kind::unmute});
        }
    }
    return std::nullopt;
}

std::optional<VoiceCommand> Parser::trackSteps() const {
    // Next track.
    const bool skipWord = some(isSkipWord) && !phrase({"next to"});
    const bool anotherWord = some(isAnotherWord);
    const bool switchWord = some(isSwitchWord);
    const bool moreWord = has({"more", "еще", "ще", "encore"});
    const bool explicitPlay = some(isExplicitPlay);
    if ((skipWord || (m_media && anotherWord) || (m_media && moreWord && !explicitPlay) || (m_media && switchWord)) &&
        allows([](std::string_view w) {
            return isSkipWord(w) || isSwitchWord(w) || isAnotherWord(w) || isIntroducer(w) || isExplicitPlay(w) ||
                   isMediaWord(w) || isSoftAdjective(w) || among(w, {"more", "еще", "ще", "encore", "up", "fast"});
        }))
        return VoiceCommand::ofMusic(Music::next);
    // Previous track.
    if (some(isPreviousWord) && allows([](std::string_view w) {
            return isPreviousWord(w) || isIntroducer(w) || isExplicitPlay(w) || isMediaWord(w) || isSoftAdjective(w);
        }))
        return VoiceCommand::ofMusic(Music::previous);
    // Unpause.
    if ((has({"unpause"}) || (m_pauseWord && any({"сним", "убер", "знім", "прибер", "enlève", "enleve"}))) &&
        allows([](std::string_view w) {
            return w == "unpause" ||
                   beginsElided(w, {"пауз", "pause", "сним", "убер", "знім", "прибер", "enlève", "enleve"}) ||
                   isMediaWord(w) || isIntroducer(w);
        }))
        return VoiceCommand::ofMusic(Music::play);
    // Pause.
    const bool pauseGate = m_media || allows([](std::string_view w) {
                               return beginsElided(w, {"пауз", "pause"}) || isHaltWord(w) || isPlayingWord(w) ||
                                      isMediaWord(w) || isIntroducer(w) || isVolumeWord(w);
                           });
    const bool introducer = some(isIntroducer);
    const bool pauseAsked = (m_pauseWord || m_haltWord) && pauseGate;
    if (!introducer && phrase({"на паузе", "на паузі", "en pause"}))
        return std::nullopt; // a state, not an order: on to playing
    if (!introducer && has({"paused", "pausing"})) {
        if (pauseAsked && has({"pause", "unpause"}))
            return VoiceCommand::ofMusic(Music::pause);
        return std::nullopt;
    }
    if (pauseAsked)
        return VoiceCommand::ofMusic(Music::pause);
    return std::nullopt;
}

std::optional<VoiceCommand> Parser::play() const {
    const auto playAccept = [](std::string_view w) {
        return isMediaWord(w) || isIntroducer(w) || isExplicitPlay(w) || isSoftAdjective(w) || w == "on" ||
               beginsElided(w, {"хоч", "want", "громк", "гучн", "тих"}) ||
               among(w, {"loud", "loudly", "quiet", "quietly", "тихо", "тихонько", "more", "еще", "ще", "encore"});
    };
    const auto loudness = [](std::string_view w) {
        return among(w, {"loud", "loudly", "quiet", "quietly", "тихо", "тихонько"});
    };
    if (m_media) {
        if (m_offWord)
            return VoiceCommand::ofMusic(Music::pause);
        if (has({"on"}) && !m_volumeWord && allows(playAccept))
            return VoiceCommand::ofMusic(Music::play);
        if (m_resumeWanted && allows(playAccept))
            return VoiceCommand::ofMusic(Music::play);
    }
    if (m_words.size() <= 2 &&
        (has({"play", "играй", "грай", "resume", "joue"}) || any({"продолж", "продовж", "возобнов", "віднов"})))
        return VoiceCommand::ofMusic(Music::play);
    if (has({"play", "plays", "играй", "грай", "resume", "joue"}) && allows(playAccept))
        return VoiceCommand::ofMusic(Music::play);
    if (some(isReproduceVerb) && allows([](std::string_view w) { return isReproduceVerb(w) || isMediaWord(w); }))
        return VoiceCommand::ofMusic(Music::play);
    if (m_media && some(isLoosePlayVerb) && allows([&](std::string_view w) {
            return isLoosePlayVerb(w) || isMediaWord(w) || isSoftAdjective(w) || isUnit(w) ||
                   isDigitsOrNumberWord(w) || beginsElided(w, {"хоч", "want", "громк", "гучн", "тих"}) || loudness(w);
        }))
        return VoiceCommand::ofMusic(Music::play);
    if (some(isGenericMusic) && allows([&](std::string_view w) {
            return isGenericMusic(w) || isSoftAdjective(w) || beginsElided(w, {"громк", "гучн", "тих"}) || loudness(w);
        }))
        return VoiceCommand::ofMusic(Music::play);
    return std::nullopt;
}

std::optional<VoiceCommand> Parser::timer() const {
    if (m_timerWord) {
        if (auto minutes = duration(m_words)) {
            // A duration of more than a day (or none that fits a number) starts no timer at all.
            if (isTimerMinutes(*minutes))
                return VoiceCommand::timer(*minutes);
            return std::nullopt;
        }
        if (auto value = number(m_words); value && isTimerMinutes(*value))
            return VoiceCommand::timer(*value);
        return std::nullopt;
    }
    if (some(isTimerVerb) && (some(isUnit) || mentionsHalfHour(m_words)))
        if (auto minutes = duration(m_words); minutes && isTimerMinutes(*minutes))
            return VoiceCommand::timer(*minutes);
    return std::nullopt;
}

std::optional<VoiceCommand> Parser::screenSteps() const {
    // Lock the screen, unless the request tells a state or asks to unlock.
    if (!some(isLockedState) && !any({"разблок", "unlock", "déverrouille", "deverrouille"})) {
        if ((any({"заблок", "залоч", "залок", "lock", "verrouille", "локни", "лочни"}) || has({"лок"}) ||
             (any({"блокиров", "блокуван"}) && some(isBlockVerb))) &&
            allows([](std::string_view w) {
                return isLockWord(w) || isScreenWord(w) || isComputerWord(w) || isIntroducer(w) ||
                       among(w, {"лок", "up", "down", "pro", "air", "mini"});
            }))
            return VoiceCommand::of(Kind::lockScreen);
    }
    // Display off.
    if (m_screenWord && (m_offWord || some(isSleepVerb)) && allows([](std::string_view w) {
            return isScreenWord(w) || isComputerWord(w) || isOffWord(w) || isIntroducer(w) ||
                   beginsElided(w, {"погас", "потуш", "sleep", "усыпи", "приспи", "éteins", "eteins"}) || w == "off";
        }))
        return VoiceCommand::of(Kind::displayOff);
    // Screenshot.
    if (any({"скрин", "скрін", "screenshot", "заскрин", "заскрін"}))
        return VoiceCommand::of(Kind::screenshot);
    if (m_screenWord) {
        if (any({"снимок", "знімок", "capture"}) || any({"сфотограф", "сфоткай"}))
            return VoiceCommand::of(Kind::screenshot);
    } else if (any({"снимок", "знімок", "capture"}) &&
               any({"сдела", "зроб", "take", "fais", "faites", "prend", "prenez", "сфотограф", "сфоткай"}) &&
               allows([](std::string_view w) {
                   return beginsElided(w, {"снимок", "знімок", "capture", "сдела", "зроб", "take", "fais", "prend",
                                           "сфотограф", "сфоткай"}) ||
                          isScreenWord(w);
               })) {
        return VoiceCommand::of(Kind::screenshot);
    }
    // Dark mode.
    static const List appearance = {"темн", "светл", "світл", "dark", "sombre", "clair", "ночн", "нічн", "nuit"};
    static const List themeWords = {"тему", "тема", "темы", "теми", "mode", "режим", "theme", "thème", "modes",
                                        "appearance"};
    if ((any(appearance) || has({"night", "light"})) && has(themeWords) && allows([](std::string_view w) {
            return beginsElided(w, appearance) || beginsElided(w, {"хоч", "want"}) ||
                   among(w, {"night", "light", "on", "off"}) || among(w, themeWords) || isIntroducer(w);
        }))
        return VoiceCommand::of(Kind::darkMode);
    return std::nullopt;
}

std::optional<VoiceCommand> Parser::openSteps() const {
    static const List openVerbs = {"открой",  "открыть",  "откройте", "открывай", "открывайте", "запусти",
                                       "запускай", "запускайте", "відкрий", "відкрийте", "open",     "launch",
                                       "start",   "ouvre",    "lance",    "покажи",   "show",       "включи",
                                       "включите", "включить", "включай",  "включайте", "увімкни",   "увімкніть",
                                       "ввімкни", "ввімкніть", "вмикай",   "вмикайте"};
    static const List appNouns = {"app", "приложение", "программу", "програму", "застосунок", "l'app"};
    const auto joined = [](const Words& words) {
        std::string text;
        for (std::size_t i = 0; i < words.size(); ++i)
            text += (i ? " " : "") + words[i];
        return text;
    };
    if (has(openVerbs)) {
        Words rest;
        for (const std::string& w : m_words)
            if (!among(w, openVerbs) && !isParticle(w) && !among(w, appNouns))
                rest.push_back(w);
        if (auto place = pelmoraPlace(rest))
            return VoiceCommand::place(*place);
        if (!rest.empty() && rest.size() <= 3)
            return VoiceCommand::open(joined(rest));
    } else if (any({"allum"}) || (has({"on"}) && has({"turn", "switch"}))) {
        Words rest;
        for (const std::string& w : m_words)
            if (!isParticle(w) && !among(w, appNouns) && !isScreenWord(w) && !among(w, {"turn", "switch", "on"}) &&
                !beginsElided(w, {"allum"}))
                rest.push_back(w);
        if (!rest.empty() && std::all_of(rest.begin(), rest.end(), [](const std::string& w) { return isMediaWord(w); }))
            return VoiceCommand::ofMusic(Music::play);
        if (auto place = pelmoraPlace(rest))
            return VoiceCommand::place(*place);
        if (!rest.empty() && rest.size() <= 3)
            return VoiceCommand::open(joined(rest));
    }
    return std::nullopt;
}

std::optional<VoiceCommand> Parser::pauseByRefusal() const {
    const bool wantsPlaying = std::any_of(m_words.begin(), m_words.end(),
                                          [this](const std::string& w) { return wantsPlay(w, m_media); });
    const bool enoughWord = has({"хватит", "годі", "enough", "assez", "досить"});
    const bool dontWant = phrase({"не надо", "не треба", "never mind", "laisse tomber", "forget it"});
    if (m_imperative && ((m_media && dontWant) || (enoughWord && (m_media || m_playingWord)) || (m_negated && wantsPlaying)) &&
        allows([](std::string_view w) {
            return isNegation(w) || among(w, {"надо", "треба", "хватит", "годі", "enough", "assez", "досить", "do"}) ||
                   isPlayingWord(w) || isExplicitPlay(w) || isMediaWord(w) || isLoosePlayVerb(w) || isIntroducer(w) ||
                   isSoftAdjective(w) || beginsElided(w, {"включ", "увімкн", "ввімкн"});
        }))
        return VoiceCommand::ofMusic(Music::pause);
    return std::nullopt;
}

VoiceCommand Parser::closing() const {
    std::string joined;
    for (std::size_t i = 0; i < m_words.size(); ++i)
        joined += (i ? " " : "") + m_words[i];
    if (among(joined, {"доброе утро", "добрый день", "добрый вечер", "доброго ранку", "доброго дня", "добрий день",
                       "добрий вечір", "добрий ранок", "good morning", "good afternoon", "good evening"}))
        return VoiceCommand::of(Kind::hello);
    if (m_question)
        return VoiceCommand::assistant(voiceletters::trimmed(m_text, true));
    if (m_words.size() <= 3 &&
        has({"привет", "здравствуй", "hello", "hi", "hey", "привіт", "вітаю", "salut", "bonjour", "тут", "there"}))
        return VoiceCommand::of(Kind::hello);
    if (m_words.size() <= 4 && any({"спасиб", "thank", "дякую", "благодар", "merci"}))
        return VoiceCommand::of(Kind::thanks);
    return VoiceCommand::assistant(voiceletters::trimmed(m_text, true));
}

} // namespace voiceparse

VoiceCommand VoiceCommand::parse(std::string_view text) { return voiceparse::Parser(text).run(); }

} // namespace pelmora
