// SPDX-License-Identifier: MIT
#include "TestFolder.h"

#include <OstrelMemory/SessionMemory.h>

#include <OstrelCore/JSONValue.h>

#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <map>
#include <thread>

using namespace ostrel;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr double kLifetime = 7200;

class SessionMemoryTest : public ::testing::Test {
protected:
    std::unique_ptr<SessionMemory> make(bool withFolder, int maxTurns = 24, int maxSessions = 64, int keptTurns = 400)
    {
        return std::make_unique<SessionMemory>(maxTurns, kLifetime, maxSessions,
                                               withFolder ? std::optional<fs::path>(m_sessions) : std::nullopt,
                                               keptTurns, m_clock);
    }

    static std::vector<std::string> texts(const std::vector<SessionMemory::Turn>& turns)
    {
        std::vector<std::string> out;
        for (const auto& turn : turns)
            out.push_back(turn.text);
        return out;
    }

    JSONValue stored(const std::string& name) const
    {
        auto parsed = JSONValue::parse(TestFolder::read(m_sessions / name));
        EXPECT_TRUE(parsed.ok()) << name;
        return parsed.ok() ? *parsed : JSONValue();
    }

    TestFolder m_folder;
    fs::path m_sessions = m_folder.path() / "Ostrel" / "sessions";
    base::ManualClock m_clock{base::WallTime(1'800'000'000s)};
};

} // namespace

// A writer killed mid-save leaves its temporary in the sessions' folder: the next start removes
// the session files' own once old and leaves a fresh one and what is not a session's.
TEST_F(SessionMemoryTest, AStartRemovesTheOldTemporariesAKilledWriterLeft)
{
    fs::create_directories(m_sessions);
    const auto old = fs::file_time_type::clock::now() - std::chrono::minutes(5);
    for (const char* name : {".chat-1.json.tmp-Kil1ed", ".chat-2.json.tmp-Fresh1", ".notes.txt.tmp-Kil1ed"})
        std::ofstream(m_sessions / name) << "{";
    fs::last_write_time(m_sessions / ".chat-1.json.tmp-Kil1ed", old);
    fs::last_write_time(m_sessions / ".notes.txt.tmp-Kil1ed", old);
    const auto memory = make(true);
    EXPECT_FALSE(fs::exists(m_sessions / ".chat-1.json.tmp-Kil1ed"));
    EXPECT_TRUE(fs::exists(m_sessions / ".chat-2.json.tmp-Fresh1"));
    EXPECT_TRUE(fs::exists(m_sessions / ".notes.txt.tmp-Kil1ed"));
}

TEST_F(SessionMemoryTest, FileNamesAreSafeOrHashed)
{
    EXPECT_EQ(SessionMemory::fileName("chat_1-A"), "chat_1-A.json");
    EXPECT_EQ(SessionMemory::fileName("8F14E45F-CEEA-467F-A0E6-1B5C0B2E2A11"), "8F14E45F-CEEA-467F-A0E6-1B5C0B2E2A11.json");
    EXPECT_EQ(SessionMemory::fileName(""), "s-cbf29ce484222325.json");
    EXPECT_EQ(SessionMemory::fileName("a."), "s-89bf807b5451746.json"); // no leading zero
    EXPECT_EQ(SessionMemory::fileName(std::string(80, 'x')), std::string(80, 'x') + ".json");
    for (const std::string& unsafe : {std::string(81, 'x'), std::string("../x"), std::string("a b"), std::string("a/b"),
                                     std::string("chat.1"), std::string("žena")}) {
        const std::string name = SessionMemory::fileName(unsafe);
        EXPECT_EQ(name.rfind("s-", 0), 0u) << unsafe;
        EXPECT_EQ(name.find('/'), std::string::npos) << unsafe;
    }
}

TEST_F(SessionMemoryTest, TitlesComeFromTheFirstLine)
{
    EXPECT_EQ(SessionMemory::title("  Plan the trip \nand pack"), "Plan the trip");
    EXPECT_EQ(SessionMemory::title("\n\nSecond line"), "Second line");
    EXPECT_EQ(SessionMemory::title("\r\n\t Tabbed\u2028next"), "Tabbed");
    EXPECT_EQ(SessionMemory::title(std::string(100, 'a')), std::string(79, 'a') + "…");
    EXPECT_EQ(SessionMemory::title(std::string(80, 'a')), std::string(80, 'a'));
    EXPECT_EQ(SessionMemory::title(""), "");
    std::string accents;
    for (int i = 0; i < 90; ++i)
        accents += "e\xCC\x81";
    EXPECT_EQ(SessionMemory::title(accents), accents.substr(0, 79 * 3) + "…");
}

TEST_F(SessionMemoryTest, TitledFromTheFirstUserTurn)
{
    auto sessions = make(false);
    sessions->append("s1", "assistant", "Hello! How can I help?");
    EXPECT_EQ(sessions->list(10).front().title, ""); // no user turn yet
    ASSERT_TRUE(sessions->rename("s1", ""));
    EXPECT_EQ(sessions->list(10).front().title, "");
    sessions->clear();

    sessions->append("s2", "assistant", "Hello!");
    sessions->append("s2", "user", "Book a table for two\nat eight");
    sessions->append("s2", "user", "Actually make it three");
    EXPECT_EQ(sessions->list(10).front().title, "Book a table for two");
    ASSERT_TRUE(sessions->rename("s2", "  Dinner  "));
    EXPECT_EQ(sessions->list(10).front().title, "Dinner");
    ASSERT_TRUE(sessions->rename("s2", "   "));
    EXPECT_EQ(sessions->list(10).front().title, "Book a table for two");
    EXPECT_FALSE(sessions->rename("unknown", "x"));
}

TEST_F(SessionMemoryTest, TurnsAreMaskedCutAndCapped)
{
    auto sessions = make(false);
    sessions->append("s", "user", std::string(9000, 'a'), "");
    sessions->append("s", "assistant", "token sk-abcdefghijklmnopqrstuvwx", std::string(20000, 'r'));
    const auto turns = sessions->transcript("s");
    ASSERT_EQ(turns.size(), 2u);
    EXPECT_EQ(turns[0].text, std::string(8000, 'a'));
    EXPECT_EQ(turns[0].reasoning, std::nullopt);
    EXPECT_EQ(turns[1].text, "token [redacted api-key]");
    EXPECT_EQ(turns[1].reasoning, std::string(16000, 'r'));

    for (int i = 0; i < 25; ++i)
        sessions->append("capped", "user", "turn " + std::to_string(i));
    const auto capped = sessions->transcript("capped");
    ASSERT_EQ(capped.size(), 24u);
    EXPECT_EQ(capped.front().text, "turn 1");
}

TEST_F(SessionMemoryTest, WithAFolderSessionsKeepMoreTurnsThanTheyShow)
{
    auto sessions = make(true, 4, 64, 10);
    for (int i = 0; i < 13; ++i)
        sessions->append("long", i % 2 ? "assistant" : "user", "turn " + std::to_string(i));
    EXPECT_EQ(sessions->transcript("long").size(), 10u);
    const auto recent = sessions->turns("long");
    EXPECT_EQ(texts(recent), (std::vector<std::string>{"turn 9", "turn 10", "turn 11", "turn 12"}));
    EXPECT_EQ(stored("long.json")["turns"].size(), 10u);

    // keptTurns below maxTurns is raised to it.
    auto small = std::make_unique<SessionMemory>(6, kLifetime, 64, m_sessions / "small", 2, m_clock);
    for (int i = 0; i < 8; ++i)
        small->append("s", "user", "t" + std::to_string(i));
    EXPECT_EQ(small->transcript("s").size(), 6u);
}

TEST_F(SessionMemoryTest, SavesCompactPrivateFilesAndReadsThemBack)
{
    {
        auto sessions = make(true);
        sessions->append("chat_1-A", "user", "What is the weather?");
        m_clock.advance(1500ms);
        sessions->append("chat_1-A", "assistant", "Sunny.", "looked it up");
    }
    EXPECT_EQ(TestFolder::mode(m_sessions), 0700u);
    EXPECT_EQ(TestFolder::mode(m_sessions / "chat_1-A.json"), 0600u);
    EXPECT_EQ(TestFolder::names(m_sessions), std::vector<std::string>{"chat_1-A.json"}); // no temporary left
    const std::string bytes = TestFolder::read(m_sessions / "chat_1-A.json");
    EXPECT_EQ(bytes.find('\n'), std::string::npos);
    EXPECT_EQ(bytes, R"({"id":"chat_1-A","title":"What is the weather?","turns":[)"
                     R"({"role":"user","text":"What is the weather?","time":1800000000},)"
                     R"({"reasoning":"looked it up","role":"assistant","text":"Sunny.","time":1800000001.5}]})");

    auto reopened = make(true);
    EXPECT_EQ(reopened->count(), 0); // nothing read before it is asked for
    EXPECT_FALSE(reopened->rename("unknown", "Title"));
    EXPECT_EQ(TestFolder::names(m_sessions), std::vector<std::string>{"chat_1-A.json"});
    const auto turns = reopened->turns("chat_1-A");
    ASSERT_EQ(texts(turns), (std::vector<std::string>{"What is the weather?", "Sunny."}));
    EXPECT_EQ(turns[1].time, base::WallTime(1'800'000'001'500ms));
    EXPECT_EQ(turns[1].reasoning, "looked it up");
    EXPECT_EQ(reopened->count(), 1);
}

TEST_F(SessionMemoryTest, UnsafeIdsLiveInHashedFiles)
{
    auto sessions = make(true);
    for (const std::string& id : {std::string("../x"), std::string("a b"), std::string(81, 'z'), std::string("вопрос"),
                                 std::string()}) {
        sessions->append(id, "user", "hello from " + id);
        const std::string name = SessionMemory::fileName(id);
        ASSERT_TRUE(fs::exists(m_sessions / name)) << id;
        EXPECT_EQ(stored(name)["id"], JSONValue(id));
    }
    EXPECT_FALSE(fs::exists(m_sessions.parent_path() / "x"));
    EXPECT_EQ(TestFolder::names(m_sessions).size(), 5u);

    auto reopened = make(true);
    EXPECT_EQ(texts(reopened->transcript("../x")), std::vector<std::string>{"hello from ../x"});
    EXPECT_EQ(reopened->list(10).size(), 5u);
}

// Two ids whose hashed names are equal: the second must never replace the first one's file. The
// collision is staged by writing another session's file under this id's name.
TEST_F(SessionMemoryTest, ASessionNeverOverwritesAnotherSessionsFile)
{
    fs::create_directories(m_sessions);
    const std::string name = SessionMemory::fileName("a b");
    const std::string other = R"({"id":"other id","title":"Theirs","turns":[{"role":"user","text":"mine","time":1800000000}]})";
    TestFolder::write(m_sessions / name, other);

    auto sessions = make(true);
    EXPECT_TRUE(sessions->transcript("a b").empty());
    sessions->append("a b", "user", "first");
    sessions->append("a b", "assistant", "second");
    EXPECT_EQ(TestFolder::read(m_sessions / name), other);
    const std::string next = name.substr(0, name.size() - 5) + ".2.json";
    EXPECT_EQ(stored(next)["id"], JSONValue("a b"));

    auto reopened = make(true);
    EXPECT_EQ(texts(reopened->transcript("a b")), (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(texts(reopened->transcript("other id")), std::vector<std::string>{});
    std::vector<std::string> titles;
    for (const auto& summary : reopened->list(10))
        titles.push_back(summary.id + ": " + summary.title);
    std::sort(titles.begin(), titles.end());
    EXPECT_EQ(titles, (std::vector<std::string>{"a b: first", "other id: Theirs"}));

    reopened->remove("a b");
    EXPECT_EQ(TestFolder::names(m_sessions), std::vector<std::string>{name});
    EXPECT_EQ(TestFolder::read(m_sessions / name), other);
}

// The empty id is hashed to the very name that the plain id "s-cbf29ce484222325" uses. A held
// session whose file went missing behind the object's back still owns its name: another session
// must not take it, or the held session's next save would replace that session's file.
TEST_F(SessionMemoryTest, AHeldSessionKeepsItsNameWhenItsFileGoes)
{
    const std::string plain = "s-cbf29ce484222325";
    ASSERT_EQ(SessionMemory::fileName(""), plain + ".json");
    auto sessions = make(true);
    sessions->append("", "user", "mine");
    ASSERT_TRUE(fs::remove(m_sessions / (plain + ".json")));
    sessions->append(plain, "user", "theirs");
    sessions->append("", "assistant", "mine again");

    std::map<std::string, std::vector<std::string>> onDisk;
    for (const auto& name : TestFolder::names(m_sessions)) {
        const JSONValue file = stored(name);
        for (const auto& turn : *file["turns"].asArray())
            onDisk[*file["id"].asString()].push_back(*turn["text"].asString());
    }
    EXPECT_EQ(onDisk, (std::map<std::string, std::vector<std::string>>{{"", {"mine", "mine again"}},
                                                                      {plain, {"theirs"}}}));
    auto reopened = make(true);
    EXPECT_EQ(texts(reopened->transcript(plain)), std::vector<std::string>{"theirs"});
    EXPECT_EQ(texts(reopened->transcript("")), (std::vector<std::string>{"mine", "mine again"}));
}

TEST_F(SessionMemoryTest, DamagedAndForeignFilesAreSkippedAndLeftInPlace)
{
    fs::create_directories(m_sessions);
    const std::vector<std::pair<std::string, std::string>> files{
        {"broken.json", "{\"id\":\"broken\",\"title\":"},
        {"notitle.json", R"({"id":"notitle","turns":[{"role":"user","text":"x","time":1800000000}]})"},
        {"badtime.json", R"({"id":"badtime","title":"","turns":[{"role":"user","text":"x","time":"now"}]})"},
        {"hugetime.json", R"({"id":"hugetime","title":"","turns":[{"role":"user","text":"x","time":1e300}]})"},
        {"array.json", "[1,2,3]"},
        {"binary.json", std::string("\x00\xFF\xFE", 3)},
        {"notes.txt", "not a session"},
    };
    for (const auto& [name, bytes] : files)
        TestFolder::write(m_sessions / name, bytes);
    fs::create_directory(m_sessions / "folder.json");

    auto sessions = make(true);
    EXPECT_TRUE(sessions->list(10).empty());
    EXPECT_TRUE(sessions->turns("broken").empty());
    EXPECT_TRUE(sessions->transcript("notitle").empty());
    sessions->append("broken", "user", "starting over");
    EXPECT_EQ(texts(sessions->transcript("broken")), std::vector<std::string>{"starting over"});
    EXPECT_FALSE(sessions->rename("hugetime", "x"));
    sessions->remove("notitle");

    for (const auto& [name, bytes] : files)
        EXPECT_EQ(TestFolder::read(m_sessions / name), bytes) << name;
    EXPECT_TRUE(fs::is_directory(m_sessions / "folder.json"));
    EXPECT_EQ(stored("broken.2.json")["id"], JSONValue("broken"));
    ASSERT_EQ(sessions->list(10).size(), 1u);
}

TEST_F(SessionMemoryTest, SessionsExpireAfterTheirLifetime)
{
    auto memoryOnly = make(false);
    memoryOnly->append("s", "user", "hi");
    m_clock.advance(std::chrono::seconds(static_cast<int>(kLifetime) - 1));
    EXPECT_EQ(memoryOnly->turns("s").size(), 1u);
    m_clock.advance(1s); // exactly at the cutoff: expired
    EXPECT_TRUE(memoryOnly->turns("s").empty());
    EXPECT_EQ(memoryOnly->count(), 0);
    EXPECT_TRUE(memoryOnly->transcript("s").empty());
}

// A lifetime below zero keeps nothing; the largest ones must not overflow the time arithmetic
// and keep everything instead.
TEST_F(SessionMemoryTest, NegativeLifetimesKeepNothing)
{
    for (const double lifetime : {-1.0, -1e10, -std::numeric_limits<double>::infinity()}) {
        SessionMemory sessions(24, lifetime, 64, std::nullopt, 400, m_clock);
        sessions.append("s", "user", "gone at once");
        EXPECT_TRUE(sessions.turns("s").empty()) << lifetime;
    }
    SessionMemory forever(24, std::numeric_limits<double>::infinity(), 64, std::nullopt, 400, m_clock);
    forever.append("s", "user", "kept");
    m_clock.advance(std::chrono::hours(24 * 365 * 100));
    EXPECT_EQ(forever.turns("s").size(), 1u);
}

TEST_F(SessionMemoryTest, ExpiredFilesAreDeletedWhenMet)
{
    auto sessions = make(true);
    sessions->append("old", "user", "old question");
    sessions->append("empty", "user", "x");
    TestFolder::write(m_sessions / "empty.json", R"({"id":"empty","title":"","turns":[]})");
    m_clock.advance(std::chrono::seconds(static_cast<int>(kLifetime)));
    EXPECT_TRUE(sessions->turns("old").empty());
    EXPECT_EQ(sessions->count(), 2); // with a folder the held turns stay until the next append
    sessions->append("new", "user", "fresh");
    EXPECT_EQ(sessions->count(), 1);
    EXPECT_TRUE(fs::exists(m_sessions / "old.json"));

    const auto listed = sessions->list(10);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed.front().id, "new");
    EXPECT_EQ(TestFolder::names(m_sessions), std::vector<std::string>{"new.json"});
}

TEST_F(SessionMemoryTest, NewSessionsEvictTheLeastRecentlyActive)
{
    auto sessions = make(true, 24, 3);
    for (const char* id : {"a", "b", "c"}) {
        sessions->append(id, "user", id);
        m_clock.advance(1s);
    }
    sessions->append("a", "user", "again"); // held: no eviction
    EXPECT_EQ(sessions->count(), 3);
    sessions->append("d", "user", "d");
    EXPECT_EQ(sessions->count(), 3);
    EXPECT_TRUE(fs::exists(m_sessions / "b.json")); // evicted, not deleted
    EXPECT_EQ(texts(sessions->transcript("b")), std::vector<std::string>{"b"}); // loads back
    EXPECT_EQ(sessions->count(), 4); // a load evicts nothing

    auto none = make(false, 24, 0);
    none->append("x", "user", "1");
    none->append("y", "user", "2");
    EXPECT_EQ(none->count(), 1);
    EXPECT_TRUE(none->transcript("x").empty());
}

TEST_F(SessionMemoryTest, ListingIsNewestFirstAndReadsChangedFilesOnly)
{
    auto writer = make(true);
    writer->append("first", "user", "one");
    m_clock.advance(1s);
    writer->append("second", "user", "two");
    m_clock.advance(1s);
    writer->append("third", "user", "three");

    auto reader = make(true);
    reader->append("third", "assistant", "held wins"); // loads the file, then appends
    auto listed = reader->list(10);
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0].id, "third");
    EXPECT_EQ(listed[0].turns, 2);
    EXPECT_EQ(listed[1].id, "second");
    EXPECT_EQ(listed[2].id, "first");
    EXPECT_EQ(listed[2].title, "one");
    EXPECT_EQ(listed[2].started, base::WallTime(1'800'000'000s));
    EXPECT_EQ(reader->list(1).size(), 1u);
    EXPECT_TRUE(reader->list(0).empty());
    EXPECT_TRUE(reader->list(-5).empty());

    // An unchanged file is not read again: its summary comes from the listing's cache.
    const fs::path first = m_sessions / "first.json";
    const auto modified = fs::last_write_time(first);
    const std::string original = TestFolder::read(first);
    TestFolder::write(first, R"({"id":"first","title":"Not read","turns":[{"role":"user","text":"x","time":1800000000}]})");
    fs::last_write_time(first, modified);
    EXPECT_EQ(reader->list(10)[2].title, "one");
    TestFolder::write(first, original);

    // A file changed behind the listing's back is read again.
    writer->rename("first", "Renamed");
    fs::last_write_time(first, modified + 1s);
    listed = reader->list(10);
    EXPECT_EQ(listed[2].title, "Renamed");
}

TEST_F(SessionMemoryTest, ClearForgetsMemoryButFilesBringSessionsBack)
{
    auto sessions = make(true);
    sessions->append("keep", "user", "kept on disk");
    sessions->clear();
    EXPECT_EQ(sessions->count(), 0);
    EXPECT_EQ(texts(sessions->transcript("keep")), std::vector<std::string>{"kept on disk"});
    sessions->clear("keep");
    EXPECT_EQ(sessions->count(), 0);
    sessions->remove("keep");
    EXPECT_TRUE(sessions->transcript("keep").empty());
    EXPECT_TRUE(TestFolder::names(m_sessions).empty());
}

TEST_F(SessionMemoryTest, AFolderThatCannotBeMadeIsAbsorbed)
{
    TestFolder::write(m_folder.path() / "plain", "x");
    SessionMemory sessions(24, kLifetime, 64, m_folder.path() / "plain" / "sessions", 400, m_clock);
    sessions.append("s", "user", "still works in memory");
    EXPECT_EQ(texts(sessions.turns("s")), std::vector<std::string>{"still works in memory"});
    EXPECT_EQ(sessions.list(10).size(), 1u);
}

TEST_F(SessionMemoryTest, ManyThreadsShareOneObject)
{
    auto sessions = make(true);
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&, t] {
            const std::string id = "thread-" + std::to_string(t);
            for (int i = 0; i < 10; ++i) {
                sessions->append(id, "user", "question " + std::to_string(i));
                sessions->append(id, "assistant", "answer " + std::to_string(i));
                (void)sessions->turns(id);
                (void)sessions->list(3);
            }
        });
    for (auto& thread : threads)
        thread.join();
    for (int t = 0; t < 6; ++t)
        EXPECT_EQ(sessions->transcript("thread-" + std::to_string(t)).size(), 20u);
    EXPECT_EQ(sessions->list(10).size(), 6u);
}
