// SPDX-License-Identifier: MIT
#include "agents/ClaudeReader.h"

#include "agents/AgentText.h"
#include "agents/AgentWeek.h"
#include "agents/EditorWorkspaces.h"

#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pelmora {

namespace {

bool pathExists(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

constexpr double kEightDays = 691'200;
constexpr double kWeek = 604'800;

} // namespace

ClaudeReader::ClaudeReader() : ClaudeReader(Options()) {}
ClaudeReader::ClaudeReader(Options options) : m_options(std::move(options)) {}
ClaudeReader::~ClaudeReader() = default;

std::optional<std::string> ClaudeReader::environmentConfigDir() {
    if (const char* value = std::getenv("CLAUDE_CONFIG_DIR"))
        return std::string(value);
    return std::nullopt;
}

std::vector<std::filesystem::path> ClaudeReader::defaultRoots(const std::string& home,
                                                              const std::optional<std::string>& configDir) {
    std::vector<std::filesystem::path> roots;
    if (configDir)
        roots.push_back(std::filesystem::path(*configDir) / "projects");
    roots.push_back(std::filesystem::path(home) / ".claude/projects");
    roots.push_back(std::filesystem::path(home) / ".config/claude/projects");
    return roots;
}

std::vector<std::filesystem::path> ClaudeReader::roots() const {
    return m_options.roots ? *m_options.roots : defaultRoots(m_options.home, m_options.configDir);
}

EditorWorkspaces& ClaudeReader::workspaces() const {
    return m_options.workspaces ? *m_options.workspaces : EditorWorkspaces::shared();
}

ClaudeReader::Session ClaudeReader::Session::forFile(const std::string& path) {
    Session session;
    const std::filesystem::path file(path);
    session.id = file.stem().string();
    session.sub = path.find("/subagents/") != std::string::npos;
    return session;
}

bool ClaudeReader::worthParsing(std::string_view line) {
    // All three marks start with "type":" . One pass looks for its rare pair, the "y" and the
    // ":" four bytes later, sixteen places at a time, and checks the few places where both sit.
    constexpr std::string_view prefix = "\"type\":\"";
    const char* const begin = line.data();
    const std::size_t size = line.size();
    auto markAt = [&](std::size_t at) {
        if (std::memcmp(begin + at, prefix.data(), prefix.size()) != 0)
            return false;
        const std::string_view rest = line.substr(at + prefix.size());
        return rest.starts_with("assistant\"") || rest.starts_with("user\"") || rest.starts_with("ai-title\"");
    };
    if (size < prefix.size())
        return false;
    const std::size_t last = size - prefix.size(); // the last place a mark can start
    std::size_t at = 0;
#if defined(__SSE2__)
    const __m128i y = _mm_set1_epi8('y');
    const __m128i colon = _mm_set1_epi8(':');
    for (; at + 16 <= last + 1; at += 16) {
        const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(begin + at + 2));
        const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(begin + at + 6));
        auto hits = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(first, y), _mm_cmpeq_epi8(second, colon))));
        while (hits) {
            if (markAt(at + static_cast<std::size_t>(__builtin_ctz(hits))))
                return true;
            hits &= hits - 1;
        }
    }
#endif
    for (; at <= last; ++at)
        if (begin[at + 2] == 'y' && begin[at + 6] == ':' && markAt(at))
            return true;
    return false;
}

AgentReader::ScanResult ClaudeReader::scan(AgentDate now, bool initial) {
    AgentStatus status(AgentKind::claude);
    std::vector<AgentFinish> finishes;
    const auto roots = this->roots();

    bool installed = false;
    for (const auto& root : roots)
        if (pathExists(root.parent_path())) {
            installed = true;
            break;
        }
    if (!installed && !pathExists(std::filesystem::path(m_options.home) / ".local/bin/claude"))
        return {status, finishes};
    status.installed = true;

    for (const auto& root : roots) {
        for (const auto& file : recentFiles(root, 3, "jsonl", kEightDays, now)) {
            const std::string path = file.string();
            auto& tail = m_tails[path];
            if (!tail)
                tail = std::make_unique<LogTail>(path);
            if (!tail->changed())
                continue;
            auto found = m_sessions.find(path);
            Session session = found != m_sessions.end() ? std::move(found->second) : Session::forFile(path);
            tail->forEachLine([&](std::string_view line) {
                if (!worthParsing(line))
                    return;
                if (auto finish = handle(line, session, path, now, initial))
                    finishes.push_back(std::move(*finish));
            });
            m_sessions[path] = std::move(session);
        }
    }

    fillDaySums(status, now);

    // Listing the processes costs more than everything else of an idle scan; ask only when needed.
    std::optional<bool> runningCache;
    const std::function<bool()> running = [&] {
        if (!runningCache)
            runningCache = m_options.running();
        return *runningCache;
    };
    fillFromSessions(status, now, running);

    for (const auto& [path, session] : m_sessions)
        if (!status.lastActive || session.last > *status.lastActive)
            status.lastActive = session.last;

    fillLimits(status, now);
    return {status, finishes};
}

