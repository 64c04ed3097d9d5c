// SPDX-License-Identifier: MIT
#pragma once

#include <OstrelCore/SerialExecutor.h>

#include <Base/Clock.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

// The transcripts of assistant conversations ("sessions", named by ids the caller chooses): the
// recent turns of a bounded number of sessions, forgotten a lifetime after their last turn, each
// titled from its first user turn. With a folder every session is also kept in a compact JSON file
// of its own (0600, replaced whole and atomically), so it can be listed and read back later.
//
// Thread-safe: every operation runs on the object's serial executor, one at a time and in the order
// of call. Nothing fails: file problems are absorbed. A file that does not decode, or that holds
// another session (two unsafe ids whose hashed names are equal), is skipped and never overwritten:
// such a session is saved under the next free name of its own ("<name>.2.json", …).
class SessionMemory {
public:
    struct Turn {
        std::string role; // "user" is the person; anything else is the assistant
        std::string text; // secrets masked, at most 8000 characters
        base::WallTime time{};
        std::optional<std::string> reasoning; // masked, at most 16000 characters

        bool operator==(const Turn&) const = default;
    };

    struct Summary {
        std::string id;
        std::string title;
        base::WallTime started{};
        base::WallTime updated{};
        std::int64_t turns = 0;

        bool operator==(const Summary&) const = default;
    };

    // `keptTurns` is raised to `maxTurns` when smaller; negative counts read as 0. The folder is
    // created (0700) when given; nothing is read from it yet.
    SessionMemory(int maxTurns, double lifetime, int maxSessions, std::optional<std::filesystem::path> folder,
                  int keptTurns, const base::Clock& clock = base::SystemClock::shared());
    ~SessionMemory();
    SessionMemory(const SessionMemory&) = delete;
    SessionMemory& operator=(const SessionMemory&) = delete;

    // Adds one turn (an empty reasoning means none), applying expiry, eviction, masking, the length
    // caps, the turn cap and the title rule, then saves the session.
    void append(const std::string& id, const std::string& role, std::string_view text, std::string_view reasoning = {});
    // The turns within the lifetime, oldest first, at most the last maxTurns.
    std::vector<Turn> turns(const std::string& id);
    // Every turn held, oldest first, without filter or cap.
    std::vector<Turn> transcript(const std::string& id);
    // Held and stored sessions, most recently updated first, at most `limit`.
    std::vector<Summary> list(int limit);
    // False when the session has no turns. An empty title falls back to the first user turn.
    bool rename(const std::string& id, std::string_view title);
    // Forgets the session and deletes its file.
    void remove(const std::string& id);
    // Forgets one session, or all of them, from memory only; files stay.
    void clear(const std::optional<std::string>& id = std::nullopt);
    // Sessions held in memory.
    int count();

    // The first non-empty line without surrounding blanks, at most 80 characters ("…" ending a cut).
    static std::string title(std::string_view text);
    // The file name of a session: the id with ".json" when it is 1 to 80 ASCII letters, digits,
    // "_" or "-"; otherwise "s-" and the FNV-1a hash of the id's bytes in hexadecimal.
    static std::string fileName(std::string_view id);

private:
    struct Stored {
        std::string id;
        std::string title;
        std::vector<Turn> turns;
    };
    struct Listed {
        std::optional<std::filesystem::file_time_type> modified; // none: the date could not be read
        Summary summary;
    };
    struct Located {
        std::optional<std::filesystem::path> file; // where the session's own file is, or goes
        std::optional<Stored> stored;               // its content, when it has one
    };

    template <typename Body>
    auto serially(Body body) -> decltype(body())
    {
        return m_executor.runAndWait(std::move(body));
    }

    Located locate(const std::string& id) const;
    void load(const std::string& id, base::WallTime now);
    void save(const std::string& id);
    std::optional<std::filesystem::path> fileOf(const std::string& id);
    bool withinLifetime(base::WallTime time, base::WallTime now) const;
    void appendNow(const std::string& id, const std::string& role, std::string_view text, std::string_view reasoning);
    std::vector<Summary> listNow(int limit);

    std::map<std::string, std::vector<Turn>> m_sessions;
    std::map<std::string, std::string> m_titles;
    std::map<std::string, Listed> m_listed;
    std::map<std::string, std::filesystem::path> m_files; // where each known session's file lives
    const std::size_t m_maxTurns;
    const double m_lifetime;
    const int m_maxSessions;
    const std::optional<std::filesystem::path> m_folder;
    const std::size_t m_keptTurns;
    const base::Clock& m_clock;
    SerialExecutor m_executor{"ostrel-session"}; // last: drained before the maps go
};

} // namespace ostrel
