// SPDX-License-Identifier: MIT
#include "agents/CursorTracking.h"

#include "agents/AgentReader.h"
#include "agents/ClaudeReader.h"
#include "agents/LogTail.h"

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>

namespace pelmora {

namespace {

constexpr int kBusyTimeoutMs = 250;
constexpr double kLookEvery = 15;

// Nothing at the path, or a regular file: SQLite opens its files with a blocking open, and a
// pipe or a device put in their place would hold the reader for ever.
bool plainOrAbsent(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return errno == ENOENT;
    return S_ISREG(info.st_mode);
}

class Database {
public:
    Database(const std::string& path, std::chrono::milliseconds limit)
        : m_deadline(std::chrono::steady_clock::now() + limit) {
        // A plain absolute path with the read-only flag: never read as a URI, so "?", "#" and
        // "%" in the home folder's name stay part of the file name.
        const std::string absolute = std::filesystem::path(path).is_absolute()
                                         ? path
                                         : std::filesystem::absolute(std::filesystem::path(path)).string();
        for (const char* suffix : {"", "-wal", "-shm", "-journal"})
            if (!plainOrAbsent(absolute + suffix))
                return;
        if (sqlite3_open_v2(absolute.c_str(), &m_db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            sqlite3_close(m_db);
            m_db = nullptr;
            return;
        }
        sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
        // The table may be a view over a query that never ends: every statement stops at the
        // deadline, like one that found the database locked.
        sqlite3_progress_handler(m_db, 1000, &Database::pastDeadline, this);
    }
    ~Database() { sqlite3_close(m_db); }
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    bool open() const { return m_db != nullptr; }
    // Whether some statement gave up because another connection held a lock or the time ran out.
    bool blocked() const { return m_blocked; }

    // Runs sql with an optional first parameter and hands each row to the callback; stops at
    // the first result that is not a row, keeping the rows read so far. After one statement
    // found the database locked the others would only wait out the time-out again.
    template <typename Row> void each(const char* sql, std::optional<std::int64_t> parameter, Row&& row) {
        if (m_blocked)
            return;
        sqlite3_stmt* statement = nullptr;
        const int prepared = sqlite3_prepare_v2(m_db, sql, -1, &statement, nullptr);
        if (prepared != SQLITE_OK) {
            note(prepared);
            sqlite3_finalize(statement);
            return;
        }
        if (parameter)
            sqlite3_bind_int64(statement, 1, *parameter);
        int stepped;
        while ((stepped = sqlite3_step(statement)) == SQLITE_ROW)
            row(statement);
        note(stepped);
        sqlite3_finalize(statement);
    }

private:
    static int pastDeadline(void* self) {
        return std::chrono::steady_clock::now() >= static_cast<Database*>(self)->m_deadline ? 1 : 0;
    }

    void note(int result) {
        const int primary = result & 0xFF;
        if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED || primary == SQLITE_INTERRUPT)
            m_blocked = true;
    }

