// SPDX-License-Identifier: MIT
#include "TestFolder.h"

#include <OstrelMemory/SQLiteDatabase.h>

#include <sqlite3.h>

#include <gtest/gtest.h>

using namespace ostrel;
using Value = SQLiteDatabase::Value;

namespace {

std::unique_ptr<SQLiteDatabase> memoryDatabase()
{
    auto opened = SQLiteDatabase::open(":memory:");
    EXPECT_TRUE(opened.ok());
    auto database = std::move(*opened);
    EXPECT_TRUE(database->execute("CREATE TABLE t (id INTEGER PRIMARY KEY, a, b); CREATE TABLE c (n INTEGER)").ok());
    return database;
}

} // namespace

TEST(SQLiteDatabaseTest, RunsQueriesWithBoundValues)
{
    auto db = memoryDatabase();
    EXPECT_EQ(*db->run("INSERT INTO t (a, b) VALUES (?, ?)", {"x'); DROP TABLE t; --", 2.5}), 1);
    EXPECT_EQ(*db->run("INSERT INTO t (a, b) VALUES (?, ?)", {std::int64_t{7}, nullptr}), 1);
    auto rows = db->query("SELECT a, b FROM t ORDER BY id");
    ASSERT_TRUE(rows.ok());
    ASSERT_EQ(rows->size(), 2u);
    EXPECT_EQ((*rows)[0].at("a"), Value("x'); DROP TABLE t; --"));
    EXPECT_EQ((*rows)[0].at("b"), Value(2.5));
    EXPECT_EQ((*rows)[1].at("a"), Value(std::int64_t{7}));
    EXPECT_EQ((*rows)[1].at("b"), Value());
}

TEST(SQLiteDatabaseTest, EmptyResultsAndUnchangedRows)
{
    auto db = memoryDatabase();
    EXPECT_TRUE(db->query("SELECT * FROM t WHERE id = ?", {1})->empty());
    EXPECT_EQ(*db->run("UPDATE t SET a = 1 WHERE id = ?", {1}), 0);
    EXPECT_EQ(*db->run("DELETE FROM t WHERE id = ?", {1}), 0);
}

TEST(SQLiteDatabaseTest, BlobsAndNullsReadAsNullAndLaterColumnsWin)
{
    auto db = memoryDatabase();
    auto rows = db->query("SELECT x'00ff' AS v, NULL AS w, 1 AS d, 2 AS d");
    ASSERT_TRUE(rows.ok());
    EXPECT_EQ(rows->front().at("v"), Value());
    EXPECT_EQ(rows->front().at("w"), Value());
    EXPECT_EQ(rows->front().at("d"), Value(2));
}

TEST(SQLiteDatabaseTest, MissingAndExtraBindings)
{
    auto db = memoryDatabase();
    EXPECT_EQ(*db->run("INSERT INTO t (a, b) VALUES (?, ?)", {1}), 1);
    EXPECT_EQ(*db->run("INSERT INTO t (a, b) VALUES (?, ?)", {1, 2, 3, 4}), 1);
    auto rows = db->query("SELECT a, b FROM t ORDER BY id");
    EXPECT_EQ((*rows)[0].at("b"), Value());
    EXPECT_EQ((*rows)[1].at("b"), Value(2));
}

TEST(SQLiteDatabaseTest, FailuresAreStorageErrorsWithSQLitesMessage)
{
    auto db = memoryDatabase();
    auto bad = db->query("SELECT * FROM nowhere");
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().code(), OstrelError::Code::storage);
    EXPECT_EQ(bad.error().description(), "Storage error: no such table: nowhere");
    auto script = db->execute("INSERT INTO c VALUES (1); INSERT INTO nowhere VALUES (2); INSERT INTO c VALUES (3)");
    ASSERT_FALSE(script.ok());
    EXPECT_EQ(script.error().text(), "no such table: nowhere");
    EXPECT_EQ(db->query("SELECT n FROM c")->size(), 1u); // the statement before the failure stays
}

TEST(SQLiteDatabaseTest, OpeningInAMissingFolderFails)
{
    auto opened = SQLiteDatabase::open("/nonexistent-folder-for-tests/memory.sqlite");
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error().text(), "can't open the memory database: unable to open database file");
}

TEST(SQLiteDatabaseTest, InMemoryDatabasesArePrivate)
{
    auto one = memoryDatabase();
    ASSERT_TRUE(one->run("INSERT INTO c VALUES (1)", {}).ok());
    auto other = SQLiteDatabase::open(":memory:");
    EXPECT_FALSE((*other)->query("SELECT * FROM c").ok());
}

TEST(SQLiteDatabaseTest, LongListsRunInChunksUnderTheVariableLimit)
{
    auto db = memoryDatabase();
    std::vector<Value> ids;
    for (int i = 1; i <= 25; ++i) {
        ASSERT_TRUE(db->run("INSERT INTO t (id, a) VALUES (?, 0)", {i}).ok());
        ids.emplace_back(i);
    }
    ids.emplace_back(999); // not there
    sqlite3_limit(db->handle(), SQLITE_LIMIT_VARIABLE_NUMBER, 4);
    ASSERT_EQ(db->variableLimit(), 4);
    EXPECT_FALSE(db->run("UPDATE t SET a = ? WHERE id IN (?, ?, ?, ?)", {1, 1, 2, 3, 4}).ok()); // one statement fails
    auto changed = db->runInChunks("UPDATE t SET a = a + ? WHERE id IN (", {5}, ids);
    ASSERT_TRUE(changed.ok()) << changed.error().description();
    EXPECT_EQ(*changed, 25);
    EXPECT_EQ(db->query("SELECT id FROM t WHERE a = 5")->size(), 25u);
}

TEST(SQLiteDatabaseTest, AFailedChunkUndoesTheEarlierOnes)
{
    auto db = memoryDatabase();
    ASSERT_TRUE(db->execute("CREATE TABLE u (id INTEGER PRIMARY KEY, a INTEGER CHECK (a < 10))").ok());
    std::vector<Value> ids;
    for (int i = 1; i <= 9; ++i) {
        ASSERT_TRUE(db->run("INSERT INTO u VALUES (?, ?)", {i, i}).ok());
        ids.emplace_back(i);
    }
    sqlite3_limit(db->handle(), SQLITE_LIMIT_VARIABLE_NUMBER, 3);
    // Ids 1 and 2 pass the check, 8 and 9 do not: the last chunk fails.
    EXPECT_FALSE(db->runInChunks("UPDATE u SET a = a + ? WHERE id IN (", {1}, ids).ok());
    auto rows = db->query("SELECT sum(a) AS s FROM u");
    EXPECT_EQ(rows->front().at("s"), Value(45));
}