void ClaudeReader::fillDaySums(AgentStatus& status, AgentDate now) const {
    const std::int64_t today = AgentTime::day(now);
    const auto day = m_days.find(today);
    const DayUsage usage = day != m_days.end() ? day->second : DayUsage{};
    status.tokensToday = usage.fresh;
    status.cacheToday = usage.cache;
    if (usage.fresh >= 1)
        status.costToday = usage.cost;
    if (auto code = m_code.find(today); code != m_code.end())
        status.code = code->second;
    if (auto surfaces = m_surfaceDays.find(today); surfaces != m_surfaceDays.end())
        status.surfaces = surfaces->second;
    for (std::int64_t d : AgentWeek::days(now))
        if (auto found = m_days.find(d); found != m_days.end())
            status.tokensWeek = addCounts(status.tokensWeek, found->second.fresh);
    status.codeWeek = AgentWeek::code(m_code, now);
    status.surfacesWeek = AgentWeek::surfaces(m_surfaceDays, now);
    if (auto active = m_activeDays.find(today); active != m_activeDays.end())
        status.sessionsToday = static_cast<std::int64_t>(active->second.size());
}

void ClaudeReader::fillLimits(AgentStatus& status, AgentDate now) {
    std::erase_if(m_usage, [&](const auto& entry) { return secondsBetween(now, entry.first) > kEightDays; });
    const auto [blockTokens, blockEnd] = currentBlock(m_usage, now);
    if (blockEnd)
        status.limits.push_back({AgentLimit::Window::minutes(300), std::nullopt, blockEnd, blockTokens});
    std::int64_t weekTokens = 0;
    for (const auto& [date, tokens] : m_usage)
        if (secondsBetween(now, date) < kWeek)
            weekTokens = addCounts(weekTokens, tokens);
    if (weekTokens >= 1)
        status.limits.push_back({AgentLimit::Window::days(7), std::nullopt, std::nullopt, weekTokens});

    if (m_blockedUntil && *m_blockedUntil > now) {
        status.limitHit = true;
        status.limitUntil = m_blockedUntil;
    }
}

void ClaudeReader::fillFromSessions(AgentStatus& status, AgentDate now, const std::function<bool()>& running) {
    const auto roots = this->roots();
    std::vector<ClaudeSessions::Live> live;
    bool anyFolder = false;
    for (const auto& folder : ClaudeSessions::folders(roots)) {
        anyFolder = anyFolder || pathExists(folder);
        auto found = ClaudeSessions::read(folder, m_options.alive, m_options.pidDomain);
        live.insert(live.end(), found.begin(), found.end());
    }
    if (!live.empty() || anyFolder) {
        status.chats = chats(live, now, running);
    } else {
        std::vector<AgentChat> recent;
        for (const auto& [id, session] : latestByID())
            if (auto chat = recentChat(*session, now, running))
                recent.push_back(std::move(*chat));
        status.chats = AgentChat::ordered(std::move(recent));
    }

    std::int64_t busy = 0;
    for (const auto& chat : status.chats) {
        if (chat.working || chat.waiting)
            ++busy;
        status.waiting = status.waiting || chat.waiting;
    }
    status.working = busy > 0;
    status.runs = busy;

    const AgentChat* chosen = nullptr;
    for (const auto& chat : status.chats)
        if (chat.waiting) {
            chosen = &chat;
            break;
        }
    if (!chosen)
        for (const auto& chat : status.chats)
            if ((chat.working || chat.waiting) &&
                (!chosen || chat.since.value_or(kDistantPast) > chosen->since.value_or(kDistantPast)))
                chosen = &chat;
    if (!chosen)
        for (const auto& chat : status.chats)
            if (!chosen || chat.last > chosen->last)
                chosen = &chat;
    if (chosen) {
        status.project = chosen->project;
        status.projectPath = chosen->projectPath;
        status.model = chosen->model;
        status.effort = chosen->effort;
        status.surface = chosen->surface;
        if (busy > 0) {
            status.since = chosen->since;
            status.task = chosen->task;
        }
        return;
    }
    const Session* latest = nullptr;
    for (const auto& [path, session] : m_sessions)
        if (!session.sub && (!latest || session.last > latest->last))
            latest = &session;
    if (!latest)
        return;
    status.projectPath = latest->folder();
    status.project = AgentText::project(status.projectPath, m_options.home);
    if (latest->model)
        status.model = modelName(*latest->model);
    status.effort = latest->effort;
    status.surface = surfaceOf(*latest);
}

AgentSurface ClaudeReader::surfaceOf(const Session& session) {
    return surface(session.entrypoint, session.folder(), workspaces());
}

} // namespace pelmora
