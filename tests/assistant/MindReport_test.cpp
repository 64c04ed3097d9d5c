// SPDX-License-Identifier: MIT
#include "assistant/MindReport.h"

#include "CurrentLanguage.h"
#include "spine/Say.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace pelmora {
namespace {

using ostrel::JSONValue;
using test::CurrentLanguage;

ostrel::ToolOutput output(std::string_view json, std::optional<std::string> summary = std::nullopt) {
    auto value = JSONValue::parse(json);
    EXPECT_TRUE(value.ok()) << json;
    ostrel::ToolOutput out;
    out.value = value.ok() ? value.value() : JSONValue();
    out.summary = std::move(summary);
    return out;
}

std::string report(const char* tool, std::string_view json, MindReport::Surroundings surroundings = {}) {
    return MindReport::describe(tool, output(json), surroundings);
}

TEST(MindReportTest, HealthCheck) {
    CurrentLanguage english(Language::en);
    struct Case {
        const char* json;
        std::string expected;
    };
    const std::vector<Case> cases{
        {R"({})", "All good: nothing stands out.\nMemory: 0.0 of 0 GB free\nProcessor: 0% busy"},
        {R"({"resources":"not an object","diskTotalGB":"100"})",
         "All good: nothing stands out.\nMemory: 0.0 of 0 GB free\nProcessor: 0% busy"},
        {R"({"resources":{"memoryAvailableGB":1.2,"memoryTotalGB":16,"cpuLoadPercent":76.9,"thermal":"serious"},
             "diskFreeGB":9,"diskTotalGB":100})",
         "Memory is nearly full. The processor is busy. The computer is running hot. The startup disk is nearly full.\n"
         "Memory: 1.2 of 16 GB free\nProcessor: 76% busy\nDisk: 9 of 100 GB free"},
        {R"({"resources":{"memoryAvailableGB":8,"memoryTotalGB":16,"cpuLoadPercent":75,"thermal":"fair",
             "onBattery":true,"batteryPercent":20},"diskFreeGB":70,"diskTotalGB":1000})",
         "The startup disk is nearly full.\nMemory: 8.0 of 16 GB free\nProcessor: 75% busy\n"
         "Disk: 70 of 1000 GB free\nBattery: 20%"},
        {R"({"resources":{"memoryAvailableGB":8,"memoryTotalGB":16,"onBattery":true,"batteryPercent":19.9,
             "thermal":"critical"},"diskFreeGB":5,"diskTotalGB":0})",
         "The computer is running hot. The battery is low.\nMemory: 8.0 of 16 GB free\nProcessor: 0% busy\nBattery: 19%"},
        {R"({"resources":{"memoryTotalGB":16,"memoryAvailableGB":8},
             "topMemory":[{"name":"Safari","memoryMB":1536},{"memoryMB":99},{"name":"Xcode","memoryMB":"x"},
                          {"name":"Fourth","memoryMB":1},{"name":"Fifth","memoryMB":1}],
             "topCPU":[{"name":"ninja","cpuPercent":250}]})",
         "All good: nothing stands out.\nMemory: 8.0 of 16 GB free\nProcessor: 0% busy\n"
         "Heaviest: Safari (1.5 GB), Xcode (0.0 GB)\nninja keeps 2.5 processor cores busy"},
        {R"({"resources":{"memoryTotalGB":16,"memoryAvailableGB":8},"topMemory":[{"memoryMB":5}],
             "topCPU":[{"name":"idle","cpuPercent":50}]})",
         "All good: nothing stands out.\nMemory: 8.0 of 16 GB free\nProcessor: 0% busy"},
        {R"({"resources":{"cpuLoadPercent":1e300,"batteryPercent":-1e300}})",
         "The processor is busy.\nMemory: 0.0 of 0 GB free\nProcessor: 9223372036854775807% busy\n"
         "Battery: -9223372036854775808%"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(report("mac.health", c.json), c.expected) << c.json;

    CurrentLanguage french(Language::fr);
    EXPECT_EQ(report("mac.health", R"({"resources":{"memoryAvailableGB":3.5,"memoryTotalGB":16}})"),
              "Tout va bien : rien ne ressort.\nMémoire : 3,5 Go libres sur 16\nProcesseur : occupé à 0 %");
}

TEST(MindReportTest, SortedFolder) {
    CurrentLanguage russian(Language::ru);
    EXPECT_EQ(report("files.sort_folder", R"({"moved":[1,2,3]})"),
              "Разложено файлов: 3. «Отменить» вернёт всё как было.");
    EXPECT_EQ(report("files.sort_folder", R"({"moved":[]})"), "Разбирать нечего — в папке уже порядок.");
    EXPECT_EQ(report("files.sort_folder", R"({"moved":{"a":1}})"), "Разбирать нечего — в папке уже порядок.");
}

