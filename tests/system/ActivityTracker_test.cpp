// SPDX-License-Identifier: MIT
// The activity tracker on a manual clock with a session held in memory: applications in front,
// idle time, the lock, sleep and key presses by hand, and its record in a real folder.
#include "system/ActivityTracker.h"

#include "host/ManualRunLoop.h"

#include <Base/Files.h>

#include <gtest/gtest.h>
#include <fcntl.h>

#include <cstdlib>
#include <ctime>
#include <fstream>

using namespace pelmora;
using namespace std::chrono_literals;
using App = ostrel::Workspace::Application;

namespace {

KeyPress typed(std::u16string text, bool shortcut = false, bool repeat = false) {
    KeyPress key;
    key.shortcut = shortcut;
    key.repeat = repeat;
    key.length = static_cast<int>(std::min<std::size_t>(text.size(), 8));
    std::copy_n(text.begin(), key.length, key.units.begin());
    return key;
}

class ActivityTrackerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        folder = std::filesystem::temp_directory_path() /
                 ("pelmora-activity-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
    }
    void TearDown() override {
        tracker.reset();
        std::filesystem::remove_all(folder);
    }
    ActivityTracker& make(bool persist = true) {
        tracker = std::make_unique<ActivityTracker>(
            loop, ActivityHosts{loop, keyboard, presence, sleep, workspace, folder, 999999}, persist);
        return *tracker;
    }
    void front(std::int32_t pid, std::optional<std::string> id, std::optional<std::string> name) {
        workspace->setApplications({App{pid, std::move(name), std::move(id), true, false, true}});
        workspace->post(ostrel::Workspace::Change::activated);
        loop.runPending();
    }
    // n ticks, one second apart.
    void run(int n, bool visible = true) {
        for (int i = 0; i < n; ++i) {
            loop.advance(1s);
            tracker->tick(visible);
        }
    }
    const AppUsage* todayOf(const std::string& id) {
        for (const AppUsage& usage : tracker->today())
            if (usage.bundleID == id)
                return &usage;
        return nullptr;
    }

    ManualRunLoop loop;
    MemoryKeyboardWatch keyboard;
    MemorySessionPresence presence;
    MemorySleepWatch sleep;
    std::shared_ptr<ostrel::MemoryWorkspace> workspace = std::make_shared<ostrel::MemoryWorkspace>();
    std::filesystem::path folder;
    std::unique_ptr<ActivityTracker> tracker;
};

TEST_F(ActivityTrackerTest, CreditsTimeAndTypingToTheAppInFront) {
    make().start();
    tracker->enableTyping();
    EXPECT_TRUE(tracker->typingActive());
    front(10, "code", "Visual Studio Code");
    run(5);
    keyboard.press(typed(u"a"));
    keyboard.press(typed(u"\u00e9"));                // é: other
    keyboard.press(typed(u"\U0001F600"));            // outside the BMP: two other units
    keyboard.press(typed(u"\r"));                    // Return: a keystroke, no character
    keyboard.press(typed(u"c", true));               // Ctrl or Super held: nothing
    keyboard.press(typed(u"b", false, true));        // a repeat: nothing
    front(11, "org.gnome.Nautilus", "Files");
    // Keys pressed just before the switch go to the app current at the next tick.
    run(3);
    const AppUsage* files = todayOf("org.gnome.Nautilus");
    const AppUsage* code = todayOf("code");
    ASSERT_TRUE(files && code);
    EXPECT_DOUBLE_EQ(code->seconds, 5);
    EXPECT_EQ(code->keystrokes, 0);
    EXPECT_DOUBLE_EQ(files->seconds, 3);
    EXPECT_EQ(files->latin, 1);
    EXPECT_EQ(files->other, 3);
    EXPECT_EQ(files->keystrokes, 4);
    EXPECT_EQ(code->category, AppCategory::editor);
    EXPECT_DOUBLE_EQ(tracker->seconds(WorkRange::today, AppCategory::editor), 5);
    EXPECT_DOUBLE_EQ(tracker->seconds(WorkRange::today, AppCategory::assistant), 0);
    // Only editors and assistants count as typing.
    EXPECT_EQ(tracker->typing(WorkRange::today), std::make_pair(std::int64_t(0), std::int64_t(0)));
    EXPECT_EQ(tracker->today().front().bundleID, "code");
}

TEST_F(ActivityTrackerTest, OwnProcessAndAppsWithoutIdentity) {
    make().start();
    front(10, std::nullopt, "Foo");
    run(2);
    front(999999, "pelmora", "PELMORA");
    run(2);
    front(12, std::nullopt, std::nullopt);
    run(1);
    ASSERT_TRUE(todayOf("process.Foo"));
    EXPECT_DOUBLE_EQ(todayOf("process.Foo")->seconds, 4);
    EXPECT_FALSE(todayOf("pelmora"));
    ASSERT_TRUE(todayOf("process.12"));
    EXPECT_EQ(todayOf("process.12")->name, "process.12");
}

