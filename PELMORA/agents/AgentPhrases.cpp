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
constexpr Phrase hint{"↩ start · ⌥↩ new line · esc close", "↩ запустить · ⌥↩ новая строка · esc закрыть",
                      "↩ запустити · ⌥↩ новий рядок · esc закрити", "↩ lancer · ⌥↩ nouvelle ligne · esc fermer"};
constexpr Phrase pasteNote{"Opens the app in this folder with your task on the clipboard",
                           "Откроет приложение в этой папке, а задача будет в буфере",
                           "Відкриє застосунок у цій теці, а завдання буде в буфері",
                           "Ouvre l’app dans ce dossier, la tâche est dans le presse-papiers"};

namespace {

constexpr Phrase kPlaceholder{"Ask %@ or give it a task…", "Спросите %@ или дайте задачу…",
                              "Запитайте %@ або дайте завдання…", "Demandez à %@ ou confiez une tâche…"};
constexpr Phrase kStarted{"%@ started", "%@ запущен", "%@ запущено", "%@ lancé"};
constexpr Phrase kPaste{"%@ is open · task copied", "%@ открыт · задача в буфере", "%@ відкрито · завдання в буфері",
                        "%@ est ouvert · tâche copiée"};
constexpr Phrase kFailed{"Couldn’t start %@", "Не удалось запустить %@", "Не вдалося запустити %@",
                         "Impossible de lancer %@"};

} // namespace

std::string placeholder(std::string_view agent) { return kPlaceholder(agent); }
std::string started(std::string_view agent) { return kStarted(agent); }
std::string paste(std::string_view agent) { return kPaste(agent); }
std::string failed(std::string_view agent) { return kFailed(agent); }

} // namespace pelmora::AgentPhrases
