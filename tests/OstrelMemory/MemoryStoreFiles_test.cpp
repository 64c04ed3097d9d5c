// SPDX-License-Identifier: MIT
#include "TestFolder.h"

#include <OstrelMemory/MemoryStore.h>

#include <sqlite3.h>

#include <gtest/gtest.h>

using namespace ostrel;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

class MemoryStoreFilesTest : public ::testing::Test {
protected:
    Result<std::unique_ptr<MemoryStore>> open() { return MemoryStore::open(m_file, nullptr, m_clock); }

    // A second, independent connection, as another process would have.
    static std::string pragma(const fs::path& file, const char* sql)
    {
        sqlite3* db = nullptr;
        sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* statement = nullptr;
        std::string value;
        if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK && sqlite3_step(statement) == SQLITE_ROW)
            value = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        sqlite3_finalize(statement);
        sqlite3_close(db);
        return value;
    }

    TestFolder m_folder;
    fs::path m_file = m_folder.path() / "Ostrel" / "memory.sqlite";
    base::ManualClock m_clock{base::WallTime(1'800'000'000s)};
};

} // namespace

TEST_F(MemoryStoreFilesTest, KeepsMemoriesInAPrivateWriteAheadLoggedFile)
{
    {
        auto store = open();
        ASSERT_TRUE(store.ok()) << store.error().description();
        EXPECT_FALSE((*store)->recovered());
        EXPECT_EQ((*store)->location(), m_file);
        ASSERT_TRUE((*store)->remember("Allergic to peanuts", Memory::Kind::fact).ok());
        EXPECT_EQ(TestFolder::mode(m_file.parent_path()), 0700u);
        for (const char* suffix : {"", "-wal", "-shm"})
            EXPECT_EQ(TestFolder::mode(m_file.string() + suffix), 0600u) << suffix;
        EXPECT_EQ(pragma(m_file, "PRAGMA journal_mode"), "wal");
        EXPECT_EQ(pragma(m_file, "PRAGMA user_version"), "1");
    }
    auto reopened = open();
    ASSERT_TRUE(reopened.ok());
    EXPECT_EQ(*(*reopened)->count(), 1);
    EXPECT_EQ((*reopened)->list(std::nullopt, 1)->front().text, "Allergic to peanuts");
}

TEST_F(MemoryStoreFilesTest, OpeningDeletesWhatHasExpired)
{
    {
        auto store = open();
        ASSERT_TRUE((*store)->remember("gate B12", Memory::Kind::note, {}, {}, true, false, 60s).ok());
        ASSERT_TRUE((*store)->remember("window seat", Memory::Kind::preference).ok());
    }
    m_clock.advance(61s);
    auto reopened = open();
    ASSERT_TRUE(reopened.ok());
    EXPECT_EQ(*(*reopened)->count(), 1);
}

TEST_F(MemoryStoreFilesTest, AFileThatIsNotADatabaseIsSetAsideAndReplaced)
{
    fs::create_directories(m_file.parent_path());
    const std::string notes = "These are my notes, not a database.\n" + std::string(5000, '.');
    TestFolder::write(m_file, notes);
    TestFolder::write(m_file.string() + "-wal", "old log");
    TestFolder::write(m_file.string() + "-shm", "old index");
    auto store = open();
    ASSERT_TRUE(store.ok()) << store.error().description();
    EXPECT_TRUE((*store)->recovered());
    EXPECT_EQ(*(*store)->count(), 0);
    ASSERT_TRUE((*store)->remember("works again", Memory::Kind::fact).ok());

    const fs::path aside = m_file.parent_path() / "memory.sqlite.damaged-1800000000";
    EXPECT_EQ(TestFolder::read(aside), notes);
    EXPECT_EQ(TestFolder::names(m_file.parent_path()),
              (std::vector<std::string>{"memory.sqlite", "memory.sqlite-shm", "memory.sqlite-wal",
                                        "memory.sqlite.damaged-1800000000"}));
    // The log files there now are the new database's own.
    EXPECT_NE(TestFolder::read(m_file.string() + "-shm"), "old index");
    EXPECT_NE(TestFolder::read(m_file.string() + "-wal"), "old log");
}

TEST_F(MemoryStoreFilesTest, ACorruptDatabaseIsSetAsideAndReplaced)
{
    {
        auto store = open();
        for (int i = 0; i < 20; ++i)
            ASSERT_TRUE((*store)->remember("memory number " + std::to_string(i) + std::string(2000, 'x'),
                                           Memory::Kind::fact).ok());
    }
    ASSERT_FALSE(fs::exists(m_file.string() + "-wal")); // checkpointed at close
    // Scribble over the pages after the header page, as a failing disk would.
    std::string bytes = TestFolder::read(m_file);
    ASSERT_GT(bytes.size(), 8192u);
    for (std::size_t i = 4096; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7);
    TestFolder::write(m_file, bytes);

    auto store = open();
    ASSERT_TRUE(store.ok()) << store.error().description();
    EXPECT_TRUE((*store)->recovered());
    EXPECT_EQ(*(*store)->count(), 0);
    EXPECT_EQ(TestFolder::read(m_file.parent_path() / "memory.sqlite.damaged-1800000000"), bytes);
}

TEST_F(MemoryStoreFilesTest, ALockedDatabaseIsAStorageErrorAndStaysUntouched)
{
    fs::create_directories(m_file.parent_path());
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(m_file.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "CREATE TABLE kept (x); INSERT INTO kept VALUES (1); BEGIN EXCLUSIVE; "
                                  "INSERT INTO kept VALUES (2);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    const std::string before = TestFolder::read(m_file);

    auto store = open(); // waits out the 2 s busy timeout
    ASSERT_FALSE(store.ok());
    EXPECT_EQ(store.error().code(), OstrelError::Code::storage);
    EXPECT_EQ(store.error().text(), "database is locked");
    EXPECT_EQ(TestFolder::read(m_file), before);
    EXPECT_EQ(TestFolder::names(m_file.parent_path()), (std::vector<std::string>{"memory.sqlite", "memory.sqlite-journal"}));

    sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    auto later = open();
    ASSERT_TRUE(later.ok()) << later.error().description();
    EXPECT_FALSE((*later)->recovered());
    EXPECT_EQ(pragma(m_file, "SELECT count(*) FROM kept"), "2");
}

TEST_F(MemoryStoreFilesTest, AFolderThatCannotBeMadeIsAStorageError)
{
    TestFolder::write(m_folder.path() / "plain-file", "x");
    auto store = MemoryStore::open(m_folder.path() / "plain-file" / "Ostrel" / "memory.sqlite", nullptr, m_clock);
    ASSERT_FALSE(store.ok());
    EXPECT_EQ(store.error().code(), OstrelError::Code::storage);
    EXPECT_EQ(TestFolder::read(m_folder.path() / "plain-file"), "x");
}

TEST_F(MemoryStoreFilesTest, AFolderInPlaceOfTheFileIsAStorageError)
{
    fs::create_directories(m_file);
    ::chmod(m_file.c_str(), 0755);
    auto store = open();
    ASSERT_FALSE(store.ok());
    EXPECT_EQ(store.error().code(), OstrelError::Code::storage);
    EXPECT_TRUE(fs::is_directory(m_file));
    EXPECT_EQ(TestFolder::mode(m_file), 0755u);
}
