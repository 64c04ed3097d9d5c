// SPDX-License-Identifier: MIT
#include <OstrelMemory/SessionMemory.h>

#include "SessionFile.h"
#include "UnicodeText.h"

#include <OstrelCore/Redactor.h>

#include <Base/FolderSweep.h>


#include <algorithm>
#include <cmath>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace ostrel {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kTurnTextLimit = 8000;
constexpr std::size_t kReasoningLimit = 16000;
constexpr std::size_t kTitleLimit = 80;
// Seconds that the clock's nanoseconds hold comfortably on either side of 1970.
constexpr double kLifetimeLimit = 9.0e9;

const base::WallTime kDistantPast = base::WallTime::min();

// Session times keep whole microseconds, which a double of seconds since 1970 carries exactly
// enough to read back the same instant.
base::WallTime toMicroseconds(base::WallTime time)
{
    return std::chrono::round<std::chrono::microseconds>(time);
}

const std::string* firstUserText(const std::vector<SessionMemory::Turn>& turns)
{
    for (const auto& turn : turns)
        if (turn.role == "user")
            return &turn.text;
    return nullptr;
}

} // namespace

SessionMemory::SessionMemory(int maxTurns, double lifetime, int maxSessions, std::optional<fs::path> folder,
                             int keptTurns, const base::Clock& clock)
    : m_maxTurns(static_cast<std::size_t>(std::max(maxTurns, 0))),
      // Below zero keeps nothing, as zero does; far below it the cutoff would overflow the clock.
      m_lifetime(std::isnan(lifetime) ? 0 : std::clamp(lifetime, 0.0, kLifetimeLimit)),
      m_maxSessions(std::max(maxSessions, 0)), m_folder(std::move(folder)),
      m_keptTurns(std::max(static_cast<std::size_t>(std::max(keptTurns, 0)), m_maxTurns)), m_clock(clock)
{
    if (!m_folder)
        return;
    // Made with 0700 from the first missing folder down; a failure shows later as failed saves.
    std::vector<fs::path> missing;
    std::error_code error;
    for (fs::path at = *m_folder; !at.empty() && !fs::exists(at, error); at = at.parent_path()) {
        missing.push_back(at);
        if (at == at.parent_path())
            break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it)
        ::mkdir(it->c_str(), 0700);
    // What a writer killed mid-save left: the temporaries of session files, once nobody could
    // still be writing them.
    base::SweepRules rules;
    rules.temporaryOf = [](const std::string& file) { return file.ends_with(".json"); };
    (void)base::sweepFolder(*m_folder, rules, base::SystemClock::shared());
}

SessionMemory::~SessionMemory() = default;

std::string SessionMemory::title(std::string_view text)
{
    const auto lines = unicodetext::lines(text);
    std::string title = unicodetext::trimBlanks(lines.empty() ? text : std::string_view(lines.front()));
    if (unicodetext::length(title) > kTitleLimit)
        title = unicodetext::prefix(title, kTitleLimit - 1) + "…";
    return title;
}

bool SessionMemory::withinLifetime(base::WallTime time, base::WallTime now) const
{
    const auto lifetime = std::chrono::duration_cast<base::WallTime::duration>(std::chrono::duration<double>(m_lifetime));
    return time > now - lifetime;
}

void SessionMemory::append(const std::string& id, const std::string& role, std::string_view text,
                           std::string_view reasoning)
{
    serially([&] { appendNow(id, role, text, reasoning); });
}

void SessionMemory::appendNow(const std::string& id, const std::string& role, std::string_view text,
                              std::string_view reasoning)
{
    const base::WallTime now = toMicroseconds(m_clock.now());
    std::erase_if(m_sessions, [&](const auto& entry) {
        return entry.second.empty() || !withinLifetime(entry.second.back().time, now);
    });
    if (!m_sessions.contains(id))
        load(id, now);
    if (!m_sessions.contains(id) && m_sessions.size() >= static_cast<std::size_t>(m_maxSessions)) {
        std::vector<std::pair<base::WallTime, std::string>> byActivity;
        for (const auto& [held, turns] : m_sessions)
            byActivity.emplace_back(turns.empty() ? kDistantPast : turns.back().time, held);
        std::sort(byActivity.begin(), byActivity.end());
        const std::size_t drop = m_sessions.size() - static_cast<std::size_t>(m_maxSessions) + 1;
        for (std::size_t i = 0; i < drop && i < byActivity.size(); ++i)
            m_sessions.erase(byActivity[i].second);
    }
    std::erase_if(m_titles, [&](const auto& entry) { return entry.first != id && !m_sessions.contains(entry.first); });

    Turn turn{role, unicodetext::prefix(Redactor::redact(text), kTurnTextLimit), now, std::nullopt};
    if (!reasoning.empty())
        turn.reasoning = unicodetext::prefix(Redactor::redact(reasoning), kReasoningLimit);

    std::vector<Turn>& turns = m_sessions[id];
    turns.push_back(std::move(turn));
    if (!m_titles.contains(id) && role == "user") {
        if (const std::string* first = firstUserText(turns))
            m_titles[id] = title(*first);
    }
    const std::size_t keep = m_folder ? m_keptTurns : m_maxTurns;
    if (turns.size() > keep)
        turns.erase(turns.begin(), turns.end() - static_cast<std::ptrdiff_t>(keep));
    save(id);
}

