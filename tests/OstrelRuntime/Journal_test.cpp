// SPDX-License-Identifier: MIT
#include "TempFolder.h"

#include <OstrelRuntime/Journal.h>

#include <gtest/gtest.h>

#include <map>
#include <thread>

using namespace ostrel;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace ostrel {
inline void PrintTo(const Journal::Entry& e, std::ostream* out) { *out << e.toJSON().text(); }
} // namespace ostrel

namespace {

const base::WallTime when{std::chrono::seconds{1797457541}}; // 2026-12-16T21:45:41Z

Journal::Entry entry(std::string callID, std::optional<std::string> taskID = std::nullopt)
{
    Journal::Entry e;
    e.time = when;
    e.taskID = std::move(taskID);
    e.callID = std::move(callID);
    e.tool = ToolName("files.read_text");
    e.agent = "person";
    e.arguments = "{}";
    return e;
}

std::vector<std::string> callIDs(const std::vector<Journal::Entry>& entries)
{
    std::vector<std::string> ids;
    for (const auto& e : entries)
        ids.push_back(e.callID);
    return ids;
}

std::size_t lineLength(const Journal::Entry& e) { return e.toJSON().text().size() + 1; }

} // namespace

TEST(Journal, WritesOneLineWithTheFixedKeyOrder)
{
    TempFolder temp;
    const auto folder = temp / "Ostrel/journal";
    Journal journal(folder, Journal::engineMaxBytes);
    EXPECT_EQ(modeOf(temp / "Ostrel"), 0700);
    EXPECT_EQ(modeOf(folder), 0700);
    EXPECT_FALSE(fs::exists(folder / "journal.jsonl")); // nothing until the first entry

    auto full = entry("c1", "t1");
    full.time = when + 999ms; // written to the whole second
    full.agent = "model:small";
    full.tainted = true;
    full.risk = Risk::low;
    full.decision = Journal::Decision::approved;
    full.milliseconds = 1234;
    full.arguments = Journal::describe(JSONObject{{"path", "/tmp/a b"}});
    full.summary = "Read 3 lines";
    journal.record(full);
    auto bare = entry("c2");
    bare.status = Journal::Status::failed;
    bare.decision = Journal::Decision::refused;
    bare.error = "Not allowed.";
    journal.record(bare);

    EXPECT_EQ(readFile(folder / "journal.jsonl"),
              R"({"agent":"model:small","arguments":"{\"path\":\"/tmp/a b\"}","callID":"c1","decision":"approved",)"
              R"("milliseconds":1234,"risk":1,"status":"succeeded","summary":"Read 3 lines","tainted":true,"taskID":"t1",)"
              R"("time":"2026-12-16T21:45:41Z","tool":"files.read_text"})"
              "\n"
              R"({"agent":"person","arguments":"{}","callID":"c2","decision":"refused","error":"Not allowed.",)"
              R"("milliseconds":0,"risk":0,"status":"failed","tainted":false,"time":"2026-12-16T21:45:41Z",)"
              R"("tool":"files.read_text"})"
              "\n");
    EXPECT_EQ(modeOf(folder / "journal.jsonl"), 0600);

    full.time = when;
    EXPECT_EQ(journal.load(10), (std::vector<Journal::Entry>{full, bare}));
}

TEST(Journal, RotatesWhenTheNextLineWouldPassTheLimit)
{
    struct Case {
        const char* name;
        std::int64_t spare; // limit minus (existing size + line length)
        bool rotates;
    };
    for (const Case c : {Case{"exactly at the limit", 0, false}, Case{"one byte over", -1, true},
                         Case{"well under", 500, false}}) {
        SCOPED_TRACE(c.name);
        TempFolder temp;
        const std::string existing(60, 'x');
        writeFile(temp / "journal.jsonl", existing + "\n");
        writeFile(temp / "journal.1.jsonl", "older generation\n");
        ::chmod((temp / "journal.jsonl").c_str(), 0644);
        const auto line = entry("new");
        const auto limit = static_cast<std::int64_t>(61 + lineLength(line)) + c.spare;

        Journal journal(temp.path(), limit);
        journal.record(line);
        if (c.rotates) {
            EXPECT_EQ(readFile(temp / "journal.1.jsonl"), existing + "\n");
            EXPECT_EQ(readFile(temp / "journal.jsonl"), line.toJSON().text() + "\n");
            EXPECT_EQ(modeOf(temp / "journal.jsonl"), 0600);
        } else {
            EXPECT_EQ(readFile(temp / "journal.1.jsonl"), "older generation\n");
            EXPECT_EQ(readFile(temp / "journal.jsonl"), existing + "\n" + line.toJSON().text() + "\n");
            EXPECT_EQ(modeOf(temp / "journal.jsonl"), 0644); // an existing file keeps its mode
        }
    }
}

