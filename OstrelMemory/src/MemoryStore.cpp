// SPDX-License-Identifier: MIT
#include <OstrelMemory/MemoryStore.h>

#include "UnicodeText.h"

#include <OstrelCore/Pulse.h>
#include <OstrelCore/Redactor.h>
#include <OstrelCore/SavedFile.h>

#include <Base/Files.h>
#include <Base/FolderSweep.h>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <variant>

namespace ostrel {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSchema = R"(CREATE TABLE IF NOT EXISTS memories (
  id INTEGER PRIMARY KEY,
  kind TEXT NOT NULL,
  text TEXT NOT NULL,
  normalized TEXT NOT NULL,
  tags TEXT NOT NULL DEFAULT '',
  source TEXT NOT NULL DEFAULT '',
  trusted INTEGER NOT NULL DEFAULT 1,
  pinned INTEGER NOT NULL DEFAULT 0,
  created REAL NOT NULL,
  used REAL NOT NULL,
  uses INTEGER NOT NULL DEFAULT 0,
  expires REAL
);
CREATE UNIQUE INDEX IF NOT EXISTS memories_unique ON memories(kind, normalized);
CREATE VIRTUAL TABLE IF NOT EXISTS memories_fts USING fts5(text, tags, content='memories', content_rowid='id',
  tokenize='unicode61 remove_diacritics 2');
CREATE TRIGGER IF NOT EXISTS memories_insert AFTER INSERT ON memories BEGIN
  INSERT INTO memories_fts(rowid, text, tags) VALUES (new.id, new.text, new.tags);
END;
CREATE TRIGGER IF NOT EXISTS memories_delete AFTER DELETE ON memories BEGIN
  INSERT INTO memories_fts(memories_fts, rowid, text, tags) VALUES ('delete', old.id, old.text, old.tags);
END;
CREATE TRIGGER IF NOT EXISTS memories_update AFTER UPDATE OF text, tags ON memories BEGIN
  INSERT INTO memories_fts(memories_fts, rowid, text, tags) VALUES ('delete', old.id, old.text, old.tags);
  INSERT INTO memories_fts(rowid, text, tags) VALUES (new.id, new.text, new.tags);
END;
PRAGMA user_version = 1;
)";

constexpr std::size_t kStoredTextLimit = 4000;
constexpr std::int64_t kExportLimit = 100000;
constexpr int kCorrupt = 11;
constexpr int kNotADatabase = 26;

using Opened = std::variant<std::unique_ptr<SQLiteDatabase>, SQLiteDatabase::Damaged, OstrelError>;

// The database and its two log files are the person's private data.
void restrictFiles(const std::string& path)
{
    for (const char* suffix : {"", "-wal", "-shm"}) {
        const std::string file = path + suffix;
        struct stat info {};
        if (::lstat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode))
            ::chmod(file.c_str(), 0600);
    }
}

Opened openDatabase(const std::string& path, double now)
{
    auto opened = SQLiteDatabase::open(path);
    if (!opened)
        return opened.error();
    std::unique_ptr<SQLiteDatabase> database = std::move(*opened);
    if (path != ":memory:") {
        // Before the log files exist, so that SQLite gives them the same permissions.
        restrictFiles(path);
        auto check = database->query("PRAGMA quick_check");
        if (!check) {
            const int code = database->lastErrorCode();
            if (code == kCorrupt || code == kNotADatabase)
                return SQLiteDatabase::Damaged{};
            return check.error();
        }
        if (check->empty())
            return SQLiteDatabase::Damaged{};
        const auto found = check->front().find("quick_check");
        const std::string* verdict = found == check->front().end() ? nullptr : found->second.text();
        if (!verdict || *verdict != "ok")
            return SQLiteDatabase::Damaged{};
        if (auto wal = database->execute("PRAGMA journal_mode=WAL"); !wal)
            return wal.error();
        // With write-ahead logging this still never corrupts the file; a power cut may lose the
        // last commits, and no commit waits for the disk.
        if (auto sync = database->execute("PRAGMA synchronous=NORMAL"); !sync)
            return sync.error();
    }
    if (auto schema = database->execute(kSchema); !schema)
        return schema.error();
    if (auto purged = database->run("DELETE FROM memories WHERE expires IS NOT NULL AND expires <= ?", {now}); !purged)
        return purged.error();
    return database;
}