std::vector<SessionMemory::Turn> SessionMemory::turns(const std::string& id)
{
    return serially([&] {
        const base::WallTime now = toMicroseconds(m_clock.now());
        if (!m_sessions.contains(id))
            load(id, now);
        std::vector<Turn> kept;
        if (const auto held = m_sessions.find(id); held != m_sessions.end()) {
            for (const auto& turn : held->second)
                if (withinLifetime(turn.time, now))
                    kept.push_back(turn);
            if (!m_folder) {
                if (kept.empty())
                    m_sessions.erase(held);
                else
                    held->second = kept;
            }
        }
        if (kept.size() > m_maxTurns)
            kept.erase(kept.begin(), kept.end() - static_cast<std::ptrdiff_t>(m_maxTurns));
        return kept;
    });
}

std::vector<SessionMemory::Turn> SessionMemory::transcript(const std::string& id)
{
    return serially([&] {
        if (!m_sessions.contains(id))
            load(id, toMicroseconds(m_clock.now()));
        const auto held = m_sessions.find(id);
        return held == m_sessions.end() ? std::vector<Turn>{} : held->second;
    });
}

std::vector<SessionMemory::Summary> SessionMemory::list(int limit)
{
    return serially([&] { return listNow(limit); });
}

std::vector<SessionMemory::Summary> SessionMemory::listNow(int limit)
{
    const base::WallTime now = toMicroseconds(m_clock.now());
    std::map<std::string, Summary> result;
    for (const auto& [id, turns] : m_sessions) {
        if (turns.empty())
            continue;
        std::string name;
        if (const auto titled = m_titles.find(id); titled != m_titles.end())
            name = titled->second;
        else if (const std::string* first = firstUserText(turns))
            name = title(*first);
        result[id] = Summary{id, std::move(name), turns.front().time, turns.back().time,
                             static_cast<std::int64_t>(turns.size())};
    }

    std::error_code error;
    fs::directory_iterator entries;
    if (m_folder)
        entries = fs::directory_iterator(*m_folder, error);
    // Read whole before anything is deleted, without the throwing increment.
    std::vector<fs::directory_entry> listing;
    for (; m_folder && !error && entries != fs::directory_iterator(); entries.increment(error))
        listing.push_back(*entries);
    if (m_folder && !error) {
        std::set<std::string> skipped;
        for (const auto& [id, turns] : m_sessions) {
            const auto known = m_files.find(id);
            skipped.insert(known != m_files.end() ? known->second.filename().string() : fileName(id));
        }
        std::set<std::string> seen;
        std::string bytes;
        for (const auto& entry : listing) {
            const fs::path& path = entry.path();
            const std::string name = path.filename().string();
            if (path.extension() != ".json" || skipped.contains(name))
                continue;
            seen.insert(name);
            std::error_code dateError;
            std::optional<fs::file_time_type> modified = entry.last_write_time(dateError);
            if (dateError)
                modified.reset();
            std::optional<Summary> summary;
            bool known = false;
            if (const auto cached = m_listed.find(name); cached != m_listed.end() && cached->second.modified == modified) {
                summary = cached->second.summary;
                known = true;
            }
            if (!known) {
                if (sessionfile::read(path, bytes) != sessionfile::ReadOutcome::read)
                    continue;
                auto decoded = sessionfile::decode(bytes);
                if (!decoded)
                    continue; // damaged or foreign: left where it is
                if (!decoded->turns.empty()) {
                    summary = Summary{decoded->id, decoded->title, decoded->turns.front().time,
                                      decoded->turns.back().time, static_cast<std::int64_t>(decoded->turns.size())};
                    m_listed[name] = Listed{modified, *summary};
                }
            }
            if (summary && withinLifetime(summary->updated, now)) {
                result.try_emplace(summary->id, std::move(*summary));
                continue;
            }
            ::unlink(path.c_str());
            m_listed.erase(name);
        }
        std::erase_if(m_listed, [&](const auto& entry) { return !seen.contains(entry.first); });
    }

    std::vector<Summary> ordered;
    ordered.reserve(result.size());
    for (auto& [id, summary] : result)
        ordered.push_back(std::move(summary));
    std::sort(ordered.begin(), ordered.end(), [](const Summary& a, const Summary& b) { return a.updated > b.updated; });
    ordered.resize(std::min(ordered.size(), static_cast<std::size_t>(std::max(limit, 0))));
    return ordered;
}

bool SessionMemory::rename(const std::string& id, std::string_view newTitle)
{
    return serially([&] {
        if (!m_sessions.contains(id))
            load(id, toMicroseconds(m_clock.now()));
        const auto held = m_sessions.find(id);
        if (held == m_sessions.end() || held->second.empty())
            return false;
        std::string chosen = title(Redactor::redact(newTitle));
        if (chosen.empty()) {
            const std::string* first = firstUserText(held->second);
            chosen = first ? title(*first) : std::string();
        }
        m_titles[id] = std::move(chosen);
        save(id);
        return true;
    });
}

void SessionMemory::remove(const std::string& id)
{
    serially([&] {
        m_sessions.erase(id);
        m_titles.erase(id);
        // Only a file that holds this very session is deleted.
        const Located located = locate(id);
        if (located.stored)
            ::unlink(located.file->c_str());
        m_files.erase(id);
    });
}

void SessionMemory::clear(const std::optional<std::string>& id)
{
    serially([&] {
        if (id) {
            m_sessions.erase(*id);
            m_titles.erase(*id);
        } else {
            m_sessions.clear();
            m_titles.clear();
        }
    });
}

int SessionMemory::count()
{
    return serially([&] { return static_cast<int>(m_sessions.size()); });
}

} // namespace ostrel
