// SPDX-License-Identifier: MIT
#include "automations/AutomationEngine.h"
#include "automations/AutomationTemplates.h"
#include "automations/AutomationsPhrases.h"

#include "Base/Files.h"
#include "spine/Say.h"

#include <gtest/gtest.h>

// The values below name only the fields that differ from the defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <cstdlib>
#include <set>

namespace pelmora {
namespace {

namespace P = AutomationsPhrases;
using TK = AutomationTrigger::Kind;
using SK = AutomationStep::Kind;

class AutomationTextsTest : public ::testing::Test {
protected:
    void SetUp() override { setCurrentLanguage(Language::en); }
    void TearDown() override { setCurrentLanguage(Language::en); }
};

TEST_F(AutomationTextsTest, EngineHelpers) {
    const std::pair<std::int64_t, std::string_view> clocks[] = {
        {0, "00:00"}, {450, "07:30"}, {545, "09:05"}, {1439, "23:59"}, {1440, "00:00"}, {1500, "01:00"}};
    for (const auto& [minutes, text] : clocks)
        EXPECT_EQ(AutomationEngine::clock(minutes), text) << minutes;

    // Noon UTC keeps the local date the same in every time zone the tests run in.
    const auto monday = std::chrono::sys_days(std::chrono::year_month_day(
                            std::chrono::year(2026), std::chrono::month(12), std::chrono::day(14))) +
                        std::chrono::hours(12);
    for (int day = 0; day < 7; ++day)
        EXPECT_EQ(AutomationEngine::weekday(monday + std::chrono::days(day)), day + 1);

    const std::string home = base::homeFolder();
    const std::pair<std::string_view, std::string> paths[] = {
        {"", ""},
        {" \t ", ""},
        {"  ~/Downloads/ ", home + "/Downloads"},
        {"~", home},
        {"/tmp//a/./b/../c/", "/tmp/a/c"},
        {"/..", "/"},
        {"relative/../x", "relative/../x"},
        {"~other/x", "~other/x"},
    };
    for (const auto& [typed, expanded] : paths)
        EXPECT_EQ(AutomationEngine::expand(typed), expanded) << typed;
}

TEST_F(AutomationTextsTest, TemplatesAreBuiltAnewInTheCurrentLanguage) {
    const auto first = AutomationTemplates::all();
    const auto second = AutomationTemplates::all();
    ASSERT_EQ(first.size(), 5u);
    ASSERT_EQ(second.size(), 5u);
    std::set<QUuid> ids;
    for (const auto* list : {&first, &second})
        for (const Automation& a : *list) {
            EXPECT_TRUE(a.enabled);
            EXPECT_TRUE(a.showInIsland);
            EXPECT_FALSE(a.lastRun);
            EXPECT_EQ(a.runs, 0);
            ids.insert(a.id);
            for (const auto& c : a.conditions)
                ids.insert(c.id);
            for (const auto& s : a.steps)
                ids.insert(s.id);
        }
    EXPECT_EQ(ids.size(), 2 * (5 + 1 + 3 + 4 + 4 + 3 + 4)) << "every id is new";
    for (std::size_t i = 0; i < 5; ++i) {
        Automation copy = second[i];
        copy.id = first[i].id;
        for (std::size_t c = 0; c < copy.conditions.size(); ++c)
            copy.conditions[c].id = first[i].conditions[c].id;
        for (std::size_t s = 0; s < copy.steps.size(); ++s)
            copy.steps[s].id = first[i].steps[s].id;
        EXPECT_EQ(copy, first[i]) << i;
    }

    const std::vector<std::string> names{"Bluetooth headset connected", "PDF in Downloads", "Zoom meeting", "Agent finished",
                                         "Battery below 20%"};
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_EQ(first[i].name, names[i]);

    const Automation& headset = first[0];
    EXPECT_EQ(headset.trigger, (AutomationTrigger{.kind = TK::deviceConnected, .text = "Headset"}));
    ASSERT_EQ(headset.steps.size(), 3u);
    EXPECT_EQ(headset.steps[0].kind, SK::switchOutput);
    EXPECT_EQ(headset.steps[0].text, "Headset");
    EXPECT_EQ(headset.steps[1].kind, SK::setVolume);
    EXPECT_EQ(headset.steps[1].number, 35);
    EXPECT_EQ(headset.steps[2].text, "{device} · 35%");

    const Automation& pdf = first[1];
    const std::string home = base::homeFolder();
    EXPECT_EQ(pdf.trigger.text, home + "/Downloads");
    EXPECT_EQ(pdf.trigger.extensions, "pdf");
    ASSERT_EQ(pdf.steps.size(), 4u);
    EXPECT_EQ(pdf.steps[0].text, "{date} {name}");
    EXPECT_EQ(pdf.steps[1].kind, SK::moveFile);
    EXPECT_EQ(pdf.steps[1].text, home + "/Documents/PDF");
    EXPECT_EQ(pdf.steps[2].kind, SK::shelf);
    EXPECT_EQ(pdf.steps[3].text, "{file}");

    const Automation& zoom = first[2];
    EXPECT_EQ(zoom.trigger.kind, TK::appLaunched);
    EXPECT_EQ(zoom.trigger.text, "Zoom");
    EXPECT_EQ(zoom.trigger.label, "Zoom");
    EXPECT_EQ(zoom.steps[1].number, 60);
    EXPECT_EQ(zoom.steps[2].text, "Do Not Disturb");
    EXPECT_EQ(zoom.steps[3].text, "Meeting mode");

    const Automation& agent = first[3];
    EXPECT_EQ(agent.trigger, AutomationTrigger{.kind = TK::agentFinished});
    EXPECT_EQ(agent.steps[0].text, "{agent} · {project}");
    EXPECT_EQ(agent.steps[1].text, "complete");
    EXPECT_EQ(agent.steps[2].kind, SK::openApp);
    EXPECT_EQ(agent.steps[2].text, "cursor");
    EXPECT_EQ(agent.steps[2].label, "Cursor");

    const Automation& battery = first[4];
    EXPECT_EQ(battery.trigger, (AutomationTrigger{.kind = TK::batteryBelow, .number = 20}));
    ASSERT_EQ(battery.conditions.size(), 1u);
    EXPECT_EQ(battery.conditions[0].kind, AutomationCondition::Kind::onBattery);
    EXPECT_EQ(battery.conditions[0].number, 20);
    EXPECT_EQ(battery.conditions[0].number2, 1080);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(battery.steps[i].kind, SK::feature);
        EXPECT_FALSE(battery.steps[i].flag);
    }
    EXPECT_EQ(battery.steps[0].text, "islandEqualizer");
    EXPECT_EQ(battery.steps[1].text, "islandLyrics");
    EXPECT_EQ(battery.steps[2].text, "islandCamera");
    EXPECT_EQ(battery.steps[3].text, "Battery {battery} · heavy features off");