// Creates the missing folders of the path, each with 0700.
Result<void> makeFolders(const fs::path& folder)
{
    if (folder.empty())
        return {};
    std::error_code error;
    if (fs::is_directory(folder, error))
        return {};
    if (auto parent = makeFolders(folder.parent_path()); !parent)
        return parent;
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return OstrelError::storage("can't create the folder " + folder.string() + ": " + std::strerror(errno));
    if (!fs::is_directory(folder, error))
        return OstrelError::storage("can't create the folder " + folder.string() + ": " + std::strerror(ENOTDIR));
    return {};
}

} // namespace

MemoryStore::MemoryStore(std::unique_ptr<SQLiteDatabase> database, std::shared_ptr<Pulse> pulse,
                         const base::Clock& clock, bool recovered, std::optional<fs::path> location)
    : m_database(std::move(database)), m_pulse(std::move(pulse)), m_clock(clock), m_recovered(recovered),
      m_location(std::move(location))
{
}

MemoryStore::~MemoryStore() = default;

Result<std::unique_ptr<MemoryStore>> MemoryStore::open(std::optional<fs::path> file, std::shared_ptr<Pulse> pulse,
                                                       const base::Clock& clock)
{
    const double now = secondsSince1970(clock.now());
    auto make = [&](std::unique_ptr<SQLiteDatabase> database, bool recovered) {
        return std::unique_ptr<MemoryStore>(
            new MemoryStore(std::move(database), std::move(pulse), clock, recovered, file));
    };
    if (!file) {
        Opened opened = openDatabase(":memory:", now);
        if (auto* error = std::get_if<OstrelError>(&opened))
            return *error;
        return make(std::move(std::get<0>(opened)), false);
    }
    if (auto folder = makeFolders(file->parent_path()); !folder)
        return folder.error();
    // Copies of a damaged database set aside long ago go; the newest few stay a while.
    base::SweepRules copies;
    copies.temporaryOf = [](const std::string&) { return false; };
    copies.setAsideOf = base::temporariesOf({file->filename().string()});
    (void)base::sweepFolder(file->parent_path(), copies, clock);
    const std::string path = file->string();
    Opened opened = openDatabase(path, now);
    bool recovered = false;
    if (std::holds_alternative<SQLiteDatabase::Damaged>(opened)) {
        // Without the copy set aside, starting afresh would throw the memories away.
        const auto aside = SavedFile::setAside(*file, clock);
        if (!aside)
            return OstrelError::storage("can't set the damaged memory database aside");
        ::unlink((path + "-wal").c_str());
        ::unlink((path + "-shm").c_str());
        opened = openDatabase(path, now);
        if (std::holds_alternative<SQLiteDatabase::Damaged>(opened))
            return OstrelError::storage("the new memory database is damaged too");
        recovered = true;
    }
    if (auto* error = std::get_if<OstrelError>(&opened))
        return *error;
    restrictFiles(path);
    return make(std::move(std::get<0>(opened)), recovered);
}

double MemoryStore::now() const { return secondsSince1970(m_clock.now()); }

std::string MemoryStore::normalize(std::string_view text) { return unicodetext::normalForm(text); }

std::string MemoryStore::tagText(const std::vector<std::string>& tags)
{
    std::string out;
    for (const auto& tag : tags) {
        std::string form = normalize(tag);
        if (form.empty())
            continue;
        for (char& c : form)
            if (c == ' ')
                c = '_';
        if (!out.empty())
            out += ' ';
        out += form;
    }
    return out;
}

namespace {

std::vector<std::string> splitAtSpaces(std::string_view text)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find(' ', start), text.size());
        if (end > start)
            out.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

