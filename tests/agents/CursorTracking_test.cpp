// SPDX-License-Identifier: MIT
#include "agents/ClaudeReader.h"
#include "agents/CursorTracking.h"
#include "agents/LogTail.h"

#include "TempFolder.h"
#include "TimeZoneGuard.h"
#include "TrackingDatabase.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <limits>
#include <map>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace pelmora;
using namespace std::chrono_literals;

namespace {

// 2026-03-10 15:30:00 UTC; its day starts at 2026-03-10 00:00:00 UTC.
const AgentDate kCursorTrackingNow{std::chrono::seconds{1'773'156'600}};
const AgentDate kDayStart{std::chrono::seconds{1'773'100'800}};

// A second process that opens the database, runs sql (which takes a lock) and holds it until
// released, then commits.
class LockHolder {
public:
    LockHolder(const std::filesystem::path& path, const std::string& sql) {
        int ready[2], go[2];
        if (::pipe(ready) != 0 || ::pipe(go) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(ready[0]);
            ::close(go[1]);
            sqlite3* db = nullptr;
            const bool ok = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
                            sqlite3_busy_timeout(db, 5000) == SQLITE_OK &&
                            sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
            const char state = ok ? '1' : '0';
            [[maybe_unused]] auto wrote = ::write(ready[1], &state, 1);
            char c;
            [[maybe_unused]] auto got = ::read(go[0], &c, 1);
            const bool committed = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
            sqlite3_close(db);
            ::_exit(committed ? 0 : 1);
        }
        ::close(ready[1]);
        ::close(go[0]);
        m_go = go[1];
        char state = 0;
        m_locked = ::read(ready[0], &state, 1) == 1 && state == '1';
        ::close(ready[0]);
    }
    ~LockHolder() { release(); }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    bool locked() const { return m_locked; }
    // Lets the other process commit and end; true when it committed.
    bool release() {
        if (m_pid <= 0)
            return false;
        const char c = 'g';
        [[maybe_unused]] auto wrote = ::write(m_go, &c, 1);
        ::close(m_go);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

private:
    pid_t m_pid = -1;
    int m_go = -1;
    bool m_locked = false;
};

class CursorTrackingTest : public ::testing::Test {
protected:
    CursorTracking::Birth birth() {
        return [this](const std::string& path) -> std::optional<AgentDate> {
            ++birthQueries;
            auto found = births.find(path);
            return found == births.end() ? std::nullopt : std::optional<AgentDate>(found->second);
        };
    }
    static std::int64_t ms(AgentDate date) { return TrackingDatabase::ms(date); }

    TimeZoneGuard zone{"UTC"};
    TempFolder folder;
    std::filesystem::path path = CursorTracking::defaultPath(folder.path().string());
    std::map<std::string, AgentDate> births;
    int birthQueries = 0;
};

} // namespace

TEST_F(CursorTrackingTest, NoDatabaseGivesNothing) {
    CursorTracking tracking(path, birth());
    EXPECT_FALSE(tracking.available());
    EXPECT_EQ(tracking.today(kCursorTrackingNow), CursorTracking::Today());
    EXPECT_EQ(tracking.week(kCursorTrackingNow), CursorTracking::Today());

    // A write-ahead log without its database is no database either.
    TempFolder::write(path.string() + "-wal", "not a log");
    CursorTracking walOnly(path, birth());
    EXPECT_FALSE(walOnly.available());
    EXPECT_EQ(walOnly.today(kCursorTrackingNow), CursorTracking::Today());

    // Nor is a file that is not a database.
    TempFolder::write(path, "plain text, not SQLite");
    CursorTracking garbage(path, birth());
    EXPECT_TRUE(garbage.available());
    EXPECT_EQ(garbage.today(kCursorTrackingNow), CursorTracking::Today());
}

TEST_F(CursorTrackingTest, CountsRowsOfTheDayAndTheWeek) {
    TrackingDatabase db(path);
    db.add("tab", ms(kDayStart), "/p/a.ts", "gpt-5");           // exactly at the day's start
    db.add("composer", ms(kCursorTrackingNow - 1h), "/p/a.ts", "default");
    db.add(std::nullopt, ms(kCursorTrackingNow - 2h), "/p/b.ts", "");         // NULL source: composer
    db.add("Tab", ms(kCursorTrackingNow - 3h), std::nullopt, std::nullopt);  // other case: composer; NULL file skipped
    db.add("tab", ms(kDayStart) - 1, "/p/old.ts", "gpt-4");     // one millisecond before: yesterday
    db.add("tab", ms(kDayStart - 6 * 24h), "/p/week.ts");       // the week's first day
    db.add("tab", ms(kDayStart - 6 * 24h) - 1, "/p/older.ts");  // before the week
    db.add("composer", std::nullopt, "/p/never.ts", "o3");      // NULL time: in no period

    CursorTracking tracking(path, birth());
    EXPECT_TRUE(tracking.available());
    const auto today = tracking.today(kCursorTrackingNow);
    EXPECT_EQ(today.tabLines, 1);
    EXPECT_EQ(today.composerLines, 3);
    EXPECT_EQ(today.lines(), 4);
    EXPECT_EQ(today.files, (std::set<std::string>{"/p/a.ts", "/p/b.ts"}));
    // The newest row that names a model; the empty model does not count.
    EXPECT_EQ(today.model, "Auto");
    EXPECT_EQ(today.modelAt, kCursorTrackingNow - 1h);

    const auto week = tracking.week(kCursorTrackingNow);
    EXPECT_EQ(week.tabLines, 3);
    EXPECT_EQ(week.composerLines, 3);
    EXPECT_EQ(week.files, (std::set<std::string>{"/p/a.ts", "/p/b.ts", "/p/old.ts", "/p/week.ts"}));
    EXPECT_EQ(week.model, "Auto");
}

TEST_F(CursorTrackingTest, ModelComesFromTheNewestRowOfTheWholeTable) {
    TrackingDatabase db(path);
    db.add("tab", ms(kCursorTrackingNow - 72h), "/p/x.ts", "claude-sonnet-4-5-20250929");
    db.add("tab", ms(kCursorTrackingNow - 1h), "/p/y.ts", std::nullopt);
    db.add("tab", ms(kCursorTrackingNow - 30min), "/p/y.ts", "");
    CursorTracking tracking(path, birth());
    const auto today = tracking.today(kCursorTrackingNow);
    EXPECT_EQ(today.lines(), 2);
    EXPECT_EQ(today.model, ClaudeReader::modelName("claude-sonnet-4-5-20250929"));
    EXPECT_EQ(today.modelAt, kCursorTrackingNow - 72h);
}

TEST_F(CursorTrackingTest, TimesOutsideTheCalendarStayAtItsEnds) {
    struct Case {
        const char* name;
        std::int64_t createdAt;
        AgentDate modelAt;
    };
    const Case cases[] = {
        {"the largest time", std::numeric_limits<std::int64_t>::max(), kDistantFuture},
        {"nanoseconds by mistake", ms(kCursorTrackingNow) * 1'000'000, kDistantFuture},
        {"the smallest time", std::numeric_limits<std::int64_t>::min(), kDistantPast},
        {"milliseconds kept whole", ms(kCursorTrackingNow) + 123, kCursorTrackingNow + 123ms},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder fresh;
        const auto file = CursorTracking::defaultPath(fresh.path().string());
        TrackingDatabase db(file);
        db.add("composer", c.createdAt, "/p/a.ts", "gpt-5");
        CursorTracking tracking(file, birth());
        EXPECT_EQ(tracking.today(kCursorTrackingNow).modelAt, c.modelAt);
    }
}

TEST_F(CursorTrackingTest, ModelNames) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"default", "Auto"},
        {"auto", "Auto"},
        {"Auto", "Auto"},
        {"DEFAULT", "DEFAULT"},
        {"Default", "Default"},
        {"gpt-5-codex", "gpt-5-codex"},
        {"claude-opus-4-1", ClaudeReader::modelName("claude-opus-4-1")},
        {"claude", "claude"},
    };
    for (const auto& [stored, shown] : cases)
        EXPECT_EQ(CursorTracking::modelName(stored), shown) << stored;
    EXPECT_NE(CursorTracking::modelName("claude-opus-4-1"), "claude-opus-4-1");
}

TEST_F(CursorTrackingTest, CreatedFilesAreThoseBornInThePeriod) {
    TrackingDatabase db(path);
    db.add("tab", ms(kCursorTrackingNow - 1h), "/p/new.ts");
    db.add("tab", ms(kCursorTrackingNow - 1h), "/p/yesterday.ts");
    db.add("tab", ms(kCursorTrackingNow - 1h), "/p/unknown.ts");
    db.add("tab", ms(kCursorTrackingNow - 1h), "relative.ts");
    births["/p/new.ts"] = kDayStart;
    births["/p/yesterday.ts"] = kDayStart - 1s;
    births["relative.ts"] = kCursorTrackingNow;
    CursorTracking tracking(path, birth());
    const auto today = tracking.today(kCursorTrackingNow);
    EXPECT_EQ(today.files.size(), 4u);
    EXPECT_EQ(today.created, (std::set<std::string>{"/p/new.ts"}));
    const auto week = tracking.week(kCursorTrackingNow);
    EXPECT_EQ(week.created, (std::set<std::string>{"/p/new.ts", "/p/yesterday.ts"}));
    // Each absolute path was asked once, for both periods together.
    EXPECT_EQ(birthQueries, 3);
}

TEST_F(CursorTrackingTest, RealBirthTimesFromTheFileSystem) {
    const auto file = folder / "src/fresh.ts";
    TempFolder::write(file, "x");
    const auto born = CursorTracking::fileBirth(file.string());
    if (!born)
        GTEST_SKIP() << "this file system keeps no creation times";
    const AgentDate wall = agentDate(std::chrono::system_clock::now());
    EXPECT_LT(std::abs(secondsBetween(wall, *born)), 60.0);
    EXPECT_FALSE(CursorTracking::fileBirth((folder / "missing.ts").string()));

    TrackingDatabase db(path);
    db.add("tab", ms(wall), file.string());
    db.add("tab", ms(wall), (folder / "missing.ts").string());
    CursorTracking tracking(path);
    // Born today: created today. A file that does not exist is never counted as created.
    EXPECT_EQ(tracking.today(wall).created, (std::set<std::string>{file.string()}));
    // Seen from the next day, the file was born yesterday: edited then, created within the week.
    const auto tomorrow = wall + 24h;
    CursorTracking later(path);
    EXPECT_TRUE(later.today(tomorrow).created.empty());
    EXPECT_EQ(later.week(tomorrow).created, (std::set<std::string>{file.string()}));
}

TEST_F(CursorTrackingTest, LooksAtTheFilesAtMostEvery15Seconds) {
    TrackingDatabase db(path);
    db.add("tab", ms(kCursorTrackingNow - 1h));
    CursorTracking tracking(path, birth());
    EXPECT_EQ(tracking.today(kCursorTrackingNow).lines(), 1);
    db.add("tab", ms(kCursorTrackingNow - 1h));
    EXPECT_EQ(tracking.today(kCursorTrackingNow + 15s).lines(), 1);
    EXPECT_EQ(tracking.today(kCursorTrackingNow + 16s).lines(), 2);
    EXPECT_EQ(tracking.week(kCursorTrackingNow + 20s).lines(), 2);
}

TEST_F(CursorTrackingTest, AWriteToTheLogAloneIsSeen) {
    TrackingDatabase db(path, true);
    db.add("tab", ms(kCursorTrackingNow - 1h));
    CursorTracking tracking(path, birth());
    EXPECT_EQ(tracking.today(kCursorTrackingNow).lines(), 1);
    const auto before = FileState::now(path.string());
    const auto logBefore = FileState::now(path.string() + "-wal");
    ASSERT_TRUE(before && logBefore);
    db.add("composer", ms(kCursorTrackingNow - 1h));
    const auto after = FileState::now(path.string());
    const auto logAfter = FileState::now(path.string() + "-wal");
    ASSERT_TRUE(after && logAfter);
    EXPECT_EQ(after->modified, before->modified);
    EXPECT_EQ(after->size, before->size);
    EXPECT_NE(logAfter->size, logBefore->size);
    // The rows live only in the write-ahead log; they are read all the same.
    EXPECT_EQ(tracking.today(kCursorTrackingNow + 16s).lines(), 2);
}

TEST_F(CursorTrackingTest, QueriesAgainAfterMidnight) {
    TrackingDatabase db(path);
    const AgentDate midnight = kDayStart + 24h;
    db.add("tab", ms(midnight - 1h));
    db.add("tab", ms(midnight + 30s));
    CursorTracking tracking(path, birth());
    EXPECT_EQ(tracking.today(midnight - 10s).lines(), 2); // no upper bound
    EXPECT_EQ(tracking.today(midnight + 1s).lines(), 1);  // a new day, unchanged files
    EXPECT_EQ(tracking.week(midnight + 1s).lines(), 2);
}

TEST_F(CursorTrackingTest, HomeFolderWithURICharacters) {
    for (const std::string name : {"we?ird", "ho#me", "per%20cent", "all?of#them%3F", "file:home"}) {
        const auto home = folder / name;
        const auto file = CursorTracking::defaultPath(home.string());
        {
            TrackingDatabase db(file);
            db.add("tab", ms(kCursorTrackingNow - 1h), "/p/a.ts", "gpt-5");
        }
        CursorTracking tracking(file, birth());
        EXPECT_TRUE(tracking.available()) << name;
        const auto today = tracking.today(kCursorTrackingNow);
        EXPECT_EQ(today.tabLines, 1) << name;
        EXPECT_EQ(today.model, "gpt-5") << name;
    }
}

TEST_F(CursorTrackingTest, ReadsWhileAnotherProcessWrites) {
    TrackingDatabase db(path, true);
    db.add("tab", ms(kCursorTrackingNow - 1h));
    db.add("tab", ms(kCursorTrackingNow - 1h));
    CursorTracking tracking(path, birth());
    {
        LockHolder writer(path, "BEGIN IMMEDIATE; INSERT INTO ai_code_hashes (hash, source, createdAt) VALUES ('w1', "
                                "'tab', " + std::to_string(ms(kCursorTrackingNow - 1h)) + ")");
        ASSERT_TRUE(writer.locked());
        // Readers of a write-ahead log are not held up by a writer; they see what was committed.
        EXPECT_EQ(tracking.today(kCursorTrackingNow).lines(), 2);
        EXPECT_TRUE(writer.release());
    }
    EXPECT_EQ(tracking.today(kCursorTrackingNow + 16s).lines(), 3);
}

TEST_F(CursorTrackingTest, ALockedDatabaseKeepsWhatWasKnown) {
    TrackingDatabase db(path);
    db.add("tab", ms(kCursorTrackingNow - 1h), "/p/a.ts", "gpt-5");
    db.add("composer", ms(kCursorTrackingNow - 1h), "/p/a.ts", "gpt-5");
    CursorTracking tracking(path, birth());
    EXPECT_EQ(tracking.today(kCursorTrackingNow).lines(), 2);
    {
        LockHolder writer(path, "BEGIN EXCLUSIVE; INSERT INTO ai_code_hashes (hash, source, createdAt) VALUES ('x1', "
                                "'tab', " + std::to_string(ms(kCursorTrackingNow - 1h)) + ")");
        ASSERT_TRUE(writer.locked());
        // The editor touches its database while it holds the lock.
        const timespec times[2] = {{0, UTIME_OMIT}, {1'900'000'000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);

        // After the busy time-out the figures already known stay; nothing is made up.
        const auto locked = tracking.today(kCursorTrackingNow + 16s);
        EXPECT_EQ(locked.lines(), 2);
        EXPECT_EQ(locked.model, "gpt-5");
        CursorTracking fresh(path, birth());
        EXPECT_EQ(fresh.today(kCursorTrackingNow), CursorTracking::Today());
        EXPECT_TRUE(writer.release());
    }
    // A read that found the lock is tried again at the next check, whatever the files' times.
    EXPECT_EQ(tracking.today(kCursorTrackingNow + 32s).lines(), 3);
}

TEST_F(CursorTrackingTest, AQueryThatNeverEndsStopsAtItsLimitAndKeepsWhatWasKnown) {
    {
        TrackingDatabase db(path);
        db.add("tab", ms(kCursorTrackingNow - 1h), "/p/a.ts", "gpt-5");
    }
    CursorTracking tracking(path, birth(), 100ms);
    EXPECT_EQ(tracking.today(kCursorTrackingNow).lines(), 1);
    {
        // The table becomes a view over a recursive query without end.
        TrackingDatabase db(path);
        db.exec("DROP TABLE ai_code_hashes; CREATE VIEW ai_code_hashes AS WITH RECURSIVE n(i) AS "
                "(SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT 'tab' AS source, i AS createdAt, "
                "'/p/' || i AS fileName, 'm' AS model FROM n");
    }
    const timespec times[2] = {{0, UTIME_OMIT}, {1'900'000'000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    const auto start = std::chrono::steady_clock::now();
    const auto stopped = tracking.today(kCursorTrackingNow + 16s);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
    EXPECT_EQ(stopped.lines(), 1);
    EXPECT_EQ(stopped.model, "gpt-5");
    EXPECT_EQ(CursorTracking(path, birth(), 50ms).today(kCursorTrackingNow), CursorTracking::Today());
}

TEST_F(CursorTrackingTest, ADatabaseThatIsNoFileIsNeverOpened) {
    std::filesystem::create_directories(path.parent_path());
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    EXPECT_EQ(CursorTracking(path, birth()).today(kCursorTrackingNow), CursorTracking::Today());
    std::filesystem::remove(path);
    {
        TrackingDatabase db(path, true);
        db.add("tab", ms(kCursorTrackingNow - 1h), "/p/a.ts", "gpt-5");
    }
    // A pipe where SQLite looks for the write-ahead log would hold it as well.
    std::filesystem::remove(path.string() + "-wal");
    ASSERT_EQ(::mkfifo((path.string() + "-wal").c_str(), 0600), 0);
    EXPECT_EQ(CursorTracking(path, birth()).today(kCursorTrackingNow), CursorTracking::Today());
    std::filesystem::remove(path.string() + "-wal");
    EXPECT_EQ(CursorTracking(path, birth()).today(kCursorTrackingNow).lines(), 1);
}

TEST_F(CursorTrackingTest, DayStartsInTheLocalZone) {
    TimeZoneGuard berlin("Europe/Berlin");
    // 2026-03-29 12:00 UTC is 14:00 summer time; that day began at 00:00 winter time (23:00 UTC).
    const AgentDate noon{std::chrono::seconds{1'774'785'600}};
    EXPECT_EQ(CursorTracking::dayStart(noon), AgentDate{std::chrono::seconds{1'774'738'800}});
    // Six calendar days back: 2026-03-23 00:00 winter time.
    EXPECT_EQ(CursorTracking::dayStart(noon, 6), AgentDate{std::chrono::seconds{1'774'220'400}});
}