    setCurrentLanguage(Language::fr);
    const auto french = AutomationTemplates::all();
    EXPECT_EQ(french[4].name, "Batterie sous 20 %");
    EXPECT_EQ(french[4].steps[3].text, "Batterie {battery} · fonctions lourdes coupées");
    EXPECT_EQ(french[1].name, "PDF dans Téléchargements");
    setCurrentLanguage(Language::uk);
    const auto ukrainian = AutomationTemplates::all();
    EXPECT_EQ(ukrainian[2].steps[2].text, "Не турбувати");
    EXPECT_EQ(ukrainian[2].steps[3].text, "Режим зустрічі");
    EXPECT_EQ(ukrainian[0].name, "Підключено Bluetooth-гарнітуру");
    setCurrentLanguage(Language::ru);
    EXPECT_EQ(AutomationTemplates::all()[3].name, "Агент закончил");
    EXPECT_EQ(first[3].name, "Agent finished") << "a template once read keeps its language";
}

// The templates and the device field's hints name what a Linux desktop has: a Bluetooth headset,
// a call application by its desktop id, event sounds by their freedesktop names.
TEST_F(AutomationTextsTest, TemplatesNameWhatALinuxDesktopHas) {
    std::set<std::string> sounds;
    for (const AutomationEngine::AlertSound& sound : AutomationEngine::alertSounds())
        sounds.emplace(sound.name);
    EXPECT_TRUE(sounds.contains("complete"));
    EXPECT_TRUE(sounds.contains("dialog-information"));
    for (const std::string& sound : sounds)
        EXPECT_EQ(sound.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ "), std::string::npos) << sound;
    for (Language language : {Language::en, Language::ru, Language::uk, Language::fr}) {
        setCurrentLanguage(language);
        std::vector<std::string> texts{std::string(AutomationsPhrases::anyDevice.text()),
                                       std::string(AutomationsPhrases::deviceName.text())};
        for (const Automation& automation : AutomationTemplates::all()) {
            texts.insert(texts.end(), {automation.name, automation.trigger.text, automation.trigger.label});
            for (const AutomationStep& step : automation.steps) {
                texts.insert(texts.end(), {step.text, step.label});
                if (step.kind == SK::sound) {
                    EXPECT_TRUE(sounds.contains(step.text)) << step.text;
                }
            }
        }
        for (const std::string& text : texts)
            for (std::string_view mac : {"AirPods", "zoom.us", "FaceTime", "Glass"})
                EXPECT_EQ(text.find(mac), std::string::npos) << text;
    }
    setCurrentLanguage(Language::en);
    EXPECT_EQ(AutomationTemplates::all()[0].name, "Bluetooth headset connected");
}

struct FixedText {
    const Phrase& phrase;
    std::string_view en, ru, uk, fr;
};

TEST_F(AutomationTextsTest, FixedTextsInFourLanguages) {
    const FixedText cases[] = {
        {P::lead, "When → if → do", "Когда → если → сделать", "Коли → якщо → зробити", "Quand → si → faire"},
        {P::paused, "Automations are off in Features", "Автоматизации выключены в «Возможностях»",
         "Автоматизації вимкнено в «Можливостях»", "Automatisations coupées dans Fonctions"},
        {P::newAutomation, "New automation", "Новая автоматизация", "Нова автоматизація", "Nouvelle automatisation"},
        {P::untitled, "New automation", "Новая автоматизация", "Нова автоматизація", "Nouvelle automatisation"},
        {P::turnOn, "Turn on", "Включить", "Увімкнути", "Activer"},
        {P::on, "Turn on", "Включить", "Увімкнути", "Activer"},
        {P::off, "Turn off", "Выключить", "Вимкнути", "Couper"},
        {P::deleteAutomation, "Delete", "Удалить", "Видалити", "Supprimer"},
        {P::enabled, "On", "Включена", "Увімкнено", "Active"},
        {P::island, "Show progress in the island", "Показывать ход в островке", "Показувати хід в острівці",
         "Afficher la progression dans l\u2019îlot"},
        {P::optional, "optional", "необязательно", "необов\u02BCязково", "facultatif"},
        {P::otherApp, "Other app\u2026", "Другое приложение\u2026", "Інший застосунок\u2026", "Autre app\u2026"},
        {P::anyAgent, "Any agent", "Любой агент", "Будь-який агент", "N\u2019importe quel agent"},
        {P::extensions, "File types: pdf, jpg (empty = any)", "Типы файлов: pdf, jpg (пусто — любые)",
         "Типи файлів: pdf, jpg (порожньо — будь-які)", "Types : pdf, jpg (vide = tous)"},
        {P::quickActions, "PELMORA", "PELMORA", "PELMORA", "PELMORA"},
        {P::noShortcuts, "No shortcuts found", "Быстрых команд нет", "Швидких команд немає", "Aucun raccourci"},
        {P::placeholders,
         "Notices can use {file}, {agent}, {project}, {device}, {battery} and {app}. Renaming takes {name}, {date}, "
         "{time} and {n}.",
         "В уведомлениях можно писать {file}, {agent}, {project}, {device}, {battery} и {app}. В имени файла — "
         "{name}, {date}, {time} и {n}.",
         "У сповіщеннях можна писати {file}, {agent}, {project}, {device}, {battery} та {app}. В імені файлу — "
         "{name}, {date}, {time} і {n}.",
         "Les notices acceptent {file}, {agent}, {project}, {device}, {battery} et {app}. Le renommage : {name}, "
         "{date}, {time}, {n}."},
    };
    for (const FixedText& c : cases) {
        EXPECT_EQ(c.phrase.text(Language::en), c.en);
        EXPECT_EQ(c.phrase.text(Language::ru), c.ru);
        EXPECT_EQ(c.phrase.text(Language::uk), c.uk);
        EXPECT_EQ(c.phrase.text(Language::fr), c.fr);
    }
    // Every one of the forty exists in every language.
    const Phrase* all[] = {&P::lead, &P::leadDetail, &P::paused, &P::turnOn, &P::newAutomation, &P::untitled,
                           &P::templates, &P::recent, &P::runNow, &P::duplicate, &P::deleteAutomation,
                           &P::namePrompt, &P::enabled, &P::island, &P::when, &P::ifTitle, &P::doTitle,
                           &P::optional, &P::addCondition, &P::addStep, &P::placeholders, &P::anyDevice,
                           &P::extensions, &P::deviceName, &P::noticePrompt, &P::needsFileTrigger,
                           &P::chooseFolder, &P::change, &P::chooseApp, &P::otherApp, &P::anyAgent,
                           &P::chooseFeature, &P::on, &P::off, &P::chooseAction, &P::quickActions,
                           &P::fileActions, &P::everyDay, &P::shortcutPrompt, &P::noShortcuts};
    static_assert(std::size(all) == 40);
    for (const Phrase* phrase : all)
        for (Language language : kAllLanguages)
            EXPECT_FALSE(phrase->text(language).empty());
}

TEST_F(AutomationTextsTest, SubtitleCountsAndTellsTheLatestRun) {
    EXPECT_EQ(P::subtitle({}), "None yet · start from a template");
    std::vector<Automation> list(3, Automation{.name = "a", .trigger = {.kind = TK::powerConnected}});
    list[2].enabled = false;
    EXPECT_EQ(P::subtitle(list), "2 of 3 on");

    const auto now = std::chrono::system_clock::now();
    list[0].lastRun = now - std::chrono::hours(24 * 9);
    list[2].lastRun = now - std::chrono::hours(24 * 3); // the latest run is a switched-off one's
    EXPECT_EQ(P::subtitle(list), "2 of 3 on · " + Say::ago(*list[2].lastRun));

    setCurrentLanguage(Language::ru);
    EXPECT_EQ(P::subtitle({}), "Пока нет · начните с шаблона");
    EXPECT_EQ(P::subtitle(std::span(list).first(2)), "Включено 2 из 2 · " + Say::ago(*list[0].lastRun));
    list[0].lastRun.reset();
    list[2].lastRun.reset();
    EXPECT_EQ(P::subtitle(list), "Включено 2 из 3");
    setCurrentLanguage(Language::fr);
    EXPECT_EQ(P::subtitle(list), "2 sur 3 actives");
    setCurrentLanguage(Language::uk);
    EXPECT_EQ(P::subtitle(list), "Увімкнено 2 з 3");
}

TEST_F(AutomationTextsTest, SummaryOfEachTrigger) {
    const std::string home = base::homeFolder();
    auto with = [](AutomationTrigger trigger, std::size_t steps) {
        return Automation{.name = "x", .trigger = std::move(trigger), .steps = std::vector<AutomationStep>(steps)};
    };
    struct Case {
        Automation automation;
        std::string expected;
    };
    const Case cases[] = {
        {with({.kind = TK::deviceConnected, .text = "AirPods"}, 2), "Audio device connects · AirPods → 2 steps"},
        {with({.kind = TK::deviceDisconnected}, 1), "Audio device disconnects → 1 steps"},
        {with({.kind = TK::fileAdded, .text = "~/Downloads", .extensions = "pdf, jpg"}, 3),
         "File appears in a folder · Downloads · pdf, jpg → 3 steps"},
        {with({.kind = TK::fileAdded, .text = "/srv/in/"}, 0), "File appears in a folder · in → 0 steps"},
        {with({.kind = TK::appLaunched, .text = "Zoom", .label = "Zoom"}, 1), "App opens · Zoom → 1 steps"},
        {with({.kind = TK::appQuit, .text = "Zoom"}, 1), "App quits → 1 steps"},
        {with({.kind = TK::agentFinished, .text = "codex"}, 1), "AI agent finishes · Codex → 1 steps"},
        {with({.kind = TK::agentFinished}, 1), "AI agent finishes · Any agent → 1 steps"},
        {with({.kind = TK::agentFinished, .text = "Claude"}, 1), "AI agent finishes · Any agent → 1 steps"},
        {with({.kind = TK::batteryBelow, .number = 20}, 2), "Battery drops below " + Say::percent(20) + " → 2 steps"},
        {with({.kind = TK::powerConnected}, 2), "Charger connected → 2 steps"},
        {with({.kind = TK::schedule, .number = 450}, 1), "At a time 07:30 → 1 steps"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(P::summary(c.automation), c.expected);

    setCurrentLanguage(Language::ru);
    EXPECT_EQ(P::summary(with({.kind = TK::agentFinished}, 4)), "ИИ-агент закончил · Любой агент → шагов: 4");
    setCurrentLanguage(Language::fr);
    EXPECT_EQ(P::summary(with({.kind = TK::batteryBelow, .number = 20}, 2)),
              "Batterie sous " + Say::percent(20) + " → 2 étapes");
    EXPECT_NE(Say::percent(20), "20%") << "French puts a space before the sign";
}

TEST_F(AutomationTextsTest, ComposedLinesAndWeekdays) {
    const std::tuple<Language, std::string_view, std::string_view, std::array<std::string_view, 7>> cases[] = {
        {Language::en, "Last run 5 min. ago", "Wait 30 s", {"Mo", "Tu", "We", "Th", "Fr", "Sa", "Su"}},
        {Language::ru, "Последний запуск: 5 min. ago", "Ждать 30 с", {"Пн", "Вт", "Ср", "Чт", "Пт", "Сб", "Вс"}},
        {Language::uk, "Останній запуск: 5 min. ago", "Чекати 30 с", {"Пн", "Вт", "Ср", "Чт", "Пт", "Сб", "Нд"}},
        {Language::fr, "Dernier lancement 5 min. ago", "Attendre 30 s", {"Lu", "Ma", "Me", "Je", "Ve", "Sa", "Di"}},
    };
    for (const auto& [language, last, wait, days] : cases) {
        setCurrentLanguage(language);
        EXPECT_EQ(P::lastRun("5 min. ago"), last);
        EXPECT_EQ(P::seconds(30), wait);
        EXPECT_EQ(P::weekdays(), days);
    }
}

} // namespace
} // namespace pelmora