TEST_F(ActivityTrackerTest, GapsIdleSleepAndLockCreditNothing) {
    make().start();
    front(10, "code", "Code");
    run(1);
    // A gap of 3 s or more.
    loop.advance(3s);
    tracker->tick(true);
    // Away for two minutes.
    presence.idleValue = 120;
    run(2);
    presence.idleValue = 0;
    // Asleep: keys counted meanwhile are dropped.
    sleep.announce(true);
    keyboard.press(typed(u"x"));
    tracker->enableTyping();
    keyboard.press(typed(u"x"));
    run(2);
    sleep.announce(false);
    run(1);
    // Locked, polled on each tick.
    presence.lockedValue = true;
    run(3);
    presence.lockedValue = false;
    run(1); // the resume: no time
    run(1);
    const AppUsage* code = todayOf("code");
    ASSERT_TRUE(code);
    EXPECT_DOUBLE_EQ(code->seconds, 3);
    EXPECT_EQ(code->keystrokes, 0);
}

TEST_F(ActivityTrackerTest, TypingFailsWithoutAKeyboardAndTriesAgain) {
    make().start();
    keyboard.available = false;
    tracker->enableTyping();
    EXPECT_FALSE(tracker->typingActive());
    EXPECT_TRUE(tracker->typingFailed());
    keyboard.available = true;
    tracker->enableTyping();
    tracker->enableTyping();
    EXPECT_TRUE(tracker->typingActive());
    EXPECT_FALSE(tracker->typingFailed());
    EXPECT_EQ(keyboard.starts, 2);
}

TEST_F(ActivityTrackerTest, HiddenListsRebuildEveryFifteenRecordingTicks) {
    make().start();
    front(10, "code", "Code");
    run(14, false);
    EXPECT_TRUE(tracker->today().empty());
    run(1, false);
    ASSERT_EQ(tracker->today().size(), 1u);
}

TEST_F(ActivityTrackerTest, SavesEveryThirtyTicksKeepsThirtyDaysAndReadsItBack) {
    // Days before, a future day and one too old.
    {
        std::ofstream(folder / ActivityTracker::kFileName)
            << R"({"2027-01-14":{"code":{"bundleID":"code","name":"Old Code","seconds":100,"characters":9}},)"
            << R"("2026-12-16":{"code":{"bundleID":"code","name":"Code","seconds":7}},)"
            << R"("2026-12-17":{"code":{"bundleID":"code","name":"Code","seconds":7}},)"
            << R"("2027-02-01":{"code":{"bundleID":"code","name":"Code","seconds":7}}})";
    }
    make().start();
    front(10, "code", "Code New");
    run(29);
    loop.runPending();
    EXPECT_EQ(base::readRegularFile(folder / ActivityTracker::kFileName)->find("Code New"), std::string::npos);
    run(1);
    loop.runPending();
    const auto text = base::readRegularFile(folder / ActivityTracker::kFileName);
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("Code New"), std::string::npos);
    EXPECT_NE(text->find("2026-12-17"), std::string::npos);
    EXPECT_EQ(text->find("2026-12-16"), std::string::npos);
    EXPECT_EQ(text->find("2027-02-01"), std::string::npos);
    EXPECT_EQ(text->find("category"), std::string::npos);
    EXPECT_EQ(text->find("characters"), std::string::npos);
    // The week merges days under the newest name.
    ASSERT_FALSE(tracker->week().empty());
    EXPECT_EQ(tracker->week().front().name, "Code New");
    EXPECT_DOUBLE_EQ(tracker->week().front().seconds, 130);
    EXPECT_EQ(tracker->week().front().latin, 9);

    tracker.reset();
    make();
    tracker->publish();
    ASSERT_EQ(tracker->week().size(), 1u);
    EXPECT_DOUBLE_EQ(tracker->week().front().seconds, 130);
}

TEST_F(ActivityTrackerTest, ADamagedFileIsSetAsideBeforeAnySave) {
    const std::string damaged =
        R"({"2027-01-14":{"code":{"bundleID":"code","seconds":100},"bad":{"name":"no identifier"}}})";
    std::ofstream(folder / ActivityTracker::kFileName) << damaged;
    make().start();
    EXPECT_TRUE(tracker->days().empty());
    ASSERT_TRUE(tracker->setAsidePath());
    EXPECT_EQ(base::readRegularFile(*tracker->setAsidePath()), damaged);
    front(10, "code", "Code");
    run(1);
    tracker->save(true);
    EXPECT_EQ(base::readRegularFile(*tracker->setAsidePath()), damaged);
    EXPECT_NE(base::readRegularFile(folder / ActivityTracker::kFileName)->find("\"seconds\":1"), std::string::npos);
}