std::optional<double> seconds(const SQLiteDatabase::Value* value)
{
    if (!value)
        return std::nullopt;
    if (const auto* i = value->integer())
        return static_cast<double>(*i);
    if (const auto* r = value->real())
        return *r;
    return std::nullopt;
}

} // namespace

std::optional<Memory> MemoryStore::memory(const SQLiteDatabase::Row& row)
{
    auto column = [&](std::string_view name) -> const SQLiteDatabase::Value* {
        const auto found = row.find(name);
        return found == row.end() ? nullptr : &found->second;
    };
    const auto* id = column("id");
    const auto* kind = column("kind");
    const auto* text = column("text");
    if (!id || !id->integer() || !kind || !kind->text() || !text || !text->text())
        return std::nullopt;
    const auto namedKind = Memory::kindNamed(*kind->text());
    if (!namedKind)
        return std::nullopt;
    Memory memory;
    memory.id = *id->integer();
    memory.kind = *namedKind;
    memory.text = *text->text();
    if (const auto* tags = column("tags"); tags && tags->text())
        memory.tags = splitAtSpaces(*tags->text());
    if (const auto* source = column("source"); source && source->text())
        memory.source = *source->text();
    auto flag = [&](std::string_view name, bool fallback) {
        const auto* value = column(name);
        return value && value->integer() ? *value->integer() == 1 : fallback;
    };
    memory.trusted = flag("trusted", true);
    memory.pinned = flag("pinned", false);
    memory.created = wallTimeFromSeconds(seconds(column("created")).value_or(0));
    memory.used = wallTimeFromSeconds(seconds(column("used")).value_or(0));
    if (const auto* uses = column("uses"); uses && uses->integer())
        memory.uses = *uses->integer();
    if (const auto expires = seconds(column("expires")))
        memory.expires = wallTimeFromSeconds(*expires);
    return memory;
}

std::vector<Memory> MemoryStore::memories(const std::vector<SQLiteDatabase::Row>& rows)
{
    std::vector<Memory> out;
    out.reserve(rows.size());
    for (const auto& row : rows)
        if (auto decoded = memory(row))
            out.push_back(std::move(*decoded));
    return out;
}

void MemoryStore::announce(JSONValue payload)
{
    if (m_pulse)
        m_pulse->publish(Topic::memoryChanged, std::nullopt, std::move(payload));
}

Result<std::int64_t> MemoryStore::remember(std::string_view text, Memory::Kind kind, std::vector<std::string> tags,
                                           std::string source, bool trusted, bool pinned,
                                           std::optional<std::chrono::duration<double>> lifetime)
{
    return serially([&]() -> Result<std::int64_t> {
        return rememberNow(text, kind, tags, source, trusted, pinned, lifetime);
    });
}