TEST(MindReportTest, Calendar) {
    using namespace std::chrono;
    const sys_days today = year(2026) / December / 17;
    const MindReport::Surroundings granted{true, today + hours(8)};
    CurrentLanguage english(Language::en);
    EXPECT_EQ(report("calendar.upcoming", R"({"events":[]})", granted), "No meetings coming up.");
    EXPECT_EQ(report("calendar.upcoming", R"({})"),
              "PELMORA doesn’t see your calendar yet: turn on Next meeting in Features → Island and allow access.");

    const auto nineThirty = today + hours(9) + minutes(30);
    const auto tomorrow = today + days(1) + hours(14);
    const std::string json = R"({"events":[
        {"title":"Standup","start":"2026-12-17T09:30:00Z","online":true,"location":"Room 4"},
        {"title":"Review","start":"2026-12-18T16:00:00+02:00","location":"Room 4"},
        {"title":"No start"},
        {"title":"Bad date","start":"2026-02-30T10:00:00Z"},
        {"title":"No zone","start":"2026-12-17T10:00:00"},
        {"title":7,"start":"2026-12-17T10:00:00Z"},
        {"title":"Lunch","start":"2026-12-17T12:00:00Z","online":"yes"},
        {"title":"Eighth","start":"2026-12-17T13:00:00Z"},
        {"title":"Ninth","start":"2026-12-17T14:00:00Z"}]})";
    const std::string expected = "• " + Say::time(nineThirty) + " Standup · Zoom/Meet\n• Dec 18, 2026, " +
                                 Say::time(tomorrow) + " Review · Room 4\n• " + Say::time(today + hours(12)) +
                                 " Lunch\n• " + Say::time(today + hours(13)) + " Eighth";
    EXPECT_EQ(report("calendar.upcoming", json, granted), expected);
    // Events with nothing usable give an empty answer.
    EXPECT_EQ(report("calendar.upcoming", R"({"events":[{"title":"x","start":"soon"}]})", granted), "");
}

TEST(MindReportTest, AgentsFeatureAndClipboard) {
    CurrentLanguage english(Language::en);
    EXPECT_EQ(report("agents.status", R"({"agents":[]})"), "No AI agents are running right now.");
    EXPECT_EQ(report("agents.status", R"({"agents":[
        {"agent":"Claude","working":true,"project":"site","minutes":12},
        {"agent":"Codex","working":"true","project":"","minutes":0},
        {"name":"skipped"},
        {"agent":"Cursor","working":false,"project":5,"minutes":3.7}]})"),
              "• Claude: working on site · 12 min\n• Codex: waiting\n• Cursor: waiting");

    EXPECT_EQ(report("pelmora.feature", R"({"id":"islandPanda","on":false})"),
              "Turned off: Panda. It comes back the same way, or in Features.");
    EXPECT_EQ(report("pelmora.feature", R"({"id":"islandPanda","on":"false"})"), "Done");
    EXPECT_EQ(report("pelmora.feature", R"({"on":true})"), "Done");

    EXPECT_EQ(report("clipboard.search", R"({"items":[]})"), "Nothing like that in the clipboard history.");
    const std::string long300(300, 'a');
    std::string emoji;
    for (int i = 0; i < 150; ++i)
        emoji += "👍🏽";
    std::string items = R"({"items":[{"text":")" + long300 + R"("},{"text":")" + emoji + R"("},{"text":1})";
    for (int i = 0; i < 10; ++i)
        items += R"(,{"text":"item)" + std::to_string(i) + R"("})";
    items += "]}";
    std::string thumbs;
    for (int i = 0; i < 140; ++i)
        thumbs += "👍🏽";
    EXPECT_EQ(report("clipboard.search", items), "• " + std::string(140, 'a') + "\n• " + thumbs +
                                                     "\n• item0\n• item1\n• item2\n• item3\n• item4");
    CurrentLanguage ukrainian(Language::uk);
    EXPECT_EQ(report("pelmora.feature", R"({"id":"islandPanda","on":true})"), "Увімкнено: Панда.");
}

TEST(MindReportTest, OtherToolsGiveTheirSummaryInEnglishOnly) {
    const ostrel::ToolOutput withSummary = output("{}", "Moved 3 files.");
    const ostrel::ToolOutput without = output("{}");
    struct Case {
        Language language;
        const ostrel::ToolOutput* output;
        std::string expected;
    };
    const std::vector<Case> cases{{Language::en, &withSummary, "Moved 3 files."},
                                  {Language::en, &without, "Done"},
                                  {Language::ru, &withSummary, "Готово"},
                                  {Language::uk, &without, "Готово"},
                                  {Language::fr, &withSummary, "Terminé"}};
    for (const auto& c : cases) {
        CurrentLanguage scope(c.language);
        EXPECT_EQ(MindReport::describe("files.move", *c.output), c.expected);
    }
}

} // namespace
} // namespace pelmora
