// SPDX-License-Identifier: MIT
#include <OstrelMemory/SQLiteDatabase.h>

#include <sqlite3.h>

#include <functional>

namespace ostrel {

namespace {

// Finalises the statement when the call leaves, whichever way.
struct Statement {
    sqlite3_stmt* handle = nullptr;
    ~Statement() { sqlite3_finalize(handle); }
};

} // namespace

std::size_t SQLiteDatabase::Value::hash() const noexcept
{
    std::size_t seed = m_data.index();
    std::size_t payload = 0;
    if (const auto* i = integer())
        payload = std::hash<std::int64_t>{}(*i);
    else if (const auto* r = real())
        payload = std::hash<double>{}(*r == 0 ? 0.0 : *r);
    else if (const auto* t = text())
        payload = std::hash<std::string>{}(*t);
    seed ^= payload + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    return seed;
}

Result<std::unique_ptr<SQLiteDatabase>> SQLiteDatabase::open(const std::string& path)
{
    sqlite3* handle = nullptr;
    const int status = sqlite3_open_v2(path.c_str(), &handle,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (status != SQLITE_OK) {
        std::string reason = "status " + std::to_string(status);
        if (handle) {
            if (const char* text = sqlite3_errmsg(handle))
                reason = text;
        }
        sqlite3_close(handle);
        return OstrelError::storage("can't open the memory database: " + reason);
    }
    sqlite3_busy_timeout(handle, 2000);
    return std::unique_ptr<SQLiteDatabase>(new SQLiteDatabase(handle));
}

SQLiteDatabase::~SQLiteDatabase() { sqlite3_close(m_handle); }

std::string SQLiteDatabase::message() const
{
    if (!m_handle)
        return "no database";
    const char* text = sqlite3_errmsg(m_handle);
    return text ? text : "out of memory";
}

int SQLiteDatabase::lastErrorCode() const
{
    return m_handle ? (sqlite3_extended_errcode(m_handle) & 0xFF) : SQLITE_CANTOPEN;
}

std::int64_t SQLiteDatabase::lastInsertRowID() const
{
    return m_handle ? sqlite3_last_insert_rowid(m_handle) : 0;
}

int SQLiteDatabase::variableLimit() const
{
    return m_handle ? sqlite3_limit(m_handle, SQLITE_LIMIT_VARIABLE_NUMBER, -1) : 0;
}

Result<void> SQLiteDatabase::execute(std::string_view sql)
{
    if (!m_handle)
        return OstrelError::storage("no database");
    const std::string text(sql);
    char* error = nullptr;
    const int status = sqlite3_exec(m_handle, text.c_str(), nullptr, nullptr, &error);
    if (status == SQLITE_OK)
        return {};
    std::string reason = error ? std::string(error) : message();
    sqlite3_free(error);
    return OstrelError::storage(std::move(reason));
}

namespace {

Result<void> prepare(sqlite3* handle, std::string_view sql, const std::vector<SQLiteDatabase::Value>& values,
                     Statement& statement)
{
    const std::string text(sql);
    if (sqlite3_prepare_v2(handle, text.c_str(), -1, &statement.handle, nullptr) != SQLITE_OK) {
        const char* reason = sqlite3_errmsg(handle);
        return OstrelError::storage(reason ? reason : "out of memory");
    }
    if (!statement.handle)
        return OstrelError::storage("no statement in the SQL text");
    int index = 1;
    for (const auto& value : values) {
        // Binding beyond the last parameter fails harmlessly, as meant.
        if (const auto* i = value.integer())
            sqlite3_bind_int64(statement.handle, index, *i);
        else if (const auto* r = value.real())
            sqlite3_bind_double(statement.handle, index, *r);
        else if (const auto* t = value.text())
            sqlite3_bind_text64(statement.handle, index, t->data(), t->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        else
            sqlite3_bind_null(statement.handle, index);
        ++index;
    }
    return {};
}

} // namespace

Result<std::vector<SQLiteDatabase::Row>> SQLiteDatabase::query(std::string_view sql, const std::vector<Value>& values)
{
    if (!m_handle)
        return OstrelError::storage("no database");
    Statement statement;
    if (auto prepared = prepare(m_handle, sql, values, statement); !prepared)
        return prepared.error();
    std::vector<Row> rows;
    const int columns = sqlite3_column_count(statement.handle);
    for (;;) {
        const int status = sqlite3_step(statement.handle);
        if (status == SQLITE_DONE)
            return rows;
        if (status != SQLITE_ROW)
            return OstrelError::storage(message());
        Row row;
        for (int column = 0; column < columns; ++column) {
            const char* name = sqlite3_column_name(statement.handle, column);
            if (!name)
                return OstrelError::storage("out of memory");
            Value value;
            switch (sqlite3_column_type(statement.handle, column)) {
            case SQLITE_INTEGER:
                value = std::int64_t{sqlite3_column_int64(statement.handle, column)};
                break;
            case SQLITE_FLOAT:
                value = sqlite3_column_double(statement.handle, column);
                break;
            case SQLITE_TEXT: {
                const auto* text = sqlite3_column_text(statement.handle, column);
                const int bytes = sqlite3_column_bytes(statement.handle, column);
                if (!text && sqlite3_errcode(m_handle) == SQLITE_NOMEM)
                    return OstrelError::storage("out of memory");
                value = text ? std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(bytes))
                             : std::string();
                break;
            }
            default:
                break; // NULL, and BLOB, which the memory never stores
            }
            row.insert_or_assign(std::string(name), std::move(value));
        }
        rows.push_back(std::move(row));
    }
}

Result<std::int64_t> SQLiteDatabase::run(std::string_view sql, const std::vector<Value>& values)
{
    if (!m_handle)
        return OstrelError::storage("no database");
    Statement statement;
    if (auto prepared = prepare(m_handle, sql, values, statement); !prepared)
        return prepared.error();
    const int status = sqlite3_step(statement.handle);
    if (status != SQLITE_ROW && status != SQLITE_DONE)
        return OstrelError::storage(message());
    return std::int64_t{sqlite3_changes64(m_handle)};
}

Result<std::int64_t> SQLiteDatabase::runInChunks(std::string_view head, const std::vector<Value>& leading,
                                                 const std::vector<Value>& list, std::string_view tail)
{
    if (list.empty())
        return std::int64_t{0};
    const std::size_t room = static_cast<std::size_t>(std::max(variableLimit(), 1));
    if (leading.size() >= room)
        return OstrelError::storage("too many SQL variables");
    const std::size_t chunk = room - leading.size();
    const bool several = list.size() > chunk;
    if (several) {
        if (auto begun = execute("SAVEPOINT chunks"); !begun)
            return begun.error();
    }
    std::int64_t changed = 0;
    for (std::size_t start = 0; start < list.size(); start += chunk) {
        const std::size_t count = std::min(chunk, list.size() - start);
        std::string sql(head);
        sql.reserve(sql.size() + 2 * count + tail.size());
        for (std::size_t i = 0; i < count; ++i)
            sql += i == 0 ? "?" : ",?";
        sql += tail;
        std::vector<Value> values = leading;
        values.insert(values.end(), list.begin() + static_cast<std::ptrdiff_t>(start),
                      list.begin() + static_cast<std::ptrdiff_t>(start + count));
        auto ran = run(sql, values);
        if (!ran) {
            if (several)
                (void)execute("ROLLBACK TO chunks; RELEASE chunks");
            return ran.error();
        }
        changed += *ran;
    }
    if (several) {
        if (auto released = execute("RELEASE chunks"); !released) {
            (void)execute("ROLLBACK TO chunks; RELEASE chunks");
            return released.error();
        }
    }
    return changed;
}

} // namespace ostrel
