// SPDX-License-Identifier: MIT
#pragma once

#include "agents/AgentReader.h"
#include "agents/ClaudeSessions.h"
#include "agents/LogTail.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace ostrel {
class JSONValue;
}

namespace pelmora {

class EditorWorkspaces;

// Reads Claude Code's transcripts (JSON lines, one file per session under "projects") and its
// live-session files into one status, the finished runs and the usage windows. Reads only what
// was appended since the last scan. Not thread-safe: one owner thread.
class ClaudeReader final : public AgentReader {
public:
    struct Options {
        // Transcript roots; when absent the default roots of home and configDir are used.
        std::optional<std::vector<std::filesystem::path>> roots;
        ClaudeSessions::Alive alive = ClaudeSessions::alive;
        std::string home = agentHome();
        // The value of CLAUDE_CONFIG_DIR.
        std::optional<std::string> configDir = environmentConfigDir();
        // Where the editor workspaces are looked up; the shared instance when null.
        EditorWorkspaces* workspaces = nullptr;
        // Whether a process named "claude" runs.
        std::function<bool()> running = [] { return AgentProcesses::running({"claude"}); };
        std::optional<std::string> pidDomain = ClaudeSessions::ownPidDomain();
        // How transcripts are read: with more new text than poolFrom, files are read, parsed and
        // summed up on up to `workers` threads (none: two per core this process may run on, up to
        // eight, and at least one per core) while what each file gave is taken in on the scanning
        // thread in file order, so the results are those of one thread.
        struct Reading {
            unsigned workers = 0;
            std::uint64_t poolFrom = 4u << 20;
            std::size_t chunk = 256u << 10;     // bytes per read
            std::size_t batchBytes = 64u << 10; // a worker's summed files may wait up to four times this
            // Each read is searched for type marks as a whole and only the lines around them are
            // cut out; off, every line is cut out and tested on its own (the same lines are read).
            bool byMarks = true;
        } reading;
    };

    struct Session {
        std::string id;
        bool sub = false;
        std::optional<std::string> cwd;
        std::optional<std::string> root;
        std::optional<std::string> model;
        std::optional<AgentEffort> effort;
        std::optional<std::string> title;
        bool working = false;
        std::optional<AgentDate> runStart;
        AgentDate last = kDistantPast;
        std::optional<std::string> prompt;
        std::optional<std::string> firstPrompt;
        std::optional<std::string> entrypoint;

        static Session forFile(const std::string& path);
        const std::optional<std::string>& folder() const { return root ? root : cwd; }
    };

    struct DayUsage {
        std::int64_t fresh = 0;
        std::int64_t cache = 0;
        double cost = 0;
    };

    struct Glimpse {
        std::uint64_t size = 0;
        std::optional<std::string> model;
        std::optional<AgentEffort> effort;
        std::optional<std::string> title;
        std::optional<std::string> root;
        std::optional<AgentDate> last;
    };

    ClaudeReader();
    explicit ClaudeReader(Options options);
    ~ClaudeReader() override;

    AgentKind kind() const override { return AgentKind::claude; }
    ScanResult scan(AgentDate now, bool initial) override;

    static std::optional<std::string> environmentConfigDir();
    static std::vector<std::filesystem::path> defaultRoots(const std::string& home,
                                                           const std::optional<std::string>& configDir);
    std::vector<std::filesystem::path> roots() const;

    static std::string modelName(const std::string& id);
    static AgentSurface surface(const std::optional<std::string>& entrypoint, const std::optional<std::string>& folder,
                                EditorWorkspaces& workspaces);
    static std::pair<std::int64_t, std::optional<AgentDate>>
    currentBlock(std::vector<std::pair<AgentDate, std::int64_t>> usage, AgentDate now);
    static std::optional<AgentDate> limitReset(std::string_view text);
    // Whether a line can matter: it holds one of the three type marks.
    static bool worthParsing(std::string_view line);
    // Where the first of those marks starts in [begin, end), or null.
    static const char* firstMark(const char* begin, const char* end);

