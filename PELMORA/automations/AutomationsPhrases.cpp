// SPDX-License-Identifier: MIT
#include "automations/AutomationsPhrases.h"

#include "agents/AgentKind.h"
#include "automations/AutomationEngine.h"
#include "spine/Say.h"

#include <algorithm>
#include <filesystem>

namespace pelmora::AutomationsPhrases {

const Phrase lead{"When → if → do", "Когда → если → сделать", "Коли → якщо → зробити", "Quand → si → faire"};
const Phrase leadDetail{
    "Something happens on this computer and PELMORA does the steps for you, even with the panel closed.",
    "Что-то происходит на этом компьютере — и PELMORA сам выполняет шаги, даже при закрытой панели.",
    "Щось відбувається на цьому компʼютері — і PELMORA сам виконує кроки, навіть із закритою панеллю.",
    "Quelque chose se passe sur cet ordinateur et PELMORA fait les étapes, même panneau fermé."};
const Phrase paused{"Automations are off in Features", "Автоматизации выключены в «Возможностях»",
                              "Автоматизації вимкнено в «Можливостях»", "Automatisations coupées dans Fonctions"};
const Phrase turnOn{"Turn on", "Включить", "Увімкнути", "Activer"};
const Phrase newAutomation{"New automation", "Новая автоматизация", "Нова автоматизація",
                                     "Nouvelle automatisation"};
const Phrase untitled{"New automation", "Новая автоматизация", "Нова автоматизація", "Nouvelle automatisation"};
const Phrase templates{"Templates", "Шаблоны", "Шаблони", "Modèles"};
const Phrase recent{"Recent runs", "Последние запуски", "Останні запуски", "Derniers lancements"};
const Phrase runNow{"Run now", "Запустить", "Запустити", "Lancer"};
const Phrase duplicate{"Duplicate", "Дублировать", "Дублювати", "Dupliquer"};
const Phrase deleteAutomation{"Delete", "Удалить", "Видалити", "Supprimer"};
const Phrase namePrompt{"Name", "Название", "Назва", "Nom"};
const Phrase enabled{"On", "Включена", "Увімкнено", "Active"};
const Phrase island{"Show progress in the island", "Показывать ход в островке", "Показувати хід в острівці",
                              "Afficher la progression dans l’îlot"};
const Phrase when{"When", "Когда", "Коли", "Quand"};
const Phrase ifTitle{"If", "Если", "Якщо", "Si"};
const Phrase doTitle{"Do", "Сделать", "Зробити", "Faire"};
const Phrase optional{"optional", "необязательно", "необовʼязково", "facultatif"};
const Phrase addCondition{"Condition", "Условие", "Умова", "Condition"};
const Phrase addStep{"Step", "Шаг", "Крок", "Étape"};
const Phrase placeholders{
    "Notices can use {file}, {agent}, {project}, {device}, {battery} and {app}. Renaming takes {name}, {date}, {time} "
    "and {n}.",
    "В уведомлениях можно писать {file}, {agent}, {project}, {device}, {battery} и {app}. В имени файла — {name}, "
    "{date}, {time} и {n}.",
    "У сповіщеннях можна писати {file}, {agent}, {project}, {device}, {battery} та {app}. В імені файлу — {name}, "
    "{date}, {time} і {n}.",
    "Les notices acceptent {file}, {agent}, {project}, {device}, {battery} et {app}. Le renommage : {name}, {date}, "
    "{time}, {n}."};
const Phrase anyDevice{"Any device, or a name like Headset", "Любое или название, например Headset",
                                 "Будь-який або назва, наприклад Headset", "N’importe lequel, ou un nom comme Headset"};
const Phrase extensions{"File types: pdf, jpg (empty = any)", "Типы файлов: pdf, jpg (пусто — любые)",
                                  "Типи файлів: pdf, jpg (порожньо — будь-які)", "Types : pdf, jpg (vide = tous)"};
const Phrase deviceName{"Device name, like Headset", "Название, например Headset", "Назва, наприклад Headset",
                                  "Nom de l’appareil, comme Headset"};
const Phrase noticePrompt{"Text, e.g. {agent} finished", "Текст, например {agent} закончил",
                                    "Текст, наприклад {agent} завершив", "Texte, ex. {agent} a fini"};
const Phrase leadingDots{"A name starting with a dot would hide the file: its leading dots are dropped",
                         "Имя с точкой в начале скрыло бы файл: начальные точки убираются",
                         "Назва з крапкою на початку сховала б файл: початкові крапки прибираються",
                         "Un nom commençant par un point masquerait le fichier : ces points sont retirés"};
const Phrase needsFileTrigger{"Works when the trigger is a file in a folder",
                                        "Работает, когда триггер — файл в папке", "Працює, коли тригер — файл у теці",
                                        "Fonctionne avec un fichier dans un dossier"};
const Phrase chooseFolder{"Choose a folder", "Выбрать папку", "Вибрати теку", "Choisir un dossier"};
const Phrase change{"Change", "Изменить", "Змінити", "Changer"};
const Phrase chooseApp{"Choose an app", "Выбрать приложение", "Вибрати застосунок", "Choisir une app"};
const Phrase otherApp{"Other app…", "Другое приложение…", "Інший застосунок…", "Autre app…"};
const Phrase anyAgent{"Any agent", "Любой агент", "Будь-який агент", "N’importe quel agent"};
const Phrase chooseFeature{"Choose a feature", "Выбрать функцию", "Вибрати функцію", "Choisir une fonction"};
const Phrase on{"Turn on", "Включить", "Увімкнути", "Activer"};
const Phrase off{"Turn off", "Выключить", "Вимкнути", "Couper"};
const Phrase chooseAction{"Choose an action", "Выбрать действие", "Вибрати дію", "Choisir une action"};
const Phrase quickActions{"PELMORA", "PELMORA", "PELMORA", "PELMORA"};
const Phrase fileActions{"With the file", "С файлом", "З файлом", "Avec le fichier"};
const Phrase everyDay{"Every day", "Каждый день", "Щодня", "Tous les jours"};
const Phrase shortcutPrompt{"Shortcut name", "Название быстрой команды", "Назва швидкої команди",
                                      "Nom du raccourci"};
const Phrase noShortcuts{"No shortcuts found", "Быстрых команд нет", "Швидких команд немає", "Aucun raccourci"};

namespace {

constexpr Phrase kCountOn{"%d of %d on", "Включено %d из %d", "Увімкнено %d з %d", "%d sur %d actives"};
constexpr Phrase kNoneYet{"None yet · start from a template", "Пока нет · начните с шаблона",
                          "Поки немає · почніть із шаблону", "Aucune · partez d’un modèle"};
constexpr Phrase kStepCount{"%d steps", "шагов: %d", "кроків: %d", "%d étapes"};
constexpr Phrase kLastRun{"Last run %@", "Последний запуск: %@", "Останній запуск: %@", "Dernier lancement %@"};
constexpr Phrase kWaitSeconds{"Wait %d s", "Ждать %d с", "Чекати %d с", "Attendre %d s"};

std::string automationTriggerDetail(const AutomationTrigger& trigger) {
    using TK = AutomationTrigger::Kind;
    switch (trigger.kind) {
    case TK::deviceConnected:
    case TK::deviceDisconnected:
        return trigger.text.empty() ? std::string() : " · " + trigger.text;
    case TK::fileAdded: {
        std::string detail = " · " + std::filesystem::path(AutomationEngine::expand(trigger.text)).filename().string();
        if (!trigger.extensions.empty())
            detail += " · " + trigger.extensions;
        return detail;
    }
    case TK::appLaunched:
    case TK::appQuit:
        return trigger.label.empty() ? std::string() : " · " + trigger.label;
    case TK::agentFinished: {
        const auto agent = agentKindFromRaw(trigger.text);
        return " · " + std::string(agent ? agentTitle(*agent) : anyAgent.text());
    }
    case TK::batteryBelow:
        return " " + Say::percent(static_cast<double>(trigger.number));
    case TK::powerConnected:
    case TK::powerDisconnected:
        return {};
    case TK::schedule:
        return " " + AutomationEngine::clock(trigger.number);
    }
    return {};
}

} // namespace

std::string subtitle(std::span<const Automation> automations) {
    if (automations.empty())
        return std::string(kNoneYet.text());
    const auto on = std::count_if(automations.begin(), automations.end(), [](const Automation& a) { return a.enabled; });
    std::string line = kCountOn(static_cast<std::int64_t>(on), static_cast<std::int64_t>(automations.size()));
    std::optional<std::chrono::system_clock::time_point> latest;
    for (const Automation& a : automations)
        if (a.lastRun && (!latest || *a.lastRun > *latest))
            latest = a.lastRun;
    if (latest)
        line += " · " + Say::ago(*latest);
    return line;
}

std::string summary(const Automation& automation) {
    return std::string(AutomationTrigger::title(automation.trigger.kind).text()) + automationTriggerDetail(automation.trigger) +
           " → " + kStepCount(static_cast<std::int64_t>(automation.steps.size()));
}

std::string lastRun(std::string_view when) { return kLastRun(std::string(when)); }

std::string seconds(std::int64_t count) { return kWaitSeconds(count); }

std::array<std::string_view, 7> weekdays() {
    switch (currentLanguage()) {
    case Language::ru: return {"Пн", "Вт", "Ср", "Чт", "Пт", "Сб", "Вс"};
    case Language::uk: return {"Пн", "Вт", "Ср", "Чт", "Пт", "Сб", "Нд"};
    case Language::fr: return {"Lu", "Ma", "Me", "Je", "Ve", "Sa", "Di"};
    case Language::en: break;
    }
    return {"Mo", "Tu", "We", "Th", "Fr", "Sa", "Su"};
}

} // namespace pelmora::AutomationsPhrases
