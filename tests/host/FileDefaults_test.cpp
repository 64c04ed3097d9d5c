// SPDX-License-Identifier: MIT
#include "host/FileDefaults.h"
#include "host/ManualRunLoop.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <chrono>

#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <thread>

using namespace pelmora;

namespace {

class FileDefaultsTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/pelmora-defaults-XXXXXX";
        m_folder = mkdtemp(pattern);
        m_file = m_folder / "config" / "defaults.json";
    }
    void TearDown() override { std::filesystem::remove_all(m_folder); }

    void write(const std::string& text) {
        std::filesystem::create_directories(m_file.parent_path());
        std::ofstream(m_file) << text;
    }
    std::string onDisk() const {
        std::ifstream in(m_file);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // The held write runs on a thread of its own: the test waits for what it leaves, within a
    // bound, running what it posts to the loop.
    static bool eventually(const std::function<bool()>& done, ManualRunLoop& loop) {
        for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
             std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(std::chrono::milliseconds(1))) {
            loop.runPending();
            if (done())
                return true;
        }
        return false;
    }

    std::filesystem::path m_folder;
    std::filesystem::path m_file;
    base::ManualClock m_clock;
};

} // namespace

TEST_F(FileDefaultsTest, EveryKindSurvivesARestartExactly) {
    {
        FileDefaults store(m_file, m_clock);
        store.set("flag", true);
        store.set("count", std::int64_t{250});
        store.set("ratio", 250.5);
        store.set("whole", 3.0);
        store.set("name", std::string("Zoë %@ \"quoted\""));
        store.set("list", std::vector<std::string>{"a", "", "ü"});
        store.set("blob", DefaultsData{{0, 255, 10}});
        EXPECT_EQ(store.lastError(), "");
    }
    struct stat info {};
    ASSERT_EQ(stat(m_file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    FileDefaults store(m_file, m_clock);
    EXPECT_EQ(store.boolean("flag"), true);
    EXPECT_EQ(store.integer("flag"), std::nullopt);
    EXPECT_EQ(store.integer("count"), 250);
    EXPECT_EQ(store.real("ratio"), 250.5);
    EXPECT_EQ(store.integer("ratio"), std::nullopt);
    EXPECT_EQ(store.real("whole"), 3.0);
    EXPECT_EQ(store.text("name"), "Zoë %@ \"quoted\"");
    EXPECT_EQ(store.texts("list"), (std::vector<std::string>{"a", "", "ü"}));
    EXPECT_EQ(store.data("blob"), (DefaultsData{{0, 255, 10}}));
    EXPECT_EQ(store.boolean("missing"), std::nullopt);
}

TEST_F(FileDefaultsTest, OddShapesReadAsMissingButAreKept) {
    write(R"({"list":["a",1],"nothing":null,"deep":{"x":1},"ok":true})");
    {
        FileDefaults store(m_file, m_clock);
        EXPECT_EQ(store.texts("list"), std::nullopt);
        EXPECT_FALSE(store.contains("nothing"));
        EXPECT_FALSE(store.contains("deep"));
        store.set("ok", false);
    }
    std::ifstream in(m_file);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    auto parsed = JSONValue::parse(text);
    ASSERT_TRUE(parsed.ok());
    EXPECT_EQ((*parsed)["deep"]["x"].asInt(), 1);
    EXPECT_EQ((*parsed)["list"].size(), 2u);
    EXPECT_EQ((*parsed)["ok"].asBool(), false);
}

TEST_F(FileDefaultsTest, DamagedFileIsSetAsideAndTheStoreStartsEmpty) {
    for (const char* damaged : {"{\"a\": tru", "[1,2]"}) {
        write(damaged);
        FileDefaults store(m_file, m_clock);
        EXPECT_FALSE(store.contains("a"));
        EXPECT_NE(store.lastError(), "");
        store.set("a", true);
    }
    int kept = 0;
    for (const auto& entry : std::filesystem::directory_iterator(m_file.parent_path()))
        kept += entry.path().filename().string().find("damaged") != std::string::npos;
    EXPECT_EQ(kept, 2);
    EXPECT_EQ(FileDefaults(m_file, m_clock).boolean("a"), true);
}

TEST_F(FileDefaultsTest, AnUnwritableFolderKeepsValuesInMemory) {
    if (geteuid() == 0)
        GTEST_SKIP() << "root writes anywhere";
    std::filesystem::create_directories(m_file.parent_path());
    chmod(m_file.parent_path().c_str(), 0500);
    FileDefaults store(m_file, m_clock);
    store.set("a", std::int64_t{1});
    EXPECT_EQ(store.integer("a"), 1);
    EXPECT_NE(store.lastError(), "");
    chmod(m_file.parent_path().c_str(), 0700);
}

// A file where the settings' folder should be stops every write, even root's.
TEST_F(FileDefaultsTest, AFolderThatCannotTakeTheFileIsToldAtTheStartAndAgainWhenItCan) {
    std::ofstream(m_file.parent_path()) << "a file, not a folder";
    FileDefaults store(m_file, m_clock);
    EXPECT_EQ(store.keeping(), DefaultsStore::Keeping::failing);
    EXPECT_EQ(store.place(), m_file.string());
    int told = 0;
    store.keepingChanged = [&told] { ++told; };
    store.set("a", true);
    EXPECT_EQ(store.boolean("a"), true);
    EXPECT_EQ(store.keeping(), DefaultsStore::Keeping::failing);
    EXPECT_EQ(told, 0); // still failing: nothing new to tell
    std::filesystem::remove(m_file.parent_path());
    store.set("b", true);
    EXPECT_EQ(store.keeping(), DefaultsStore::Keeping::kept);
    EXPECT_EQ(told, 1);
    EXPECT_EQ(FileDefaults(m_file, m_clock).boolean("a"), true);
}

TEST_F(FileDefaultsTest, ASaveThatFailsLaterIsToldOnce) {
    FileDefaults store(m_file, m_clock);
    EXPECT_EQ(store.keeping(), DefaultsStore::Keeping::kept);
    int told = 0;
    store.keepingChanged = [&told] { ++told; };
    store.set("a", true);
    EXPECT_EQ(told, 0);
    // The folder is taken away and a file put in its place.
    std::filesystem::remove_all(m_file.parent_path());
    std::ofstream(m_file.parent_path()) << "in the way";
    store.set("b", true);
    store.set("c", true);
    EXPECT_EQ(store.keeping(), DefaultsStore::Keeping::failing);
    EXPECT_EQ(told, 1);
    EXPECT_NE(store.lastError(), "");
}

TEST_F(FileDefaultsTest, AnUnreadableFileIsNeverOverwritten) {
    write(R"({"keep":true})");
    // A folder in the file's place cannot be read as a file, even by root.
    std::filesystem::remove(m_file);
    std::filesystem::create_directories(m_file / "inside");
    FileDefaults store(m_file, m_clock);
    store.set("a", true);
    EXPECT_EQ(store.boolean("a"), true);
    EXPECT_TRUE(std::filesystem::is_directory(m_file / "inside"));
    EXPECT_NE(store.lastError(), "");
    EXPECT_EQ(store.keeping(), DefaultsStore::Keeping::memoryOnly);
}

TEST_F(FileDefaultsTest, APipeOrADeviceInTheFilesPlaceIsNeverWaitedForOrWritten) {
    std::filesystem::create_directories(m_file.parent_path());
    ASSERT_EQ(::mkfifo(m_file.c_str(), 0600), 0);
    {
        // Opening a pipe for reading would wait for a writer that never comes.
        FileDefaults store(m_file, m_clock);
        EXPECT_NE(store.lastError(), "");
        store.set("a", true);
        EXPECT_EQ(store.boolean("a"), true);
        EXPECT_TRUE(std::filesystem::is_fifo(m_file));
    }
    std::filesystem::remove(m_file);
    std::filesystem::create_symlink("/dev/zero", m_file);
    FileDefaults zero(m_file, m_clock);
    EXPECT_NE(zero.lastError(), "");
    EXPECT_TRUE(std::filesystem::is_symlink(m_file));
}

namespace {

// A file a killed writer left, last changed `ago` before now.
void defaultsLeftBehind(const std::filesystem::path& file, std::chrono::seconds ago) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << "half";
    const auto when = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() - ago);
    const timespec times[2] = {{when, 0}, {when, 0}};
    ::utimensat(AT_FDCWD, file.c_str(), times, 0);
}

} // namespace

