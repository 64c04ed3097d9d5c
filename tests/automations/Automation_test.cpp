// SPDX-License-Identifier: MIT
#include "automations/Automation.h"

#include <gtest/gtest.h>

// The values below name only the fields that differ from the defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <set>

namespace pelmora {
namespace {

TEST(Automation, ValuesMadeWithOnlyTheRequiredFieldsTakeTheDefaults) {
    Automation a{.name = "Morning", .trigger = AutomationTrigger{.kind = AutomationTrigger::Kind::schedule}};
    EXPECT_FALSE(a.id.isNull());
    EXPECT_TRUE(a.enabled);
    EXPECT_TRUE(a.conditions.empty());
    EXPECT_TRUE(a.steps.empty());
    EXPECT_TRUE(a.showInIsland);
    EXPECT_FALSE(a.lastRun);
    EXPECT_EQ(a.runs, 0);
    EXPECT_EQ(a.trigger, (AutomationTrigger{.kind = AutomationTrigger::Kind::schedule, .text = "", .label = "",
                                            .extensions = "", .number = 20, .weekdays = {}}));

    AutomationCondition c{.kind = AutomationCondition::Kind::timeBetween};
    EXPECT_EQ(c.number, 20);
    EXPECT_EQ(c.number2, 1080);
    AutomationStep s{.kind = AutomationStep::Kind::wait};
    EXPECT_EQ(s.number, 35);
    EXPECT_FALSE(s.flag);
    EXPECT_NE(AutomationStep{}.id, AutomationStep{}.id);
}

template <typename Type> void expectRawValuesRoundTrip(std::size_t count) {
    ASSERT_EQ(Type::allKinds().size(), count);
    std::set<std::string_view> names;
    for (std::size_t i = 0; i < count; ++i) {
        const auto kind = Type::allKinds()[i];
        EXPECT_EQ(static_cast<std::size_t>(kind), i) << "declared order";
        EXPECT_EQ(Type::kindNamed(Type::rawValue(kind)), kind);
        EXPECT_FALSE(Type::symbol(kind).empty());
        names.insert(Type::rawValue(kind));
    }
    EXPECT_EQ(names.size(), count);
}

TEST(Automation, KindsAreNamedByTheirCaseNamesExactly) {
    expectRawValuesRoundTrip<AutomationTrigger>(10);
    expectRawValuesRoundTrip<AutomationCondition>(9);
    expectRawValuesRoundTrip<AutomationStep>(16);
    EXPECT_EQ(AutomationTrigger::kindNamed("schedule"), AutomationTrigger::Kind::schedule);
    for (std::string_view wrong : {"Schedule", "timer", "", " schedule", "schedule "})
        EXPECT_FALSE(AutomationTrigger::kindNamed(wrong)) << wrong;
    EXPECT_FALSE(AutomationCondition::kindNamed("OnPower"));
    EXPECT_FALSE(AutomationStep::kindNamed("Wait"));
    EXPECT_EQ(AutomationStep::rawValue(AutomationStep::Kind::openURL), "openURL");
}

TEST(Automation, IconsOfTheKinds) {
    using TK = AutomationTrigger::Kind;
    using CK = AutomationCondition::Kind;
    using SK = AutomationStep::Kind;
    EXPECT_EQ(AutomationTrigger::symbol(TK::deviceDisconnected), "headphones.slash");
    EXPECT_EQ(AutomationTrigger::symbol(TK::agentFinished), "sparkles");
    EXPECT_EQ(AutomationTrigger::symbol(TK::schedule), "clock");
    EXPECT_EQ(AutomationCondition::symbol(CK::onBattery), "battery.75percent");
    EXPECT_EQ(AutomationCondition::symbol(CK::appNotRunning), "app");
    EXPECT_EQ(AutomationCondition::symbol(CK::outputIs), "speaker.wave.2");
    EXPECT_EQ(AutomationStep::symbol(SK::notice), "capsule.inset.filled");
    EXPECT_EQ(AutomationStep::symbol(SK::switchOutput), "arrow.triangle.swap");
    EXPECT_EQ(AutomationStep::symbol(SK::wait), "hourglass");
}

struct KindTitle {
    Phrase title;
    std::string_view en, ru, uk, fr;
};

TEST(Automation, TitlesInFourLanguages) {
    using TK = AutomationTrigger::Kind;
    using CK = AutomationCondition::Kind;
    using SK = AutomationStep::Kind;
    const KindTitle cases[] = {
        {AutomationTrigger::title(TK::deviceConnected), "Audio device connects", "Подключилось аудиоустройство",
         "Підключено аудіопристрій", "Un appareil audio se connecte"},
        {AutomationTrigger::title(TK::fileAdded), "File appears in a folder", "В папке появился файл",
         "У теці зʼявився файл", "Un fichier arrive dans un dossier"},
        {AutomationTrigger::title(TK::appLaunched), "App opens", "Открылось приложение", "Відкрито застосунок",
         "Une app s\u2019ouvre"},
        {AutomationTrigger::title(TK::powerConnected), "Charger connected", "Подключили зарядку",
         "Підключено зарядку", "Chargeur branché"},
        {AutomationTrigger::title(TK::schedule), "At a time", "В заданное время", "У заданий час", "À une heure"},
        {AutomationCondition::title(CK::batteryAbove), "Battery above", "Батарея выше", "Батарея вище",
         "Batterie au-dessus de"},
        {AutomationCondition::title(CK::appNotRunning), "App isn\u2019t open", "Приложение не открыто",
         "Застосунок не відкрито", "L\u2019app n\u2019est pas ouverte"},
        {AutomationCondition::title(CK::weekdays), "On days", "По дням", "За днями", "Certains jours"},
        {AutomationCondition::title(CK::outputIs), "Sound plays through", "Звук идёт через", "Звук іде через",
         "Le son sort par"},
        {AutomationStep::title(SK::notice), "Show in the island", "Показать в островке", "Показати в острівці",
         "Afficher dans l\u2019îlot"},
        {AutomationStep::title(SK::setVolume), "Set volume", "Громкость", "Гучність", "Régler le volume"},
        {AutomationStep::title(SK::unmuteMics), "Turn microphones on", "Включить микрофоны", "Увімкнути мікрофони",
         "Activer les micros"},
        {AutomationStep::title(SK::feature), "Turn a PELMORA feature on/off", "Вкл/выкл функцию PELMORA",
         "Увімк/вимк функцію PELMORA", "Activer/couper une fonction PELMORA"},
        {AutomationStep::title(SK::shelf), "Add to Shelf", "Положить на полку", "Покласти на полицю",
         "Mettre sur l\u2019étagère"},
    };
    for (const KindTitle& c : cases) {
        EXPECT_EQ(c.title.text(Language::en), c.en);
        EXPECT_EQ(c.title.text(Language::ru), c.ru);
        EXPECT_EQ(c.title.text(Language::uk), c.uk);
        EXPECT_EQ(c.title.text(Language::fr), c.fr);
    }
    EXPECT_NE(AutomationTrigger::title(TK::fileAdded).uk().find("\u02BC"), std::string_view::npos);

    setCurrentLanguage(Language::ru);
    EXPECT_EQ(AutomationTrigger::title(TK::appLaunched).text(), "Открылось приложение");
    setCurrentLanguage(Language::en);
    EXPECT_EQ(AutomationTrigger::title(TK::appLaunched).text(), "App opens");
}

TEST(Automation, EventsAndRecords) {
    const AutomationEvent& manual = AutomationEvent::manual();
    EXPECT_EQ(&manual, &AutomationEvent::manual());
    EXPECT_TRUE(manual.title.empty());
    EXPECT_TRUE(manual.files.empty());
    EXPECT_FALSE(manual.text);
    EXPECT_TRUE(manual.values.empty());

    const auto when = std::chrono::system_clock::time_point(std::chrono::seconds(1'800'000'000));
    AutomationRecord ok("Sort PDFs", when, true, "report.pdf");
    AutomationRecord again("Sort PDFs", when, true, "report.pdf");
    EXPECT_FALSE(ok.id.isNull());
    EXPECT_NE(ok.id, again.id);
    EXPECT_EQ(ok.name, "Sort PDFs");
    EXPECT_EQ(ok.date, when);
    EXPECT_TRUE(ok.ok);
    EXPECT_EQ(ok.detail, "report.pdf");
}

} // namespace
} // namespace pelmora
