// SPDX-License-Identifier: MIT
#pragma once

#include <OstrelCore/Result.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

struct sqlite3;

namespace ostrel {

// One SQLite connection, opened without SQLite's own mutexes: use it from one thread at a time
// (the memory store runs every operation on its serial executor). Every statement is prepared,
// bound and finalised within one call; values are always bound as parameters, never spliced into
// SQL. Every failure is a storage error carrying SQLite's message.
class SQLiteDatabase {
public:
    // One SQL value, bound as a parameter or read from a column. A BLOB column reads as null.
    class Value {
    public:
        enum class Kind : std::uint8_t { null, integer, real, text };

        Value() noexcept = default;
        Value(std::nullptr_t) noexcept {}
        Value(std::int64_t value) noexcept : m_data(value) {}
        Value(int value) noexcept : m_data(std::int64_t{value}) {}
        Value(double value) noexcept : m_data(value) {}
        Value(std::string value) noexcept : m_data(std::move(value)) {}
        Value(std::string_view value) : m_data(std::string(value)) {}
        Value(const char* value) : m_data(std::string(value)) {}

        Kind kind() const noexcept { return static_cast<Kind>(m_data.index()); }
        const std::int64_t* integer() const noexcept { return std::get_if<1>(&m_data); }
        const double* real() const noexcept { return std::get_if<2>(&m_data); }
        const std::string* text() const noexcept { return std::get_if<3>(&m_data); }

        // Same case, equal payload; reals compare as numbers.
        bool operator==(const Value&) const = default;
        std::size_t hash() const noexcept; // case number, then payload; -0.0 as 0.0

    private:
        std::variant<std::monostate, std::int64_t, double, std::string> m_data;
    };

    // Column name to value; of two columns with one name the later is kept.
    using Row = std::map<std::string, Value, std::less<>>;

    // Opens or creates the database at the path (":memory:" for a private one that goes with the
    // object) and sets a busy timeout of 2000 ms. Fails with "can't open the memory database: …".
    static Result<std::unique_ptr<SQLiteDatabase>> open(const std::string& path);

    ~SQLiteDatabase();
    SQLiteDatabase(const SQLiteDatabase&) = delete;
    SQLiteDatabase& operator=(const SQLiteDatabase&) = delete;

    // Runs one or more statements separated by ";", discarding rows. Statements before a
    // failing one have taken effect.
    Result<void> execute(std::string_view sql);
    // Runs one statement with the values bound to ?1, ?2, … and collects every row. A parameter
    // without a value stays NULL; extra values are ignored. A failure part-way gives no rows.
    Result<std::vector<Row>> query(std::string_view sql, const std::vector<Value>& values = {});
    // Runs one statement that changes data; gives the number of rows it changed.
    Result<std::int64_t> run(std::string_view sql, const std::vector<Value>& values = {});

    // Runs `head` + "?,?,…" + `tail` once per chunk of `list`, with `leading` bound before each
    // chunk, so that no statement goes over SQLite's limit on bound variables. Several chunks run
    // inside one savepoint: all of them take effect or none. Gives the rows changed in all.
    Result<std::int64_t> runInChunks(std::string_view head, const std::vector<Value>& leading,
                                     const std::vector<Value>& list, std::string_view tail = ")");

    // The most variables one statement may bind on this connection.
    int variableLimit() const;

    sqlite3* handle() const noexcept { return m_handle; }
    std::int64_t lastInsertRowID() const;
    // The primary result code of the connection's last failure (14, "can't open", without one).
    int lastErrorCode() const;

    // A database file failed its integrity check. Raised and caught by the memory store only.
    struct Damaged {};

private:
    explicit SQLiteDatabase(sqlite3* handle) : m_handle(handle) {}
    std::string message() const;

    sqlite3* m_handle = nullptr;
};

} // namespace ostrel