Result<std::int64_t> MemoryStore::rememberNow(std::string_view text, Memory::Kind kind,
                                              const std::vector<std::string>& tags, const std::string& source,
                                              bool trusted, bool pinned,
                                              std::optional<std::chrono::duration<double>> lifetime)
{
    const std::string stored = unicodetext::prefix(unicodetext::trimWhiteSpace(Redactor::redact(text)), kStoredTextLimit);
    if (stored.empty())
        return OstrelError::invalidValue("an empty memory");
    const std::string normal = normalize(stored);
    const double now = this->now();
    const std::string tagWords = tagText(tags);
    const SQLiteDatabase::Value expires = lifetime ? SQLiteDatabase::Value(now + lifetime->count())
                                                   : SQLiteDatabase::Value();
    const std::string kindName(Memory::name(kind));

    auto found = m_database->query("SELECT id, tags, trusted FROM memories WHERE kind = ? AND normalized = ?",
                                   {kindName, normal});
    if (!found)
        return found.error();
    if (!found->empty()) {
        const auto& row = found->front();
        const auto id = row.find("id");
        if (id != row.end() && id->second.integer()) {
            std::set<std::string> merged;
            if (const auto old = row.find("tags"); old != row.end() && old->second.text())
                for (auto& word : splitAtSpaces(*old->second.text()))
                    merged.insert(std::move(word));
            for (auto& word : splitAtSpaces(tagWords))
                merged.insert(std::move(word));
            std::string mergedText;
            for (const auto& word : merged)
                mergedText += (mergedText.empty() ? "" : " ") + word;
            const auto wasTrusted = row.find("trusted");
            const bool keptTrust =
                trusted && (wasTrusted == row.end() || !wasTrusted->second.integer() || *wasTrusted->second.integer() == 1);
            auto updated = m_database->run(
                "UPDATE memories SET text = ?, tags = ?, source = ?, trusted = ?, pinned = max(pinned, ?), used = ?, "
                "expires = ? WHERE id = ?",
                {stored, mergedText, source, keptTrust ? 1 : 0, pinned ? 1 : 0, now, expires, *id->second.integer()});
            if (!updated)
                return updated.error();
            announce(JSONObject{{"id", *id->second.integer()}, {"change", "updated"}});
            return *id->second.integer();
        }
    }
    auto inserted = m_database->run(
        "INSERT INTO memories (kind, text, normalized, tags, source, trusted, pinned, created, used, uses, expires)\n"
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, 0, ?)",
        {kindName, stored, normal, tagWords, source, trusted ? 1 : 0, pinned ? 1 : 0, now, now, expires});
    if (!inserted)
        return inserted.error();
    const std::int64_t id = m_database->lastInsertRowID();
    announce(JSONObject{{"id", id}, {"change", "added"}});
    return id;
}

Result<std::vector<Memory>> MemoryStore::list(std::optional<Memory::Kind> kind, std::int64_t limit)
{
    return serially([&] { return listNow(kind, limit); });
}

Result<std::vector<Memory>> MemoryStore::listNow(std::optional<Memory::Kind> kind, std::int64_t limit)
{
    auto rows = kind ? m_database->query("SELECT * FROM memories WHERE kind = ? ORDER BY used DESC LIMIT ?",
                                         {std::string(Memory::name(*kind)), limit})
                     : m_database->query("SELECT * FROM memories ORDER BY used DESC LIMIT ?", {limit});
    if (!rows)
        return rows.error();
    return memories(*rows);
}

Result<std::int64_t> MemoryStore::count()
{
    return serially([&]() -> Result<std::int64_t> {
        auto rows = m_database->query("SELECT count(*) AS n FROM memories");
        if (!rows)
            return rows.error();
        if (rows->empty())
            return std::int64_t{0};
        const auto n = rows->front().find("n");
        return n != rows->front().end() && n->second.integer() ? *n->second.integer() : std::int64_t{0};
    });
}

Result<void> MemoryStore::forget(std::int64_t id)
{
    return serially([&]() -> Result<void> {
        auto deleted = m_database->run("DELETE FROM memories WHERE id = ?", {id});
        if (!deleted)
            return deleted.error();
        if (*deleted > 0)
            announce(JSONObject{{"id", id}, {"change", "forgotten"}});
        return {};
    });
}

Result<void> MemoryStore::forgetAll()
{
    return serially([&]() -> Result<void> {
        auto cleared = m_database->execute(
            "DELETE FROM memories; INSERT INTO memories_fts(memories_fts) VALUES ('rebuild'); VACUUM;");
        if (!cleared)
            return cleared.error();
        announce(JSONObject{{"change", "cleared"}});
        return {};
    });
}

Result<std::int64_t> MemoryStore::purgeExpired()
{
    return serially([&] {
        return m_database->run("DELETE FROM memories WHERE expires IS NOT NULL AND expires <= ?", {now()});
    });
}

Result<std::string> MemoryStore::exportJSON()
{
    return serially([&]() -> Result<std::string> {
        auto all = listNow(std::nullopt, kExportLimit);
        if (!all)
            return all.error();
        JSONArray array;
        array.reserve(all->size());
        for (const auto& memory : *all)
            array.push_back(memory.toJSON());
        return JSONValue(std::move(array)).serialized(true);
    });
}

} // namespace ostrel
