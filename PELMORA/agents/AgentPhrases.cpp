// SPDX-License-Identifier: MIT
#include "agents/AgentPhrases.h"

namespace pelmora::AgentPhrases {

constexpr Phrase newTask{"New task", "Новая задача", "Нове завдання", "Nouvelle tâche"};
constexpr Phrase send{"Start", "Запустить", "Запустити", "Lancer"};
constexpr Phrase close{"Close", "Закрыть", "Закрити", "Fermer"};
constexpr Phrase noProject{"Choose a project", "Выберите проект", "Виберіть проєкт", "Choisir un projet"};
constexpr Phrase chooseFolder{"Choose folder…", "Выбрать папку…", "Вибрати теку…", "Choisir un dossier…"};
constexpr Phrase choose{"Choose", "Выбрать", "Вибрати", "Choisir"};
constexpr Phrase chooseMessage{"Choose the project folder the agent should work in.",
                               "Выберите папку проекта, в которой будет работать агент.",
                               "Виберіть теку проєкту, в якій працюватиме агент.",
                               "Choisissez le dossier du projet où l’agent doit travailler."};
constexpr Phrase hint{"↩ start · Alt+↩ new line · esc close", "↩ запустить · Alt+↩ новая строка · esc закрыть",
                      "↩ запустити · Alt+↩ новий рядок · esc закрити", "↩ lancer · Alt+↩ nouvelle ligne · esc fermer"};
constexpr Phrase pasteNote{"Opens the app in this folder with your task on the clipboard",
                           "Откроет приложение в этой папке, а задача будет в буфере",
                           "Відкриє застосунок у цій теці, а завдання буде в буфері",
                           "Ouvre l’app dans ce dossier, la tâche est dans le presse-papiers"};

constexpr Phrase waits{"Waiting", "Ждёт", "Чекає", "Attend"};
constexpr Phrase waitsPermission{"Waiting for your permission", "Ждёт вашего разрешения", "Чекає на ваш дозвіл",
                                 "Attend votre autorisation"};
constexpr Phrase waitsAnswer{"Has a question for you", "Задаёт вам вопрос", "Ставить вам запитання",
                             "Vous pose une question"};
constexpr Phrase waitsGeneric{"Waiting for you", "Ждёт вас", "Чекає на вас", "Vous attend"};
constexpr Phrase showChat{"Show this chat's window", "Показать окно этого чата", "Показати вікно цього чату",
                          "Afficher la fenêtre de cette discussion"};
constexpr Phrase openStudio{"Open in Ostrel Engine Studio", "Открыть в Ostrel Engine Studio",
                            "Відкрити в Ostrel Engine Studio", "Ouvrir dans Ostrel Engine Studio"};

namespace {

constexpr Phrase kWaitingCount{"%d waiting", "%d ждёт", "%d чекає", "%d en attente"};
constexpr Phrase kWorkingChats{"%@ at work", "В работе: %@", "У роботі: %@", "%@ en cours"};
constexpr Phrase kEffortHelp{"Thinks at %@", "Уровень размышлений: %@", "Рівень міркувань: %@",
                             "Niveau de réflexion : %@"};

constexpr Phrase kPlaceholder{"Ask %@ or give it a task…", "Спросите %@ или дайте задачу…",
                              "Запитайте %@ або дайте завдання…", "Demandez à %@ ou confiez une tâche…"};
constexpr Phrase kStarted{"%@ started", "%@ запущен", "%@ запущено", "%@ lancé"};
constexpr Phrase kPaste{"%@ is open · task copied", "%@ открыт · задача в буфере", "%@ відкрито · завдання в буфері",
                        "%@ est ouvert · tâche copiée"};
constexpr Phrase kFailed{"Couldn’t start %@", "Не удалось запустить %@", "Не вдалося запустити %@",
                         "Impossible de lancer %@"};

} // namespace

std::string_view slavic(std::int64_t count, std::string_view one, std::string_view few, std::string_view many) {
    const std::int64_t r10 = count % 10;
    const std::int64_t r100 = count % 100;
    if (r10 == 1 && r100 != 11)
        return one;
    if (r10 >= 2 && r10 <= 4 && (r100 < 12 || r100 > 14))
        return few;
    return many;
}

std::string chats(std::int64_t count) {
    const std::string digits = std::to_string(count);
    switch (currentLanguage()) {
    case Language::ru: return digits + " " + std::string(slavic(count, "чат", "чата", "чатов"));
    case Language::uk: return digits + " " + std::string(slavic(count, "чат", "чати", "чатів"));
    case Language::fr: return count == 1 ? "1 discussion" : digits + " discussions";
    case Language::en: break;
    }
    return count == 1 ? "1 chat" : digits + " chats";
}

std::string waitingCount(std::int64_t count) {
    // Plain digits whatever the locale.
    std::string text(kWaitingCount.text());
    text.replace(text.find("%d"), 2, std::to_string(count));
    return text;
}
std::string workingChats(std::int64_t count) { return kWorkingChats(chats(count)); }
std::string effortHelp(std::string_view level) { return kEffortHelp(level); }

std::string placeholder(std::string_view agent) { return kPlaceholder(agent); }
std::string started(std::string_view agent) { return kStarted(agent); }
std::string paste(std::string_view agent) { return kPaste(agent); }
std::string failed(std::string_view agent) { return kFailed(agent); }

} // namespace pelmora::AgentPhrases