    std::chrono::steady_clock::time_point m_deadline;
    sqlite3* m_db = nullptr;
    bool m_blocked = false;
};

std::optional<std::string> columnText(sqlite3_stmt* statement, int column) {
    const unsigned char* text = sqlite3_column_text(statement, column);
    if (!text)
        return std::nullopt;
    return std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
}

// Any 64-bit count: one outside the calendar stays at its ends instead of wrapping.
AgentDate fromMilliseconds(std::int64_t ms) {
    constexpr std::int64_t first = std::chrono::duration_cast<std::chrono::milliseconds>(kDistantPast.time_since_epoch()).count();
    constexpr std::int64_t last = std::chrono::duration_cast<std::chrono::milliseconds>(kDistantFuture.time_since_epoch()).count();
    return AgentDate{std::chrono::milliseconds{std::clamp(ms, first, last)}};
}

} // namespace

CursorTracking::CursorTracking(std::string databasePath, Birth birth, std::chrono::milliseconds queryLimit)
    : m_path(std::move(databasePath)), m_birth(std::move(birth)), m_queryLimit(queryLimit) {}

CursorTracking& CursorTracking::shared() {
    static CursorTracking instance(defaultPath(agentHome()));
    return instance;
}

std::string CursorTracking::defaultPath(const std::string& home) {
    return (std::filesystem::path(home) / ".cursor/ai-tracking/ai-code-tracking.db").string();
}

bool CursorTracking::available() const {
    struct stat info {};
    return ::stat(m_path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

std::string CursorTracking::modelName(const std::string& name) {
    if (name == "default" || name == "auto")
        return "Auto";
    if (name.starts_with("claude-"))
        return ClaudeReader::modelName(name);
    return name;
}

std::optional<AgentDate> CursorTracking::fileBirth(const std::string& path) {
    struct statx info {};
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME, &info) != 0 || !(info.stx_mask & STATX_BTIME))
        return std::nullopt;
    return AgentDate{std::chrono::seconds{info.stx_btime.tv_sec} + std::chrono::microseconds{info.stx_btime.tv_nsec / 1000}};
}

AgentDate CursorTracking::dayStart(AgentDate date, int daysBack) {
    const std::time_t seconds = static_cast<std::time_t>(
        std::chrono::floor<std::chrono::seconds>(date.time_since_epoch()).count());
    std::tm local {};
    if (!::localtime_r(&seconds, &local))
        return date;
    local.tm_hour = 0;
    local.tm_min = 0;
    local.tm_sec = 0;
    local.tm_isdst = -1;
    std::tm midnight = local;
    const std::time_t start = std::mktime(&midnight);
    if (start == -1)
        return date;
    local.tm_mday -= daysBack;
    const std::time_t moved = std::mktime(&local);
    return AgentDate{std::chrono::seconds{moved == -1 ? start : moved}};
}

CursorTracking::Today CursorTracking::today(AgentDate now) {
    std::lock_guard guard(m_lock);
    const std::int64_t day = AgentTime::day(now);
    if (secondsBetween(now, m_checked) <= kLookEvery && day == m_cachedDay)
        return m_cached;
    m_checked = now;

    AgentDate newest = kDistantPast;
    for (const std::string& file : {m_path, m_path + "-wal"})
        if (auto state = FileState::now(file); state && state->modified > newest)
            newest = state->modified;
    if (m_stamp && newest == *m_stamp && day == m_cachedDay)
        return m_cached;

    const AgentDate start = dayStart(now);
    auto fresh = query(start);
    auto week = fresh ? query(dayStart(now, 6)) : std::nullopt;
    if (fresh && week) {
        m_cached = std::move(*fresh);
        m_cachedWeek = std::move(*week);
        m_stamp = newest;
    } else {
        // Cursor held its database locked past the time-out, or the queries ran out of time:
        // keep what was known of this day rather than report nothing, and look again at the
        // next check.
        if (day != m_cachedDay) {
            Today unknown;
            unknown.model = m_cached.model;
            unknown.modelAt = m_cached.modelAt;
            m_cached = unknown;
            m_cachedWeek = unknown;
        }
        m_stamp.reset();
    }
    m_cachedDay = day;
    return m_cached;
}

CursorTracking::Today CursorTracking::week(AgentDate now) {
    today(now);
    std::lock_guard guard(m_lock);
    return m_cachedWeek;
}

std::optional<CursorTracking::Today> CursorTracking::query(AgentDate since) {
    Today result;
    Database db(m_path, m_queryLimit);
    if (!db.open())
        return result;
    const std::int64_t sinceMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(since.time_since_epoch()).count();

    db.each("SELECT source, COUNT(*) FROM ai_code_hashes WHERE createdAt >= ? GROUP BY source", sinceMs,
            [&](sqlite3_stmt* row) {
                const std::int64_t count = sqlite3_column_int64(row, 1);
                if (columnText(row, 0).value_or("") == "tab")
                    result.tabLines += count;
                else
                    result.composerLines += count;
            });
    db.each("SELECT DISTINCT fileName FROM ai_code_hashes WHERE createdAt >= ? AND fileName IS NOT NULL", sinceMs,
            [&](sqlite3_stmt* row) {
                if (auto name = columnText(row, 0))
                    result.files.insert(std::move(*name));
            });
    db.each("SELECT model, createdAt FROM ai_code_hashes WHERE model IS NOT NULL AND model != '' "
            "ORDER BY createdAt DESC LIMIT 1",
            std::nullopt, [&](sqlite3_stmt* row) {
                if (auto model = columnText(row, 0))
                    result.model = modelName(*model);
                if (sqlite3_column_type(row, 1) != SQLITE_NULL)
                    result.modelAt = fromMilliseconds(sqlite3_column_int64(row, 1));
            });
    if (db.blocked())
        return std::nullopt;
    fillCreated(result, since);
    return result;
}

void CursorTracking::fillCreated(Today& today, AgentDate since) {
    for (const std::string& file : today.files) {
        auto known = m_births.find(file);
        if (known == m_births.end()) {
            // Only absolute paths name a file on disk; a relative one would depend on our own folder.
            const bool absolute = file.starts_with('/');
            known = m_births.emplace(file, (absolute ? m_birth(file) : std::nullopt).value_or(kDistantPast)).first;
        }
        if (known->second >= since)
            today.created.insert(file);
    }
}

} // namespace pelmora