TEST(Journal, ALineLongerThanTheLimitIsStillWritten)
{
    TempFolder temp;
    Journal journal(temp.path(), 10);
    journal.record(entry("first")); // no file yet: nothing to rotate
    journal.record(entry("second"));
    EXPECT_EQ(callIDs(journal.load(10)), std::vector<std::string>{"second"});
    EXPECT_EQ(readFile(temp / "journal.1.jsonl"), entry("first").toJSON().text() + "\n");
    // Only two generations ever exist.
    journal.record(entry("third"));
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(temp.path()))
        names.push_back(item.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"journal.1.jsonl", "journal.jsonl"}));
}

TEST(Journal, MemoryKeepsTheNewest500AndFiltersByTask)
{
    TempFolder temp;
    Journal journal(temp.path());
    for (int i = 0; i < 501; ++i)
        journal.record(entry("c" + std::to_string(i), i % 2 ? std::optional<std::string>("odd") : std::nullopt));

    const auto all = journal.entries(1000);
    ASSERT_EQ(all.size(), 500u);
    EXPECT_EQ(all.front().callID, "c1");
    EXPECT_EQ(all.back().callID, "c500");
    EXPECT_EQ(journal.load(1000).size(), 501u); // the file still holds the first

    EXPECT_TRUE(journal.entries(0).empty());
    EXPECT_EQ(callIDs(journal.entries(3, std::string("odd"))), (std::vector<std::string>{"c495", "c497", "c499"}));
    EXPECT_TRUE(journal.entries(10, std::string("ODD")).empty()); // exact comparison
    for (const auto& e : journal.entries(1000, std::string("odd")))
        ASSERT_EQ(e.taskID, "odd");
}

TEST(Journal, WithoutAUsableFolderEntriesStayInMemory)
{
    TempFolder temp;
    writeFile(temp / "plain-file", "not a folder");
    for (const std::optional<fs::path>& folder : {std::optional<fs::path>(), std::optional<fs::path>(temp / "plain-file/journal")}) {
        Journal journal(folder);
        journal.record(entry("kept", "t"));
        EXPECT_EQ(callIDs(journal.entries(5, std::string("t"))), std::vector<std::string>{"kept"});
        EXPECT_TRUE(journal.load(5).empty());
    }
    EXPECT_EQ(readFile(temp / "plain-file"), "not a folder");
}

TEST(Journal, LoadSkipsDamagedLinesButCountsThem)
{
    TempFolder temp;
    const auto good = entry("good").toJSON().text();
    writeFile(temp / "journal.jsonl", good + "\n\n" + R"({"callID":"half)" + "\n");
    Journal journal(temp.path());
    EXPECT_TRUE(journal.load(1).empty());
    EXPECT_EQ(callIDs(journal.load(2)), std::vector<std::string>{"good"});
    EXPECT_TRUE(journal.load(0).empty());
    EXPECT_TRUE(journal.entries(10).empty()); // the file never fills memory
}

