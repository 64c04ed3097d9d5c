// SPDX-License-Identifier: MIT
#include "automations/Automation.h"

#include <array>
#include <utility>

namespace pelmora {

namespace {

using TK = AutomationTrigger::Kind;
using CK = AutomationCondition::Kind;
using SK = AutomationStep::Kind;

constexpr std::array<std::pair<TK, std::string_view>, 10> kTriggers{{
    {TK::deviceConnected, "deviceConnected"},
    {TK::deviceDisconnected, "deviceDisconnected"},
    {TK::fileAdded, "fileAdded"},
    {TK::appLaunched, "appLaunched"},
    {TK::appQuit, "appQuit"},
    {TK::agentFinished, "agentFinished"},
    {TK::batteryBelow, "batteryBelow"},
    {TK::powerConnected, "powerConnected"},
    {TK::powerDisconnected, "powerDisconnected"},
    {TK::schedule, "schedule"},
}};
constexpr std::array<TK, 10> kTriggerKinds{TK::deviceConnected, TK::deviceDisconnected, TK::fileAdded,
                                           TK::appLaunched,     TK::appQuit,            TK::agentFinished,
                                           TK::batteryBelow,    TK::powerConnected,     TK::powerDisconnected,
                                           TK::schedule};
constexpr std::array<Phrase, 10> kTriggerTitles{
    Phrase{"Device connected", "Устройство подключено", "Пристрій підключено", "Appareil connecté"},
    Phrase{"Device disconnected", "Устройство отключено", "Пристрій відключено", "Appareil déconnecté"},
    Phrase{"File added to a folder", "Файл появился в папке", "Файл зʼявився в теці", "Fichier ajouté à un dossier"},
    Phrase{"App opened", "Приложение открыто", "Застосунок відкрито", "App ouverte"},
    Phrase{"App quit", "Приложение закрыто", "Застосунок закрито", "App quittée"},
    Phrase{"AI agent finished", "ИИ-агент закончил", "ШІ-агент завершив", "Agent IA terminé"},
    Phrase{"Battery below", "Батарея ниже", "Батарея нижче", "Batterie sous"},
    Phrase{"Charger connected", "Зарядка подключена", "Заряджання підключено", "Chargeur branché"},
    Phrase{"Charger disconnected", "Зарядка отключена", "Заряджання відключено", "Chargeur débranché"},
    Phrase{"On a schedule", "По расписанию", "За розкладом", "Selon un horaire"},
};

constexpr std::array<std::pair<CK, std::string_view>, 9> kConditions{{
    {CK::batteryBelow, "batteryBelow"},
    {CK::batteryAbove, "batteryAbove"},
    {CK::onPower, "onPower"},
    {CK::onBattery, "onBattery"},
    {CK::appRunning, "appRunning"},
    {CK::appNotRunning, "appNotRunning"},
    {CK::timeBetween, "timeBetween"},
    {CK::weekdays, "weekdays"},
    {CK::outputIs, "outputIs"},
}};
constexpr std::array<CK, 9> kConditionKinds{CK::batteryBelow, CK::batteryAbove,    CK::onPower,
                                            CK::onBattery,    CK::appRunning,      CK::appNotRunning,
                                            CK::timeBetween,  CK::weekdays,        CK::outputIs};

constexpr std::array<std::pair<SK, std::string_view>, 16> kSteps{{
    {SK::notice, "notice"},
    {SK::sound, "sound"},
    {SK::setVolume, "setVolume"},
    {SK::switchOutput, "switchOutput"},
    {SK::muteMics, "muteMics"},
    {SK::unmuteMics, "unmuteMics"},
    {SK::openApp, "openApp"},
    {SK::quitApp, "quitApp"},
    {SK::openURL, "openURL"},
    {SK::shortcut, "shortcut"},
    {SK::feature, "feature"},
    {SK::action, "action"},
    {SK::renameFile, "renameFile"},
    {SK::moveFile, "moveFile"},
    {SK::shelf, "shelf"},
    {SK::wait, "wait"},
}};
constexpr std::array<SK, 16> kStepKinds{SK::notice,   SK::sound,      SK::setVolume, SK::switchOutput,
                                        SK::muteMics, SK::unmuteMics, SK::openApp,   SK::quitApp,
                                        SK::openURL,  SK::shortcut,   SK::feature,   SK::action,
                                        SK::renameFile, SK::moveFile, SK::shelf,     SK::wait};
constexpr std::array<Phrase, 16> kStepTitles{
    Phrase{"Show a notice", "Показать уведомление", "Показати сповіщення", "Afficher un avis"},
    Phrase{"Play a sound", "Проиграть звук", "Програти звук", "Jouer un son"},
    Phrase{"Set the volume", "Задать громкость", "Задати гучність", "Régler le volume"},
    Phrase{"Switch the output", "Переключить выход", "Перемкнути вихід", "Changer de sortie"},
    Phrase{"Mute the mics", "Выключить микрофоны", "Вимкнути мікрофони", "Couper les micros"},
    Phrase{"Unmute the mics", "Включить микрофоны", "Увімкнути мікрофони", "Réactiver les micros"},
    Phrase{"Open an app", "Открыть приложение", "Відкрити застосунок", "Ouvrir une app"},
    Phrase{"Quit an app", "Закрыть приложение", "Закрити застосунок", "Quitter une app"},
    Phrase{"Open a link", "Открыть ссылку", "Відкрити посилання", "Ouvrir un lien"},
    Phrase{"Run a shortcut", "Запустить быструю команду", "Запустити швидку команду", "Lancer un raccourci"},
    Phrase{"Turn a feature on or off", "Включить или выключить функцию", "Увімкнути чи вимкнути функцію",
           "Activer ou désactiver une fonction"},
    Phrase{"Run an action", "Выполнить действие", "Виконати дію", "Lancer une action"},
    Phrase{"Rename the file", "Переименовать файл", "Перейменувати файл", "Renommer le fichier"},
    Phrase{"Move the file", "Переместить файл", "Перемістити файл", "Déplacer le fichier"},
    Phrase{"Put on the Shelf", "Положить на полку", "Покласти на полицю", "Mettre sur l’étagère"},
    Phrase{"Wait", "Подождать", "Зачекати", "Attendre"},
};

template <typename Kind, std::size_t N>
std::string_view nameOf(const std::array<std::pair<Kind, std::string_view>, N>& table, Kind kind) {
    for (const auto& [k, name] : table)
        if (k == kind)
            return name;
    return {};
}

template <typename Kind, std::size_t N>
std::optional<Kind> kindOf(const std::array<std::pair<Kind, std::string_view>, N>& table, std::string_view raw) {
    for (const auto& [k, name] : table)
        if (name == raw)
            return k;
    return std::nullopt;
}

} // namespace

std::span<const TK> AutomationTrigger::allKinds() { return kTriggerKinds; }
std::string_view AutomationTrigger::rawValue(Kind kind) { return nameOf(kTriggers, kind); }
std::optional<TK> AutomationTrigger::kindNamed(std::string_view raw) { return kindOf(kTriggers, raw); }
Phrase AutomationTrigger::title(Kind kind) { return kTriggerTitles[static_cast<std::size_t>(kind)]; }

std::span<const CK> AutomationCondition::allKinds() { return kConditionKinds; }
std::string_view AutomationCondition::rawValue(Kind kind) { return nameOf(kConditions, kind); }
std::optional<CK> AutomationCondition::kindNamed(std::string_view raw) { return kindOf(kConditions, raw); }

std::span<const SK> AutomationStep::allKinds() { return kStepKinds; }
std::string_view AutomationStep::rawValue(Kind kind) { return nameOf(kSteps, kind); }
std::optional<SK> AutomationStep::kindNamed(std::string_view raw) { return kindOf(kSteps, raw); }
Phrase AutomationStep::title(Kind kind) { return kStepTitles[static_cast<std::size_t>(kind)]; }

} // namespace pelmora
