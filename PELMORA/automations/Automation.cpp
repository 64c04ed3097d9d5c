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
    Phrase{"Audio device connects", "Подключилось аудиоустройство", "Підключено аудіопристрій",
           "Un appareil audio se connecte"},
    Phrase{"Audio device disconnects", "Отключилось аудиоустройство", "Відключено аудіопристрій",
           "Un appareil audio se déconnecte"},
    Phrase{"File appears in a folder", "В папке появился файл", "У теці зʼявився файл", "Un fichier arrive dans un dossier"},
    Phrase{"App opens", "Открылось приложение", "Відкрито застосунок", "Une app s’ouvre"},
    Phrase{"App quits", "Закрылось приложение", "Закрито застосунок", "Une app se ferme"},
    Phrase{"AI agent finishes", "ИИ-агент закончил", "ШІ-агент завершив", "Un agent IA termine"},
    Phrase{"Battery drops below", "Батарея ниже", "Батарея нижче", "Batterie sous"},
    Phrase{"Charger connected", "Подключили зарядку", "Підключено зарядку", "Chargeur branché"},
    Phrase{"Charger disconnected", "Отключили зарядку", "Відключено зарядку", "Chargeur débranché"},
    Phrase{"At a time", "В заданное время", "У заданий час", "À une heure"},
};
constexpr std::array<std::string_view, 10> kTriggerSymbols{
    "headphones", "headphones.slash", "folder.badge.plus", "app.badge.checkmark", "xmark.app",
    "sparkles", "battery.25percent", "powerplug.fill", "powerplug", "clock"};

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
constexpr std::array<Phrase, 9> kConditionTitles{
    Phrase{"Battery below", "Батарея ниже", "Батарея нижче", "Batterie sous"},
    Phrase{"Battery above", "Батарея выше", "Батарея вище", "Batterie au-dessus de"},
    Phrase{"On charger", "На зарядке", "На зарядці", "Sur secteur"},
    Phrase{"On battery", "От батареи", "Від батареї", "Sur batterie"},
    Phrase{"App is open", "Приложение открыто", "Застосунок відкрито", "L’app est ouverte"},
    Phrase{"App isn’t open", "Приложение не открыто", "Застосунок не відкрито", "L’app n’est pas ouverte"},
    Phrase{"Time between", "Время между", "Час між", "Heure entre"},
    Phrase{"On days", "По дням", "За днями", "Certains jours"},
    Phrase{"Sound plays through", "Звук идёт через", "Звук іде через", "Le son sort par"},
};
constexpr std::array<std::string_view, 9> kConditionSymbols{
    "battery.50percent", "battery.50percent", "powerplug.fill", "battery.75percent", "app",
    "app", "clock", "calendar", "speaker.wave.2"};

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
    Phrase{"Show in the island", "Показать в островке", "Показати в острівці", "Afficher dans l’îlot"},
    Phrase{"Play a sound", "Проиграть звук", "Відтворити звук", "Jouer un son"},
    Phrase{"Set volume", "Громкость", "Гучність", "Régler le volume"},
    Phrase{"Switch sound output", "Переключить выход звука", "Перемкнути вихід звуку", "Changer de sortie audio"},
    Phrase{"Mute microphones", "Выключить микрофоны", "Вимкнути мікрофони", "Couper les micros"},
    Phrase{"Turn microphones on", "Включить микрофоны", "Увімкнути мікрофони", "Activer les micros"},
    Phrase{"Open app", "Открыть приложение", "Відкрити застосунок", "Ouvrir une app"},
    Phrase{"Quit app", "Закрыть приложение", "Закрити застосунок", "Quitter une app"},
    Phrase{"Open a link", "Открыть ссылку", "Відкрити посилання", "Ouvrir un lien"},
    Phrase{"Run a Shortcut", "Запустить быструю команду", "Запустити швидку команду", "Lancer un raccourci"},
    Phrase{"Turn a PELMORA feature on/off", "Вкл/выкл функцию PELMORA", "Увімк/вимк функцію PELMORA",
           "Activer/couper une fonction PELMORA"},
    Phrase{"Run an action", "Выполнить действие", "Виконати дію", "Lancer une action"},
    Phrase{"Rename the file", "Переименовать файл", "Перейменувати файл", "Renommer le fichier"},
    Phrase{"Move the file", "Переместить файл", "Перемістити файл", "Déplacer le fichier"},
    Phrase{"Add to Shelf", "Положить на полку", "Покласти на полицю", "Mettre sur l’étagère"},
    Phrase{"Wait", "Подождать", "Зачекати", "Attendre"},
};

constexpr std::array<std::string_view, 16> kStepSymbols{
    "capsule.inset.filled", "bell.fill", "speaker.wave.2.fill", "arrow.triangle.swap", "mic.slash.fill", "mic.fill",
    "arrow.up.forward.app", "xmark.app", "link", "square.stack.3d.up.fill", "switch.2", "wand.and.rays",
    "character.cursor.ibeam", "folder", "tray.and.arrow.down", "hourglass"};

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
std::string_view AutomationTrigger::symbol(Kind kind) { return kTriggerSymbols[static_cast<std::size_t>(kind)]; }

std::span<const CK> AutomationCondition::allKinds() { return kConditionKinds; }
std::string_view AutomationCondition::rawValue(Kind kind) { return nameOf(kConditions, kind); }
std::optional<CK> AutomationCondition::kindNamed(std::string_view raw) { return kindOf(kConditions, raw); }
Phrase AutomationCondition::title(Kind kind) { return kConditionTitles[static_cast<std::size_t>(kind)]; }
std::string_view AutomationCondition::symbol(Kind kind) { return kConditionSymbols[static_cast<std::size_t>(kind)]; }

std::span<const SK> AutomationStep::allKinds() { return kStepKinds; }
std::string_view AutomationStep::rawValue(Kind kind) { return nameOf(kSteps, kind); }
std::optional<SK> AutomationStep::kindNamed(std::string_view raw) { return kindOf(kSteps, raw); }
Phrase AutomationStep::title(Kind kind) { return kStepTitles[static_cast<std::size_t>(kind)]; }
std::string_view AutomationStep::symbol(Kind kind) { return kStepSymbols[static_cast<std::size_t>(kind)]; }

const AutomationEvent& AutomationEvent::manual() {
    static const AutomationEvent event{};
    return event;
}

AutomationRecord::AutomationRecord(std::string name, Date date, bool ok, std::optional<std::string> detail)
    : id(QUuid::createUuid()), name(std::move(name)), date(date), ok(ok), detail(std::move(detail)) {}

} // namespace pelmora