TEST_F(FileDefaultsTest, AStartSweepsOnlyItsOwnOldTemporaries) {
    const auto folder = m_file.parent_path();
    defaultsLeftBehind(folder / ".defaults.json.tmp-Ab12Cd", std::chrono::seconds(120));
    defaultsLeftBehind(folder / ".defaults.json.tmp-NEW123", std::chrono::seconds(5));
    defaultsLeftBehind(folder / ".other.json.tmp-Ab12Cd", std::chrono::seconds(120));
    FileDefaults defaults(m_file, m_clock);
    EXPECT_FALSE(std::filesystem::exists(folder / ".defaults.json.tmp-Ab12Cd"));
    EXPECT_TRUE(std::filesystem::exists(folder / ".defaults.json.tmp-NEW123")) << "a live writer may hold it";
    EXPECT_TRUE(std::filesystem::exists(folder / ".other.json.tmp-Ab12Cd")) << "not the settings' own";
}

// The start's own changes wait in memory, are written once by a thread at the release, and a
// change after it is written at once, after the held one.
TEST_F(FileDefaultsTest, WhatTheStartSetsWhileHeldIsWrittenOnceByAThreadAtTheRelease) {
    write(R"({"old":true})");
    const std::string before = onDisk();
    ManualRunLoop loop;
    {
        FileDefaults store(m_file, m_clock);
        store.holdWrites();
        store.set("a", std::int64_t{1});
        store.set("b", std::string("x"));
        store.remove("old");
        EXPECT_EQ(onDisk(), before) << "nothing written while held";
        EXPECT_EQ(store.integer("a"), 1);
        EXPECT_FALSE(store.contains("old"));

        store.releaseWrites(loop);
        EXPECT_TRUE(eventually([&] { return FileDefaults(m_file, m_clock).integer("a") == 1; }, loop));
        EXPECT_EQ(FileDefaults(m_file, m_clock).text("b"), "x");
        EXPECT_FALSE(FileDefaults(m_file, m_clock).contains("old"));
        EXPECT_EQ(store.keeping(), DefaultsStore::Keeping::kept);

        store.holdWrites();
        store.set("c", true);
        store.releaseWrites(loop);
        store.set("d", true); // while the held write may still be on its way
        const FileDefaults now(m_file, m_clock);
        EXPECT_EQ(now.boolean("c"), true);
        EXPECT_EQ(now.boolean("d"), true) << "the later change is what stays";
    }
    loop.runPending();
    EXPECT_EQ(FileDefaults(m_file, m_clock).boolean("d"), true);
}

TEST_F(FileDefaultsTest, AHeldWriteThatFailsIsToldThroughTheLoop) {
    ManualRunLoop loop;
    FileDefaults store(m_file, m_clock);
    int told = 0;
    store.keepingChanged = [&told] { ++told; };
    store.holdWrites();
    store.set("a", true);
    std::filesystem::remove_all(m_file.parent_path());
    std::ofstream(m_file.parent_path()) << "in the way";
    store.releaseWrites(loop);
    EXPECT_EQ(told, 0) << "told on the loop, not by the release";
    EXPECT_TRUE(eventually([&] { return told == 1; }, loop));
    EXPECT_EQ(store.keeping(), DefaultsStore::Keeping::failing);
    EXPECT_NE(store.lastError(), "");
    EXPECT_EQ(store.boolean("a"), true);
}

TEST_F(FileDefaultsTest, ChangesStillHeldAreWrittenWhenTheStoreGoes) {
    {
        FileDefaults store(m_file, m_clock);
        store.holdWrites();
        store.set("a", true);
        EXPECT_FALSE(std::filesystem::exists(m_file));
    }
    EXPECT_EQ(FileDefaults(m_file, m_clock).boolean("a"), true);
}
