// SPDX-License-Identifier: MIT
#include "assistant/MindIntents.h"

#include "photos/PhotoWords.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pelmora {
namespace {

std::optional<ostrel::JSONValue> automation(const std::string& text) {
    return MindIntents::automation(PhotoWords::tokens(text), text);
}

std::string shape(const std::string& text) {
    auto result = automation(text);
    return result ? result->text() : "nothing";
}

TEST(MindAutomationTest, SentencesBecomeTheirAutomation) {
    struct Case {
        std::string text;
        std::string expected; // the serialized object, keys sorted
    };
    const std::vector<Case> cases{
        {"when the battery is below 20%, set 40% volume",
         R"({"name":"When the battery is below 20%, set 40% volume","steps":[{"kind":"setVolume","number":40}],)"
         R"("trigger":{"kind":"batteryBelow","number":20}})"},
        {"when the battery is below 20% mute the mic",
         R"({"name":"When the battery is below 20% mute the mic","steps":[{"kind":"muteMics"}],)"
         R"("trigger":{"kind":"batteryBelow","number":20}})"},
        {"каждый день в 9:30 проиграй сигнал",
         R"({"name":"30 проиграй сигнал","steps":[{"kind":"sound","text":"complete"}],)"
         R"("trigger":{"kind":"schedule","number":570}})"},
        {"когда отключу наушники, покажи «Наушники отключены»",
         R"({"name":"Когда отключу наушники, покажи «Наушники отключены»","steps":[{"kind":"notice",)"
         R"("text":"Наушники отключены"}],"trigger":{"kind":"deviceDisconnected","text":""}})"},
        {"when claude is done, notify me",
         R"({"name":"When claude is done, notify me","steps":[{"kind":"notice","text":"{agent} · {project}"}],)"
         R"("trigger":{"kind":"agentFinished"}})"},
        {"when my airpods connect switch the sound to them",
         R"({"name":"When my airpods connect switch the sound to them","steps":[{"kind":"switchOutput",)"
         R"("text":"AirPods"}],"trigger":{"kind":"deviceConnected","text":"AirPods"}})"},
        {"коли підключу зарядку, увімкни мікрофон і покажи сповіщення",
         R"({"name":"Коли підключу зарядку, увімкни мікрофон і покажи сповіщення","steps":[{"kind":"unmuteMics"},)"
         R"({"kind":"notice","text":"{device}"}],"trigger":{"kind":"powerConnected"}})"},
        {"when I unplug the charger set volume to 30, mute the mic, switch to speaker, beep and show \"Unplugged\"",
         R"({"name":"When I unplug the charger set volume to 30, mute the mic, switch to speaker, bee","steps")"
         R"(:[{"kind":"setVolume","number":30},{"kind":"muteMics"},{"kind":"switchOutput",)"
         R"("text":""},{"kind":"sound","text":"complete"},{"kind":"notice","text":"Unplugged"}],)"
         R"("trigger":{"kind":"deviceDisconnected","text":""}})"},
        {"automation: every day at 07.05 show “Stand up”…",
         R"({"name":"Every day at 07.05 show “Stand up”","steps":[{"kind":"notice","text":"Stand up"}],)"
         R"("trigger":{"kind":"schedule","number":425}})"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shape(c.text), c.expected) << c.text;
}

TEST(MindAutomationTest, NothingWithoutGateTriggerOrStep) {
    for (const char* text : {
             "when the charger is plugged in",     // no step
             "automation for my mornings",         // no trigger
             "automate my mornings",               // no gate
             "every day at 25:00 beep",            // time out of range
             "every day at 23:60 beep",            // minutes out of range
             "when the battery is below 0% beep",  // a threshold of 0
             "",                                   // nothing at all
             "when the battery is below 100% beep" // three digits after "below": no threshold
         })
        EXPECT_EQ(shape(text), "nothing") << text;
}

TEST(MindAutomationTest, NumbersAndTheirBounds) {
    // A volume above 100 adds no step, the others stay.
    EXPECT_EQ(shape("when the battery is below 15% set volume 150 and beep"),
              R"({"name":"When the battery is below 15% set volume 150 and beep","steps":[{"kind":"sound",)"
              R"("text":"complete"}],"trigger":{"kind":"batteryBelow","number":15}})");
    // Without a volume number, the first percentage other than the threshold.
    EXPECT_EQ(automation("when battery under 30% volume 30% 55%")->find("steps")->text(),
              R"([{"kind":"setVolume","number":30}])");
    EXPECT_EQ(automation("when battery under 30% set 30% 55% volume")->find("steps")->text(),
              R"([{"kind":"setVolume","number":55}])");
    // Digits that are not ASCII do not parse.
    EXPECT_EQ(shape("when the battery is below ٢٠ beep").find("batteryBelow"), std::string::npos);
}

TEST(MindAutomationTest, NameIsCutAndCapitalised) {
    const std::string longTail(200, 'x');
    auto named = automation("when claude is done: notify " + longTail + "!!!");
    ASSERT_TRUE(named);
    const std::string name = *named->find("name")->asString();
    EXPECT_EQ(name, "Notify " + std::string(73, 'x'));
    auto accented = automation("when claude is done: élan, notify…");
    EXPECT_EQ(*accented->find("name")->asString(), "Élan, notify");
    // Unclosed quotes give the placeholder, not a broken passage.
    auto unclosed = automation("when the charger is unplugged show «oops");
    ASSERT_TRUE(unclosed);
    EXPECT_EQ(unclosed->find("steps")->text(), R"([{"kind":"notice","text":"{device}"}])");
}

} // namespace
} // namespace pelmora
