// SPDX-License-Identifier: MIT
#pragma once

#include <OstrelMemory/Memory.h>
#include <OstrelMemory/SQLiteDatabase.h>

#include <OstrelCore/JSONValue.h>
#include <OstrelCore/Result.h>
#include <OstrelCore/SerialExecutor.h>

#include <Base/Clock.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

class Pulse;

// The engine's long-term memory: short texts about the person in one SQLite database
// ("memory.sqlite", write-ahead logging, files 0600) with a full-text index. Remembering the same
// text of the same kind again refreshes the stored memory instead of adding another. Every change
// is announced on the bus as "memory.changed".
//
// Thread-safe: every operation runs on the store's own serial executor, one at a time and in the
// order of call, and the caller waits for its answer. Operations fail with storage errors carrying
// SQLite's message; `remember` also fails with invalidValue("an empty memory"). Each statement
// commits on its own; commits under write-ahead logging do not wait for the disk.
class MemoryStore {
public:
    // Opens the database at `file` (its folder made with 0700 when missing), or a private
    // in-memory one without a file. A file that is not a sound database is set aside as
    // "<name>.damaged-<Unix seconds>", its "-wal" and "-shm" removed, and a new database is made
    // in its place (`recovered()` then says so); when it cannot be moved, that is a storage error
    // and nothing is deleted. A database that another process holds locked past the 2 s busy
    // timeout is a storage error and stays untouched. The clock must outlive the store.
    static Result<std::unique_ptr<MemoryStore>> open(std::optional<std::filesystem::path> file,
                                                     std::shared_ptr<Pulse> pulse = nullptr,
                                                     const base::Clock& clock = base::SystemClock::shared());
    ~MemoryStore();
    MemoryStore(const MemoryStore&) = delete;
    MemoryStore& operator=(const MemoryStore&) = delete;

    // Stores the text (secrets masked, trimmed, cut to 4000 characters) or refreshes the memory
    // of the same kind and normal form: tags merged, trust only ever lowered, a pin never
    // removed, the expiry replaced. Gives the memory's id.
    Result<std::int64_t> remember(std::string_view text, Memory::Kind kind, std::vector<std::string> tags = {},
                                  std::string source = {}, bool trusted = true, bool pinned = false,
                                  std::optional<std::chrono::duration<double>> lifetime = std::nullopt);

    // The memories that matter for the query, best first, at most `limit` (a negative limit
    // gives none). `kinds` absent means every kind. The hits carry the memories as they were
    // before this recall counted their use.
    Result<std::vector<MemoryHit>> recall(std::string_view query, std::vector<std::string> tags = {},
                                          std::optional<std::set<Memory::Kind>> kinds = std::nullopt,
                                          int limit = 10);
    // Most recently used first; a negative limit means no limit. Expired memories not yet
    // purged are included.
    Result<std::vector<Memory>> list(std::optional<Memory::Kind> kind, std::int64_t limit);
    Result<std::int64_t> count();
    Result<void> forget(std::int64_t id);
    // The memories that mention every search word of the text (as prefixes), best match first.
    Result<std::vector<Memory>> matching(std::string_view text, std::int64_t limit);
    // Deletes what `matching` finds (at most forgetLimit); gives the number matched.
    Result<std::int64_t> forgetMatching(std::string_view text);
    Result<void> forgetAll();
    // Deletes the memories whose expiry has passed; gives how many.
    Result<std::int64_t> purgeExpired();
    // Every memory (at most 100000), most recently used first, as a pretty-printed JSON array
    // with sorted members and ISO 8601 times.
    Result<std::string> exportJSON();

    bool recovered() const noexcept { return m_recovered; }
    const std::optional<std::filesystem::path>& location() const noexcept { return m_location; }

    static constexpr std::int64_t forgetLimit = 10000;

    // Text forms. The normal form: lower-cased, diacritics removed, white space collapsed to
    // single spaces. The tag text: each tag's normal form with "_" for spaces, empty ones dropped,
    // joined by spaces. The search words: lower-cased pieces between non-letters, of at least two
    // characters, without stop words, distinct, sorted by code point, the first 16.
    static std::string normalize(std::string_view text);
    static std::string tagText(const std::vector<std::string>& tags);
    static std::vector<std::string> words(std::string_view query);
    // The full-text expression of search words: each word quoted (its own quotes removed) as a
    // prefix term, joined by the operator (" OR " or " AND "). Bound as a parameter, never spliced.
    static std::string ftsExpression(const std::vector<std::string>& words, std::string_view joiner);

private:
    MemoryStore(std::unique_ptr<SQLiteDatabase> database, std::shared_ptr<Pulse> pulse, const base::Clock& clock,
                bool recovered, std::optional<std::filesystem::path> location);

    // Runs the body on the executor and waits for it; directly when already on it.
    template <typename Body>
    auto serially(Body body) -> decltype(body());

    double now() const;
    // Publishes one "memory.changed" payload, when the store has a bus.
    void announce(JSONValue payload);
    static std::optional<Memory> memory(const SQLiteDatabase::Row& row);
    static std::vector<Memory> memories(const std::vector<SQLiteDatabase::Row>& rows);

    Result<std::int64_t> rememberNow(std::string_view text, Memory::Kind kind, const std::vector<std::string>& tags,
                                     const std::string& source, bool trusted, bool pinned,
                                     std::optional<std::chrono::duration<double>> lifetime);
    Result<std::vector<MemoryHit>> recallNow(std::string_view query, const std::vector<std::string>& tags,
                                             const std::optional<std::set<Memory::Kind>>& kinds, int limit);
    Result<std::vector<Memory>> listNow(std::optional<Memory::Kind> kind, std::int64_t limit);
    Result<std::vector<Memory>> matchingNow(std::string_view text, std::int64_t limit);
    Result<std::int64_t> forgetMatchingNow(std::string_view text);

    std::unique_ptr<SQLiteDatabase> m_database; // touched only on m_executor
    std::shared_ptr<Pulse> m_pulse;
    const base::Clock& m_clock;
    const bool m_recovered;
    const std::optional<std::filesystem::path> m_location;
    SerialExecutor m_executor{"ostrel-memory"}; // last: drained and joined before the database closes
};

template <typename Body>
auto MemoryStore::serially(Body body) -> decltype(body())
{
    if (m_executor.isCurrent())
        return body();
    auto future = m_executor.submit(std::move(body));
    if (!future.valid())
        return OstrelError::unavailable("the memory store is closing");
    try {
        return future.get();
    } catch (...) {
        return OstrelError::from(std::current_exception());
    }
}

} // namespace ostrel