    // Chats of the live sessions, completed from the transcripts (and glimpses of them).
    std::vector<AgentChat> chats(const std::vector<ClaudeSessions::Live>& live, AgentDate now,
                                 const std::function<bool()>& running);
    std::optional<std::filesystem::path> logURL(const std::string& id) const;
    std::optional<Glimpse> glimpse(const std::string& id);
    std::size_t glimpseCount() const { return m_glimpses.size(); }

private:
    // One message's tokens or one tool result's code, as read from a line; counted when taken in
    // unless an earlier copy (by key) was. Kept small: a file of tiny lines makes one per line.
    struct Use {
        std::string key;
        std::int64_t day = 0;
        AgentDate stamp = kDistantPast;
        std::int64_t fresh = 0;
        std::int64_t cacheRead = 0;
        double cost = 0;
        static constexpr std::int32_t kNone = -1;
        std::int32_t model = kNone;  // in the part's texts
        std::int32_t folder = kNone; // in the part's texts, for a use in the editor
        std::int32_t tally = kNone;  // in the part's tallies, for a tool result that counts code
        bool code = false;           // a tool result (with no tally: it takes its key, counts nothing)
        // Where it was used; the editor's own surface is looked up when taken in.
        bool inEditor = false;
        AgentSurface surface = AgentSurface::terminal;
    };
    // What one file's new lines give, worked out without the reader's shared books (on a worker
    // when a pool reads) and taken into them, file by file, by merge().
    struct FilePart {
        Session session;
        std::vector<Use> uses;                 // in line order, first copies within the file only
        std::vector<std::string> texts;        // model names and folders of the uses
        std::vector<CodeTally> tallies;
        std::vector<std::int64_t> days;        // with a line of a main session
        std::optional<AgentDate> blockedUntil; // the last limit notice's
        std::vector<AgentFinish> finishes;

        std::int32_t text(const std::string& value);
    };
    struct FileScan;
    void handle(const ostrel::JSONValue& line, FileScan& scan) const;
    struct Pending {
        std::string path;
        LogTail* tail = nullptr;
        Session session;
    };
    void readFile(Pending& item, AgentDate now, bool initial, LineBuffer& buffer, FilePart& part) const;
    void merge(FilePart& part, const std::string& path, std::vector<AgentFinish>& finishes);
    void readSerially(std::vector<Pending>& pending, AgentDate now, bool initial, std::vector<AgentFinish>& finishes);
    void readOnWorkers(std::vector<Pending>& pending, unsigned workers, AgentDate now, bool initial,
                       std::vector<AgentFinish>& finishes);
    void handleUser(const ostrel::JSONValue& line, FileScan& scan, std::int64_t day, AgentDate stamp, bool side) const;
    void handleAssistant(const ostrel::JSONValue& line, FileScan& scan, std::int64_t day, AgentDate stamp,
                         bool side) const;
    void countCode(const ostrel::JSONValue& line, FileScan& scan, std::int64_t day, AgentDate stamp) const;
    static void placeUse(Use& use, FilePart& part);
    AgentSurface surfaceOf(const Session& session);
    std::map<std::string, const Session*> latestByID() const;
    AgentChat chat(const Session& session, bool working);
    std::optional<AgentChat> recentChat(const Session& session, AgentDate now, const std::function<bool()>& running);
    void fillFromSessions(AgentStatus& status, AgentDate now, const std::function<bool()>& running);
    void fillDaySums(AgentStatus& status, AgentDate now) const;
    void fillLimits(AgentStatus& status, AgentDate now);
    EditorWorkspaces& workspaces() const;

    Options m_options;
    std::unordered_map<std::string, std::unique_ptr<LogTail>> m_tails;
    std::unordered_map<std::string, Session> m_sessions;
    std::unordered_set<std::string> m_seen;
    std::unordered_set<std::string> m_seenResults;
    std::vector<std::pair<AgentDate, std::int64_t>> m_usage;
    std::map<std::int64_t, DayUsage> m_days;
    std::map<std::int64_t, CodeTally> m_code;
    std::map<std::int64_t, SurfaceMap> m_surfaceDays;
    std::map<std::int64_t, std::set<std::string>> m_activeDays;
    std::optional<AgentDate> m_blockedUntil;
    std::unordered_map<std::string, Glimpse> m_glimpses;
    // Sessions a live entry named, and those whose process has since gone (killed, or ended in the
    // middle of a turn): a transcript of the latter is left open but nothing works on it.
    std::unordered_set<std::string> m_announced;
    std::unordered_set<std::string> m_ended;
};

} // namespace pelmora
