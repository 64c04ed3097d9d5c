// SPDX-License-Identifier: MIT
#include "island/PandaPhrases.h"

#include "agents/AgentPhrases.h"

namespace pelmora::PandaPhrases {

constexpr Phrase allow{"Allow", "Разрешить", "Дозволити", "Autoriser"};
constexpr Phrase deny{"Deny", "Отклонить", "Відхилити", "Refuser"};
constexpr Phrase waiting{"Claude is waiting for you", "Claude ждёт вас", "Claude чекає на вас", "Claude vous attend"};
constexpr Phrase show{"Show", "Показать", "Показати", "Afficher"};
constexpr Phrase allowedFromPhone{"Allowed from iPhone", "Разрешено с iPhone", "Дозволено з iPhone",
                                  "Autorisé depuis l’iPhone"};
constexpr Phrase declinedFromPhone{"Answered from iPhone", "Отвечено с iPhone", "Відповідь з iPhone",
                                   "Répondu depuis l’iPhone"};
constexpr Phrase answeredElsewhere{"Answered elsewhere", "Отвечено в другом месте", "Відповідь дано деінде",
                                   "Répondu ailleurs"};
constexpr Phrase commandCut{"command cut short", "команда обрезана", "команду обрізано", "commande tronquée"};
constexpr Phrase companion{
    "Your panda: it types along with agents, dances to music and sleeps at night",
    "Ваша панда: печатает вместе с агентами, танцует под музыку и спит ночью",
    "Ваша панда: друкує разом з агентами, танцює під музику й спить уночі",
    "Votre panda : il tape avec les agents, danse sur la musique et dort la nuit"};

namespace {

constexpr Phrase kAsks{"Claude asks to use %@", "Claude просит: %@", "Claude просить: %@", "Claude demande : %@"};
constexpr Phrase kWantsPermission{"%@ asks for permission", "%@ просит разрешения", "%@ просить дозволу",
                                  "%@ demande la permission"};
constexpr Phrase kHasQuestion{"%@ has a question", "%@ задаёт вопрос", "%@ ставить запитання", "%@ a une question"};
constexpr Phrase kWaitsForYou{"%@ is waiting for you", "%@ ждёт вас", "%@ чекає на вас", "%@ vous attend"};
constexpr Phrase kAllowedItself{"Allowed for Claude: %@", "Разрешено для Claude: %@", "Дозволено для Claude: %@",
                                "Autorisé pour Claude : %@"};

} // namespace

std::string asks(std::string_view tool) { return kAsks(tool); }
std::string wantsPermission(std::string_view agent) { return kWantsPermission(agent); }
std::string hasQuestion(std::string_view agent) { return kHasQuestion(agent); }
std::string waitsForYou(std::string_view agent) { return kWaitsForYou(agent); }
std::string allowedItself(std::string_view tool) { return kAllowedItself(tool); }

std::string moreLines(std::int64_t count) {
    // Plain digits whatever the locale, as in the other counts of the island.
    const std::string digits = std::to_string(count);
    switch (currentLanguage()) {
    case Language::ru: return "ещё " + digits + " " + std::string(AgentPhrases::slavic(count, "строка", "строки", "строк"));
    case Language::uk: return "ще " + digits + " " + std::string(AgentPhrases::slavic(count, "рядок", "рядки", "рядків"));
    case Language::fr: return digits + (count == 1 ? " ligne de plus" : " lignes de plus");
    case Language::en: break;
    }
    return "+" + digits + (count == 1 ? " more line" : " more lines");
}

std::string moreTimers(std::int64_t count) {
    const std::string digits = std::to_string(count);
    switch (currentLanguage()) {
    case Language::ru:
        return "ещё " + digits + " " + std::string(AgentPhrases::slavic(count, "таймер", "таймера", "таймеров"));
    case Language::uk:
        return "ще " + digits + " " + std::string(AgentPhrases::slavic(count, "таймер", "таймери", "таймерів"));
    case Language::fr: return digits + (count == 1 ? " minuteur de plus" : " minuteurs de plus");
    case Language::en: break;
    }
    return "+" + digits + (count == 1 ? " more timer" : " more timers");
}

} // namespace pelmora::PandaPhrases
