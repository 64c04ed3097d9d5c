// SPDX-License-Identifier: MIT
#pragma once

#include "agents/AgentTime.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>

namespace pelmora {

// The code Cursor's AI wrote, from Cursor's own tracking database (one row per piece of
// AI-written code). The database is opened read-only and never written. Looks at the files at
// most every 15 s and queries again only when they changed or the day turned. Thread-safe.
class CursorTracking {
public:
    // The figures of one period. Each row counts as one line.
    struct Today {
        std::optional<std::string> model; // newest row that names one, of any period
        std::optional<AgentDate> modelAt;
        std::int64_t composerLines = 0;
        std::int64_t tabLines = 0;
        std::set<std::string> files;   // distinct file names of the period
        std::set<std::string> created; // those of files born on disk at or after the period's start

        std::int64_t lines() const { return composerLines + tabLines; }
        bool operator==(const Today&) const = default;
    };

    // When the file at a path was created; none when the file system cannot tell.
    using Birth = std::function<std::optional<AgentDate>(const std::string& path)>;

    // The queries of one look together stop after queryLimit; they then count as a locked read.
    explicit CursorTracking(std::string databasePath, Birth birth = fileBirth,
                            std::chrono::milliseconds queryLimit = std::chrono::seconds{1});

    // The one instance over the person's home folder.
    static CursorTracking& shared();
    // "<home>/.cursor/ai-tracking/ai-code-tracking.db"
    static std::string defaultPath(const std::string& home);

    const std::string& path() const { return m_path; }
    // A file exists at the database's path.
    bool available() const;
    // The calendar day that holds now.
    Today today(AgentDate now);
    // The seven calendar days that end with now's.
    Today week(AgentDate now);

    // "default" and "auto" read "Auto"; Claude identifiers get their display name.
    static std::string modelName(const std::string& name);
    static std::optional<AgentDate> fileBirth(const std::string& path);
    // Local midnight of the day that holds date, moved by whole calendar days.
    static AgentDate dayStart(AgentDate date, int daysBack = 0);

private:
    // None when the database was there but busy or locked, so the figures are unknown.
    std::optional<Today> query(AgentDate since);
    void fillCreated(Today& today, AgentDate since);

    const std::string m_path;
    const Birth m_birth;
    const std::chrono::milliseconds m_queryLimit;
    std::mutex m_lock;
    Today m_cached;
    Today m_cachedWeek;
    std::int64_t m_cachedDay = -1;
    // None after a read that found the database locked: the next check queries again.
    std::optional<AgentDate> m_stamp = kDistantPast;
    AgentDate m_checked = kDistantPast;
    std::unordered_map<std::string, AgentDate> m_births;
};

} // namespace pelmora
