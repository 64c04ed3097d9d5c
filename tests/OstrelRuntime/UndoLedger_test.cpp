// SPDX-License-Identifier: MIT
#include "TempFolder.h"

#include <OstrelRuntime/UndoLedger.h>

#include <gtest/gtest.h>

using namespace ostrel;
namespace fs = std::filesystem;

namespace {

using Undo = UndoRecord;
using Ledger = UndoLedger;

Undo undo(std::string summary) { return Undo{"files.write", JSONObject{{"path", "/tmp/" + summary}}, summary}; }

std::vector<std::string> summaries(const std::vector<Undo>& records)
{
    std::vector<std::string> out;
    for (const auto& r : records)
        out.push_back(r.summary);
    return out;
}

std::vector<std::string> folderNames(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(folder))
        names.push_back(item.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TEST(UndoLedger, StacksAreOldestFirstAndPopTakesTheNewest)
{
    TempFolder temp;
    Ledger ledger(temp.path());
    ledger.push(undo("a1"), "a");
    ledger.push(undo("b1"), "b");
    ledger.push(undo("a2"), "a");
    EXPECT_EQ(summaries(ledger.records("a")), (std::vector<std::string>{"a1", "a2"}));
    EXPECT_EQ(ledger.lastTask(), "a");
    EXPECT_EQ(modeOf(temp / "undo.json"), 0600);

    EXPECT_EQ(ledger.pop("a"), undo("a2"));
    EXPECT_EQ(ledger.pop("a"), undo("a1"));
    EXPECT_EQ(ledger.records("a"), std::vector<Undo>{});
    EXPECT_EQ(ledger.lastTask(), "b"); // a left the order with its last record
    EXPECT_EQ(ledger.pop("b"), undo("b1"));
    EXPECT_EQ(ledger.lastTask(), std::nullopt);
    EXPECT_EQ(JSONValue::parse(readFile(temp / "undo.json")).value(), (JSONObject{{"stacks", JSONObject{}}, {"order", JSONArray{}}}));
}

TEST(UndoLedger, KeepsThe30MostRecentlyPushedTasks)
{
    TempFolder temp;
    Ledger ledger(temp.path());
    for (int i = 0; i < 30; ++i)
        ledger.push(undo("r" + std::to_string(i)), "task" + std::to_string(i));
    ledger.push(undo("again"), "task0"); // moves task0 to the end
    ledger.push(undo("r30"), "task30");  // pushes out task1, now the least recent

    EXPECT_TRUE(ledger.records("task1").empty());
    EXPECT_EQ(summaries(ledger.records("task0")), (std::vector<std::string>{"r0", "again"}));
    EXPECT_EQ(ledger.lastTask(), "task30");
    const auto saved = JSONValue::parse(readFile(temp / "undo.json")).value();
    EXPECT_EQ(saved["order"].asArray()->size(), 30u);
    EXPECT_EQ(saved["order"][0], JSONValue("task2"));
    EXPECT_EQ(saved["order"][29], JSONValue("task30"));
    EXPECT_EQ(saved["stacks"].find("task1"), nullptr);
    EXPECT_EQ(saved["stacks"].asObject()->size(), 30u);
}

TEST(UndoLedger, SurvivesARestart)
{
    TempFolder temp;
    {
        Ledger ledger(temp.path());
        ledger.push(undo("x1"), "x");
        ledger.push(undo("y1"), "y");
        ledger.push(undo("x2"), "x");
    }
    Ledger reopened(temp.path());
    EXPECT_EQ(reopened.lastTask(), "x");
    EXPECT_EQ(summaries(reopened.records("x")), (std::vector<std::string>{"x1", "x2"}));
    EXPECT_EQ(reopened.records("y"), std::vector<Undo>{undo("y1")});
    EXPECT_EQ(reopened.pop("x"), undo("x2"));
}

TEST(UndoLedger, EachRecordKeepsItsPlacesAcrossARestart)
{
    TempFolder temp;
    {
        Ledger ledger(temp.path());
        ledger.push(Ledger::Entry{undo("a"), std::vector<std::string>{"/tmp/a", "/tmp/a folder"}}, "t");
        ledger.push(Ledger::Entry{undo("none"), std::vector<std::string>{}}, "t");
        ledger.push(undo("unplaced"), "t");
    }
    const auto saved = JSONValue::parse(readFile(temp / "undo.json")).value();
    const JSONValue& stack = saved["stacks"]["t"];
    EXPECT_EQ(stack[0]["scope"], JSONValue(JSONArray{"/tmp/a", "/tmp/a folder"}));
    EXPECT_EQ(stack[1]["scope"], JSONValue(JSONArray{}));
    EXPECT_FALSE(stack[2].find("scope")); // a record pushed without places is stored as before

    Ledger reopened(temp.path());
    EXPECT_EQ(reopened.entries("t"),
              (std::vector<Ledger::Entry>{{undo("a"), std::vector<std::string>{"/tmp/a", "/tmp/a folder"}},
                                          {undo("none"), std::vector<std::string>{}},
                                          {undo("unplaced"), std::nullopt}}));
    EXPECT_EQ(reopened.take("t"), (Ledger::Entry{undo("unplaced"), std::nullopt}));
    EXPECT_EQ(reopened.pop("t"), undo("none"));
    EXPECT_EQ(summaries(reopened.records("t")), std::vector<std::string>{"a"});
}

TEST(UndoLedger, AFileWhosePlacesAreNotTextsIsSetAside)
{
    TempFolder temp;
    writeFile(temp / "undo.json",
              R"({"order":["t"],"stacks":{"t":[{"summary":"s","payload":{},"tool":"files.move","scope":[7]}]}})");
    Ledger ledger(temp.path());
    EXPECT_TRUE(ledger.records("t").empty());
    EXPECT_FALSE(fs::exists(temp / "undo.json"));
}

TEST(UndoLedger, ReadsAnyKeyOrderAndEscapedSlashes)
{
    TempFolder temp;
    writeFile(temp / "undo.json",
              R"({"order":["t"],"stacks":{"t":[{"summary":"put back","payload":{"path":"\/tmp\/a"},"tool":"files.move"}]}})");
    Ledger ledger(temp.path());
    EXPECT_EQ(ledger.records("t"), (std::vector<Undo>{Undo{"files.move", JSONObject{{"path", "/tmp/a"}}, "put back"}}));
}

TEST(UndoLedger, WritesOnlyWhenSomethingMayHaveChanged)
{
    TempFolder temp;
    Ledger ledger(temp.path());
    ledger.push(undo("k"), "kept");
    fs::remove(temp / "undo.json");

    EXPECT_EQ(ledger.pop("unknown"), std::nullopt);
    EXPECT_FALSE(fs::exists(temp / "undo.json")); // nothing taken, nothing written
    ledger.clear("unknown");
    EXPECT_TRUE(fs::exists(temp / "undo.json")); // a clear always writes
    ledger.clear("kept");
    EXPECT_EQ(ledger.lastTask(), std::nullopt);
    EXPECT_TRUE(ledger.records("kept").empty());
}

TEST(UndoLedger, ADamagedFileIsSetAsideAndTheLedgerStartsEmpty)
{
    const base::ManualClock clock(base::WallTime{std::chrono::seconds{1797457541}});
    struct Case {
        const char* name;
        const char* content;
    };
    for (const Case& c : {Case{"not JSON", "{\"stacks\":{"}, Case{"empty", ""},
                          Case{"no order", R"({"stacks":{}})"},
                          Case{"a record without its summary", R"({"stacks":{"t":[{"tool":"a.b","payload":1}]},"order":["t"]})"},
                          Case{"order not text", R"({"stacks":{},"order":[1]})"}}) {
        SCOPED_TRACE(c.name);
        TempFolder temp;
        writeFile(temp / "undo.json", c.content);
        Ledger ledger(temp.path(), clock);
        EXPECT_EQ(ledger.lastTask(), std::nullopt);
        EXPECT_EQ(folderNames(temp.path()), std::vector<std::string>{"undo.json.damaged-1797457541"});
        EXPECT_EQ(readFile(temp / "undo.json.damaged-1797457541"), c.content);

        ledger.push(undo("fresh"), "t");
        Ledger reopened(temp.path(), clock);
        EXPECT_EQ(reopened.records("t"), std::vector<Undo>{undo("fresh")});
    }
}

TEST(UndoLedger, WithoutAUsableFolderItWorksInMemory)
{
    TempFolder temp;
    writeFile(temp / "file", "x");
    for (const std::optional<fs::path>& folder :
         {std::optional<fs::path>(), std::optional<fs::path>(temp / "missing"), std::optional<fs::path>(temp / "file")}) {
        Ledger ledger(folder);
        ledger.push(undo("m1"), "m");
        ledger.push(undo("m2"), "m");
        EXPECT_EQ(ledger.pop("m"), undo("m2"));
        EXPECT_EQ(ledger.lastTask(), "m");
    }
    EXPECT_EQ(folderNames(temp.path()), std::vector<std::string>{"file"}); // the ledger makes no folder
    EXPECT_EQ(readFile(temp / "file"), "x");
}
