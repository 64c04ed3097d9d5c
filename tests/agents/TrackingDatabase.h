// SPDX-License-Identifier: MIT
#pragma once

#include "agents/AgentTime.h"

#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

// A real Cursor-style tracking database written the way the editor does: the table
// "ai_code_hashes" with text and integer columns that may be NULL.
class TrackingDatabase {
public:
    explicit TrackingDatabase(const std::filesystem::path& path, bool wal = false) {
        std::filesystem::create_directories(path.parent_path());
        if (sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
            throw std::runtime_error("cannot create the test database");
        if (wal)
            exec("PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0");
        exec("CREATE TABLE IF NOT EXISTS ai_code_hashes (hash TEXT PRIMARY KEY, source TEXT, fileExtension TEXT, "
             "fileName TEXT, requestId TEXT, conversationId TEXT, timestamp INTEGER, createdAt INTEGER, model TEXT)");
    }
    ~TrackingDatabase() { sqlite3_close(m_db); }
    TrackingDatabase(const TrackingDatabase&) = delete;
    TrackingDatabase& operator=(const TrackingDatabase&) = delete;

    void exec(const std::string& sql) {
        char* error = nullptr;
        if (sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
            const std::string message = error ? error : "?";
            sqlite3_free(error);
            throw std::runtime_error(message);
        }
    }

    static std::int64_t ms(pelmora::AgentDate date) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count();
    }

    void add(std::optional<std::string> source, std::optional<std::int64_t> createdAt,
             std::optional<std::string> file = std::nullopt, std::optional<std::string> model = std::nullopt) {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(m_db, "INSERT INTO ai_code_hashes (hash, source, fileName, createdAt, model) VALUES (?, ?, ?, ?, ?)",
                           -1, &statement, nullptr);
        const std::string hash = "h" + std::to_string(++s_rows);
        sqlite3_bind_text(statement, 1, hash.c_str(), -1, SQLITE_TRANSIENT);
        bindText(statement, 2, source);
        bindText(statement, 3, file);
        if (createdAt)
            sqlite3_bind_int64(statement, 4, *createdAt);
        else
            sqlite3_bind_null(statement, 4);
        bindText(statement, 5, model);
        const int done = sqlite3_step(statement);
        sqlite3_finalize(statement);
        if (done != SQLITE_DONE)
            throw std::runtime_error("insert failed");
    }

private:
    static void bindText(sqlite3_stmt* statement, int index, const std::optional<std::string>& text) {
        if (text)
            sqlite3_bind_text(statement, index, text->c_str(), -1, SQLITE_TRANSIENT);
        else
            sqlite3_bind_null(statement, index);
    }

    sqlite3* m_db = nullptr;
    static inline int s_rows = 0; // unique across connections to one file
};
