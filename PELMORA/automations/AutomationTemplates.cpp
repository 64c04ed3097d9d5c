// SPDX-License-Identifier: MIT
#include "automations/AutomationTemplates.h"

#include "Base/Files.h"

#include <filesystem>
#include <string_view>

namespace pelmora::AutomationTemplates {

namespace {

using TK = AutomationTrigger::Kind;
using CK = AutomationCondition::Kind;
using SK = AutomationStep::Kind;

// The desktop ids of the applications the templates open or wait for, with the names shown for them.
struct TemplateApp {
    std::string_view desktopId;
    std::string_view label;
};
constexpr TemplateApp kTemplateZoom{"Zoom", "Zoom"};
constexpr TemplateApp kTemplateCursor{"cursor", "Cursor"};

// A Bluetooth headset names its sound output after itself; "Headset" is the part most such names share.
constexpr std::string_view kHeadset = "Headset";
constexpr Phrase kHeadsetName{"Bluetooth headset connected", "Подключилась Bluetooth-гарнитура", "Підключено Bluetooth-гарнітуру",
                              "Casque Bluetooth connecté"};
constexpr Phrase kDownloadsName{"PDF in Downloads", "PDF в Загрузках", "PDF у Завантаженнях", "PDF dans Téléchargements"};
constexpr Phrase kZoomName{"Zoom meeting", "Встреча в Zoom", "Зустріч у Zoom", "Réunion Zoom"};
constexpr Phrase kAgentName{"Agent finished", "Агент закончил", "Агент завершив", "Agent terminé"};
constexpr Phrase kBatteryName{"Battery below 20%", "Батарея ниже 20%", "Батарея нижче 20%", "Batterie sous 20 %"};
constexpr Phrase kDoNotDisturb{"Do Not Disturb", "Не беспокоить", "Не турбувати", "Ne pas déranger"};
constexpr Phrase kMeetingMode{"Meeting mode", "Режим встречи", "Режим зустрічі", "Mode réunion"};
constexpr Phrase kHeavyFeaturesOff{"Battery {battery} · heavy features off", "Батарея {battery} · тяжёлые функции выключены",
                                   "Батарея {battery} · важкі функції вимкнено",
                                   "Batterie {battery} · fonctions lourdes coupées"};

std::string templateText(const Phrase& phrase) { return std::string(phrase.text()); }

AutomationStep templateStep(SK kind, std::string text = {}, std::string label = {}) {
    AutomationStep step;
    step.kind = kind;
    step.text = std::move(text);
    step.label = std::move(label);
    return step;
}

AutomationStep templateNumberStep(SK kind, std::int64_t number) {
    AutomationStep step = templateStep(kind);
    step.number = number;
    return step;
}

AutomationStep templateFeatureOff(std::string feature) {
    AutomationStep step = templateStep(SK::feature, std::move(feature));
    step.flag = false;
    return step;
}

Automation templateAutomation(const Phrase& name, TK kind, std::vector<AutomationStep> steps) {
    Automation automation;
    automation.name = templateText(name);
    automation.trigger.kind = kind;
    automation.steps = std::move(steps);
    return automation;
}

} // namespace

std::vector<Automation> all() {
    const std::filesystem::path home = base::homeFolder();
    std::vector<Automation> out;

    Automation& headset = out.emplace_back(templateAutomation(
        kHeadsetName, TK::deviceConnected,
        {templateStep(SK::switchOutput, std::string(kHeadset)), templateNumberStep(SK::setVolume, 35),
         templateStep(SK::notice, "{device} · 35%")}));
    headset.trigger.text = std::string(kHeadset);

    Automation& downloads = out.emplace_back(templateAutomation(
        kDownloadsName, TK::fileAdded,
        {templateStep(SK::renameFile, "{date} {name}"), templateStep(SK::moveFile, (home / "Documents" / "PDF").string()),
         templateStep(SK::shelf), templateStep(SK::notice, "{file}")}));
    downloads.trigger.text = (home / "Downloads").string();
    downloads.trigger.extensions = "pdf";

    Automation& zoom = out.emplace_back(templateAutomation(
        kZoomName, TK::appLaunched,
        {templateStep(SK::unmuteMics), templateNumberStep(SK::setVolume, 60),
         templateStep(SK::shortcut, templateText(kDoNotDisturb)), templateStep(SK::notice, templateText(kMeetingMode))}));
    zoom.trigger.text = std::string(kTemplateZoom.desktopId);
    zoom.trigger.label = std::string(kTemplateZoom.label);

    out.push_back(templateAutomation(
        kAgentName, TK::agentFinished,
        {templateStep(SK::notice, "{agent} · {project}"), templateStep(SK::sound, "complete"),
         templateStep(SK::openApp, std::string(kTemplateCursor.desktopId), std::string(kTemplateCursor.label))}));

    Automation& battery = out.emplace_back(templateAutomation(
        kBatteryName, TK::batteryBelow,
        {templateFeatureOff("islandEqualizer"), templateFeatureOff("islandLyrics"), templateFeatureOff("islandCamera"),
         templateStep(SK::notice, templateText(kHeavyFeaturesOff))}));
    battery.trigger.number = 20;
    AutomationCondition onBattery;
    onBattery.kind = CK::onBattery;
    battery.conditions.push_back(onBattery);
    return out;
}

} // namespace pelmora::AutomationTemplates
