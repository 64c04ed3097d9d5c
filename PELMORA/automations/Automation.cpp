// SPDX-License-Identifier: MIT
#include "automations/Automation.h"

#include <array>
#include <cstddef>
#include <utility>

namespace pelmora {

namespace {

using TK = AutomationTrigger::Kind;
using CK = AutomationCondition::Kind;
using SK = AutomationStep::Kind;

// One kind of a trigger, condition or step: its stored name, its icon (a name in the symbol set
// the kit maps to the desktop's icons) and its title. Each table lists the kinds in their order.
template <typename Kind> struct AutomationKindRow {
    Kind kind;
    std::string_view raw;
    std::string_view symbol;
    Phrase title;
};

template <typename Kind, std::size_t N>
constexpr std::array<Kind, N> automationKinds(const std::array<AutomationKindRow<Kind>, N>& rows) {
    std::array<Kind, N> kinds{};
    for (std::size_t i = 0; i < N; ++i)
        kinds[i] = rows[i].kind;
    return kinds;
}

template <typename Kind, std::size_t N>
constexpr bool automationKindsInOrder(const std::array<AutomationKindRow<Kind>, N>& rows) {
    for (std::size_t i = 0; i < N; ++i)
        if (static_cast<std::size_t>(rows[i].kind) != i)
            return false;
    return true;
}

constexpr std::array<AutomationKindRow<TK>, 10> kTriggers{{
    {TK::deviceConnected, "deviceConnected", "headphones",
     {"Audio device connects", "Подключилось аудиоустройство", "Підключено аудіопристрій",
      "Un appareil audio se connecte"}},
    {TK::deviceDisconnected, "deviceDisconnected", "headphones.slash",
     {"Audio device disconnects", "Отключилось аудиоустройство", "Відключено аудіопристрій",
      "Un appareil audio se déconnecte"}},
    {TK::fileAdded, "fileAdded", "folder.badge.plus",
     {"File appears in a folder", "В папке появился файл", "У теці зʼявився файл",
      "Un fichier arrive dans un dossier"}},
    {TK::appLaunched, "appLaunched", "app.badge.checkmark",
     {"App opens", "Открылось приложение", "Відкрито застосунок", "Une app s’ouvre"}},
    {TK::appQuit, "appQuit", "xmark.app",
     {"App quits", "Закрылось приложение", "Закрито застосунок", "Une app se ferme"}},
    {TK::agentFinished, "agentFinished", "sparkles",
     {"AI agent finishes", "ИИ-агент закончил", "ШІ-агент завершив", "Un agent IA termine"}},
    {TK::batteryBelow, "batteryBelow", "battery.25percent",
     {"Battery drops below", "Батарея ниже", "Батарея нижче", "Batterie sous"}},
    {TK::powerConnected, "powerConnected", "powerplug.fill",
     {"Charger connected", "Подключили зарядку", "Підключено зарядку", "Chargeur branché"}},
    {TK::powerDisconnected, "powerDisconnected", "powerplug",
     {"Charger disconnected", "Отключили зарядку", "Відключено зарядку", "Chargeur débranché"}},
    {TK::schedule, "schedule", "clock",
     {"At a time", "В заданное время", "У заданий час", "À une heure"}},
}};
static_assert(automationKindsInOrder(kTriggers));
constexpr auto kTriggerKinds = automationKinds(kTriggers);

constexpr std::array<AutomationKindRow<CK>, 9> kConditions{{
    {CK::batteryBelow, "batteryBelow", "battery.50percent",
     {"Battery below", "Батарея ниже", "Батарея нижче", "Batterie sous"}},
    {CK::batteryAbove, "batteryAbove", "battery.50percent",
     {"Battery above", "Батарея выше", "Батарея вище", "Batterie au-dessus de"}},
    {CK::onPower, "onPower", "powerplug.fill",
     {"On charger", "На зарядке", "На зарядці", "Sur secteur"}},
    {CK::onBattery, "onBattery", "battery.75percent",
     {"On battery", "От батареи", "Від батареї", "Sur batterie"}},
    {CK::appRunning, "appRunning", "app",
     {"App is open", "Приложение открыто", "Застосунок відкрито", "L’app est ouverte"}},
    {CK::appNotRunning, "appNotRunning", "app",
     {"App isn’t open", "Приложение не открыто", "Застосунок не відкрито",
      "L’app n’est pas ouverte"}},
    {CK::timeBetween, "timeBetween", "clock",
     {"Time between", "Время между", "Час між", "Heure entre"}},
    {CK::weekdays, "weekdays", "calendar", {"On days", "По дням", "За днями", "Certains jours"}},
    {CK::outputIs, "outputIs", "speaker.wave.2",
     {"Sound plays through", "Звук идёт через", "Звук іде через", "Le son sort par"}},
}};
static_assert(automationKindsInOrder(kConditions));
constexpr auto kConditionKinds = automationKinds(kConditions);

constexpr std::array<AutomationKindRow<SK>, 16> kSteps{{
    {SK::notice, "notice", "capsule.inset.filled",
     {"Show in the island", "Показать в островке", "Показати в острівці", "Afficher dans l’îlot"}},
    {SK::sound, "sound", "bell.fill",
     {"Play a sound", "Проиграть звук", "Відтворити звук", "Jouer un son"}},
    {SK::setVolume, "setVolume", "speaker.wave.2.fill",
     {"Set volume", "Громкость", "Гучність", "Régler le volume"}},
    {SK::switchOutput, "switchOutput", "arrow.triangle.swap",
     {"Switch sound output", "Переключить выход звука", "Перемкнути вихід звуку",
      "Changer de sortie audio"}},
    {SK::muteMics, "muteMics", "mic.slash.fill",
     {"Mute microphones", "Выключить микрофоны", "Вимкнути мікрофони", "Couper les micros"}},
    {SK::unmuteMics, "unmuteMics", "mic.fill",
     {"Turn microphones on", "Включить микрофоны", "Увімкнути мікрофони", "Activer les micros"}},
    {SK::openApp, "openApp", "arrow.up.forward.app",
     {"Open app", "Открыть приложение", "Відкрити застосунок", "Ouvrir une app"}},
    {SK::quitApp, "quitApp", "xmark.app",
     {"Quit app", "Закрыть приложение", "Закрити застосунок", "Quitter une app"}},
    {SK::openURL, "openURL", "link",
     {"Open a link", "Открыть ссылку", "Відкрити посилання", "Ouvrir un lien"}},
    {SK::shortcut, "shortcut", "square.stack.3d.up.fill",
     {"Run a Shortcut", "Запустить быструю команду", "Запустити швидку команду",
      "Lancer un raccourci"}},
    {SK::feature, "feature", "switch.2",
     {"Turn a PELMORA feature on/off", "Вкл/выкл функцию PELMORA", "Увімк/вимк функцію PELMORA",
      "Activer/couper une fonction PELMORA"}},
    {SK::action, "action", "wand.and.rays",
     {"Run an action", "Выполнить действие", "Виконати дію", "Lancer une action"}},
    {SK::renameFile, "renameFile", "character.cursor.ibeam",
     {"Rename the file", "Переименовать файл", "Перейменувати файл", "Renommer le fichier"}},
    {SK::moveFile, "moveFile", "folder",
     {"Move the file", "Переместить файл", "Перемістити файл", "Déplacer le fichier"}},
    {SK::shelf, "shelf", "tray.and.arrow.down",
     {"Add to Shelf", "Положить на полку", "Покласти на полицю", "Mettre sur l’étagère"}},
    {SK::wait, "wait", "hourglass", {"Wait", "Подождать", "Зачекати", "Attendre"}},
}};
static_assert(automationKindsInOrder(kSteps));
constexpr auto kStepKinds = automationKinds(kSteps);

template <typename Kind, std::size_t N>
std::optional<Kind> automationKindNamed(const std::array<AutomationKindRow<Kind>, N>& rows,
                                        std::string_view raw) {
    for (const AutomationKindRow<Kind>& row : rows)
        if (row.raw == raw)
            return row.kind;
    return std::nullopt;
}

} // namespace

std::span<const TK> AutomationTrigger::allKinds() {
    return kTriggerKinds;
}
std::string_view AutomationTrigger::rawValue(Kind kind) {
    return kTriggers[static_cast<std::size_t>(kind)].raw;
}
std::optional<TK> AutomationTrigger::kindNamed(std::string_view raw) {
    return automationKindNamed(kTriggers, raw);
}
Phrase AutomationTrigger::title(Kind kind) {
    return kTriggers[static_cast<std::size_t>(kind)].title;
}
std::string_view AutomationTrigger::symbol(Kind kind) {
    return kTriggers[static_cast<std::size_t>(kind)].symbol;
}

std::span<const CK> AutomationCondition::allKinds() {
    return kConditionKinds;
}
std::string_view AutomationCondition::rawValue(Kind kind) {
    return kConditions[static_cast<std::size_t>(kind)].raw;
}
std::optional<CK> AutomationCondition::kindNamed(std::string_view raw) {
    return automationKindNamed(kConditions, raw);
}
Phrase AutomationCondition::title(Kind kind) {
    return kConditions[static_cast<std::size_t>(kind)].title;
}
std::string_view AutomationCondition::symbol(Kind kind) {
    return kConditions[static_cast<std::size_t>(kind)].symbol;
}

std::span<const SK> AutomationStep::allKinds() {
    return kStepKinds;
}
std::string_view AutomationStep::rawValue(Kind kind) {
    return kSteps[static_cast<std::size_t>(kind)].raw;
}
std::optional<SK> AutomationStep::kindNamed(std::string_view raw) {
    return automationKindNamed(kSteps, raw);
}
Phrase AutomationStep::title(Kind kind) {
    return kSteps[static_cast<std::size_t>(kind)].title;
}
std::string_view AutomationStep::symbol(Kind kind) {
    return kSteps[static_cast<std::size_t>(kind)].symbol;
}

const AutomationEvent& AutomationEvent::manual() {
    static const AutomationEvent event{};
    return event;
}

AutomationRecord::AutomationRecord(std::string name, Date date, bool ok,
                                   std::optional<std::string> detail)
    : id(QUuid::createUuid()), name(std::move(name)), date(date), ok(ok),
      detail(std::move(detail)) {}

} // namespace pelmora