TEST(Journal, AnEntryAfterALineTornByACrashIsKept)
{
    TempFolder temp;
    const auto good = entry("before").toJSON().text();
    for (const std::string& torn : {good.substr(0, good.size() / 2), good}) { // half a line, or a whole one without its end
        writeFile(temp / "journal.jsonl", good + "\n" + torn);
        Journal journal(temp.path());
        journal.record(entry("after"));
        EXPECT_EQ(readFile(temp / "journal.jsonl"), good + "\n" + torn + "\n" + entry("after").toJSON().text() + "\n");
        const auto loaded = callIDs(journal.load(10));
        EXPECT_EQ(loaded.back(), "after");
        EXPECT_EQ(loaded.size(), torn == good ? 3u : 2u);
    }
    // A file that ends well gets no empty line.
    writeFile(temp / "journal.jsonl", good + "\n");
    Journal journal(temp.path());
    journal.record(entry("next"));
    EXPECT_EQ(readFile(temp / "journal.jsonl"), good + "\n" + entry("next").toJSON().text() + "\n");
}

TEST(Journal, EntriesDecodeStrictly)
{
    const auto good = entry("c", "t").toJSON();
    ASSERT_TRUE(Journal::Entry::fromJSON(good).ok());
    struct Case {
        const char* key;
        JSONValue value; // null: the key is removed
        bool decodes;
    };
    const std::vector<Case> cases{
        {"callID", JSONValue(), false},           {"risk", 4, false},
        {"risk", 1.5, false},                     {"decision", "maybe", false},
        {"status", "Succeeded", false},           {"tainted", 1, false},
        {"milliseconds", 3.5, false},             {"time", "2026-12-16 21:45:41", false},
        {"time", "2026-13-16T21:45:41Z", false},  {"tool", JSONValue(), false},
        {"taskID", JSONValue(), true},            {"summary", 7, false},
        {"extra", "ignored", true},
    };
    for (const auto& c : cases) {
        auto changed = *good.asObject();
        if (c.value.isNull())
            changed.erase(c.key);
        else
            changed.set(c.key, c.value);
        EXPECT_EQ(Journal::Entry::fromJSON(changed).ok(), c.decodes) << c.key << " = " << c.value.text();
    }
    auto nulled = *good.asObject();
    nulled.set("error", JSONValue());
    EXPECT_EQ(Journal::Entry::fromJSON(nulled).value().error, std::nullopt);
}

TEST(Journal, SummariesAndErrorsAreMaskedOnTheWayIn)
{
    TempFolder temp;
    Journal journal(temp.path());
    auto e = entry("c");
    e.summary = "logged in with password=hunter2";
    e.error = "server said: Bearer abcdefghijklmnopqrstuvwxyz012345 is invalid";
    e.arguments = Journal::describe(JSONObject{{"auth", JSONObject{{"Api-Key", "x"}}}, {"note", "token: s3cr3t"}});
    journal.record(e);

    const auto line = readFile(temp / "journal.jsonl");
    for (const char* secret : {"hunter2", "abcdefghijklmnopqrstuvwxyz012345", "s3cr3t", "\"x\""})
        EXPECT_EQ(line.find(secret), std::string::npos) << secret;
    const auto kept = journal.entries(1).at(0);
    EXPECT_EQ(kept.summary, "logged in with password=[redacted]");
    EXPECT_EQ(kept.error, "server said: [redacted bearer] is invalid");
    EXPECT_EQ(kept.arguments, R"({"auth":{"Api-Key":"[redacted]"},"note":"token: [redacted]"})");
}

TEST(Journal, LinesFromManyThreadsNeverInterleave)
{
    TempFolder temp;
    Journal journal(temp.path());
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&journal, t] {
            for (int i = 0; i < 200; ++i) {
                auto e = entry(std::to_string(t) + "-" + std::to_string(i), "task-" + std::to_string(t));
                e.arguments = std::string(static_cast<std::size_t>(50 + i), 'a' + static_cast<char>(t));
                journal.record(e);
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    const auto loaded = journal.load(100000);
    ASSERT_EQ(loaded.size(), 1200u);
    std::map<std::string, int> perTask;
    for (const auto& e : loaded) {
        ASSERT_EQ(e.arguments.size(), 50 + std::stoul(e.callID.substr(2)));
        ++perTask[*e.taskID];
    }
    EXPECT_EQ(perTask, (std::map<std::string, int>{{"task-0", 200}, {"task-1", 200}, {"task-2", 200},
                                                   {"task-3", 200}, {"task-4", 200}, {"task-5", 200}}));
    EXPECT_EQ(journal.entries(1000).size(), Journal::keptInMemory);
}