TEST_F(ActivityTrackerTest, AQueuedWriteNeverReplacesTheSaveAtQuit) {
    ManualRunLoop io;
    tracker = std::make_unique<ActivityTracker>(loop, ActivityHosts{io, keyboard, presence, sleep, workspace, folder, 1},
                                                true);
    tracker->start();
    front(10, "code", "Code");
    run(30); // the 30th recording tick queues a write
    run(1);
    tracker->save(true);
    io.runPending();
    const auto text = base::readRegularFile(folder / ActivityTracker::kFileName);
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("\"seconds\":31"), std::string::npos) << *text;
}

TEST_F(ActivityTrackerTest, AnUnwritableFolderLosesNothingInMemory) {
    make().start();
    front(10, "code", "Code");
    run(1);
    std::filesystem::remove_all(folder);
    std::ofstream(folder) << "a file where the folder was";
    tracker->save(true);
    run(1);
    EXPECT_DOUBLE_EQ(todayOf("code")->seconds, 2);
    std::filesystem::remove(folder);
}

TEST_F(ActivityTrackerTest, MidnightGoesToTheNewDay) {
    // 2027-01-15 23:59:58 UTC.
    loop.advance(std::chrono::seconds(1800000000 + 57598) - std::chrono::seconds(1800000000));
    make().start();
    front(10, "code", "Code");
    run(1);
    run(2);
    EXPECT_EQ(ActivityTracker::dayKey(loop.now()), "2027-01-16");
    ASSERT_EQ(tracker->days().size(), 2u);
    EXPECT_DOUBLE_EQ(tracker->days().at("2027-01-15").at("code").seconds, 1);
    EXPECT_DOUBLE_EQ(tracker->days().at("2027-01-16").at("code").seconds, 2);
}

TEST_F(ActivityTrackerTest, RecentKeysFollowTheCalendarAcrossDaylightSaving) {
    ::setenv("TZ", "Europe/Paris", 1);
    ::tzset();
    // 2027-03-29 00:30 in Paris, the day after clocks went forward.
    const base::WallTime now{std::chrono::seconds(1806273000)};
    EXPECT_EQ(ActivityTracker::dayKey(now), "2027-03-29");
    EXPECT_EQ(ActivityTracker::recentKeys(now, 3), (std::vector<std::string>{"2027-03-29", "2027-03-28", "2027-03-27"}));
}

TEST_F(ActivityTrackerTest, PreviewSeedsTodayAndWeekAndSavesNothing) {
    make(false);
    tracker->seedPreview();
    EXPECT_EQ(tracker->today().size(), 8u);
    EXPECT_EQ(tracker->today(), tracker->week());
    EXPECT_EQ(tracker->today().front().name, "Cursor");
    EXPECT_EQ(tracker->typing(WorkRange::today).first, 15880 + 4210 + 2940 + 120 + 1220 + 1430 + 2380 + 820 + 1060);
    tracker->save(true);
    EXPECT_FALSE(std::filesystem::exists(folder / ActivityTracker::kFileName));
}

} // namespace

namespace {

// A file a killed writer left, last changed `ago` before now.
void activityLeftBehind(const std::filesystem::path& file, std::chrono::seconds ago) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << "half";
    const auto when = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() - ago);
    const timespec times[2] = {{when, 0}, {when, 0}};
    ::utimensat(AT_FDCWD, file.c_str(), times, 0);
}

} // namespace

TEST_F(ActivityTrackerTest, AStartSweepsOnlyItsOwnOldTemporaries) {
    activityLeftBehind(folder / ".activity.json.tmp-Ab12Cd", std::chrono::seconds(120));
    activityLeftBehind(folder / ".activity.json.tmp-NEW123", std::chrono::seconds(5));
    activityLeftBehind(folder / ".utilities.json.tmp-Ab12Cd", std::chrono::seconds(120));
    make().start();
    EXPECT_FALSE(std::filesystem::exists(folder / ".activity.json.tmp-Ab12Cd"));
    EXPECT_TRUE(std::filesystem::exists(folder / ".activity.json.tmp-NEW123"));
    EXPECT_TRUE(std::filesystem::exists(folder / ".utilities.json.tmp-Ab12Cd"));
}

// A crash loses at most the stretch of the application in front, never the ones before.
TEST_F(ActivityTrackerTest, AnotherAppInFrontOrSleepSavesWhatWasCounted) {
    make().start();
    front(10, "code", "Code");
    run(5);
    front(11, "term", "Terminal");
    loop.runPending();
    auto text = base::readRegularFile(folder / ActivityTracker::kFileName);
    ASSERT_TRUE(text) << "five seconds in Code were not saved when Terminal came to the front";
    EXPECT_NE(text->find("\"code\""), std::string::npos);
    run(3);
    sleep.announce(true);
    loop.runPending();
    text = base::readRegularFile(folder / ActivityTracker::kFileName);
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("\"term\""), std::string::npos) << "counted before sleep, not saved";
}
