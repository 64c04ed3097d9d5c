// SPDX-License-Identifier: MIT
#include "agents/ClaudeReader.h"

#include "agents/AgentLog.h"
#include "agents/AgentText.h"
#include "agents/AgentWeek.h"
#include "agents/EditorWorkspaces.h"
#include "agents/ReadPool.h"

#include <OstrelCore/JSONValue.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>
#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <sched.h>
#include <sys/stat.h>

namespace pelmora {

namespace {

bool pathExists(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

constexpr double kEightDays = 691'200;
constexpr double kWeek = 604'800;
// Enough workers to keep the disk cache's copying busy; more only hold more memory.
constexpr unsigned kMostWorkers = 16;
// With few cores, one worker off its core for a while holds up the file whose turn it is; twice
// as many workers as cores (up to this many) keep the scan going on a busy machine.
constexpr unsigned kDoubledUpTo = 8;

// The cores this process may run on (a pinned process gets fewer than the machine has).
unsigned usableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0)
        return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
    return std::max(1u, std::thread::hardware_concurrency());
}

unsigned workersFor(unsigned cores) { return std::max(cores, std::min(2 * cores, kDoubledUpTo)); }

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

namespace {

constexpr std::string_view kTypeMark = "\"type\":\"";

// Whether what follows a "type":" mark is one of the three kinds read. Called for every mark of
// a line (long lines have one per content part), so each word is compared at a fixed length.
bool wantedKind(const char* after, const char* end) {
    const auto left = static_cast<std::size_t>(end - after);
    if (left >= 5 && after[0] == 'u')
        return std::memcmp(after, "user\"", 5) == 0;
    if (left >= 9 && after[0] == 'a')
        return (left >= 10 && std::memcmp(after, "assistant\"", 10) == 0) || std::memcmp(after, "ai-title\"", 9) == 0;
    return false;
}

bool markAt(const char* begin, std::size_t spot, const char* end) {
    return std::memcmp(begin + spot, kTypeMark.data(), kTypeMark.size()) == 0 &&
           wantedKind(begin + spot + kTypeMark.size(), end);
}

#if defined(__x86_64__)
// The same test as the SSE2 loop below, 32 spots at a time where the processor can.
__attribute__((target("avx2"))) bool markInWideBlocks(const char* begin, const char* end, std::size_t last,
                                                      std::size_t& at) {
    const __m256i y = _mm256_set1_epi8('y');
    const __m256i colon = _mm256_set1_epi8(':');
    // Most of a line holds no spot at all: 64 spots are tested with one branch; the rest of the
    // line, fewer than 64 spots, 32 at a time.
    for (; at + 64 <= last + 1; at += 64) {
        const char* from = begin + at;
        const __m256i low = _mm256_and_si256(
            _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + 2)), y),
            _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + 6)), colon));
        const __m256i high = _mm256_and_si256(
            _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + 34)), y),
            _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + 38)), colon));
        const __m256i any = _mm256_or_si256(low, high);
        if (_mm256_testz_si256(any, any))
            continue;
        auto mask = static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(low))) |
                    static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(high))) << 32;
        while (mask != 0) {
            const std::size_t spot = at + static_cast<std::size_t>(__builtin_ctzll(mask));
            mask &= mask - 1;
            if (markAt(begin, spot, end)) {
                at = spot;
                return true;
            }
        }
    }
    for (; at + 32 <= last + 1; at += 32) {
        const __m256i second = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(begin + at + 2));
        const __m256i sixth = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(begin + at + 6));
        auto mask = static_cast<std::uint32_t>(
            _mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi8(second, y), _mm256_cmpeq_epi8(sixth, colon))));
        while (mask != 0) {
            const std::size_t spot = at + static_cast<std::size_t>(__builtin_ctz(mask));
            mask &= mask - 1;
            if (markAt(begin, spot, end)) {
                at = spot;
                return true;
            }
        }
    }
    return false;
}

// The 64 spots from `from` on where a "y" and a ":" stand as in a "type":" mark.
__attribute__((target("avx512f,avx512bw"))) inline std::uint64_t wideSpots(const char* from) {
    return _mm512_mask_cmpeq_epi8_mask(_mm512_cmpeq_epi8_mask(_mm512_loadu_si512(from + 2), _mm512_set1_epi8('y')),
                                       _mm512_loadu_si512(from + 6), _mm512_set1_epi8(':'));
}

// The same, 64 spots to a register where the processor has AVX-512 (two registers per branch).
__attribute__((target("avx512f,avx512bw"))) bool markInWidestBlocks(const char* begin, const char* end, std::size_t last,
                                                                    std::size_t& at) {
    const auto test = [&](std::uint64_t mask, std::size_t base) {
        while (mask != 0) {
            const std::size_t spot = base + static_cast<std::size_t>(__builtin_ctzll(mask));
            mask &= mask - 1;
            if (markAt(begin, spot, end)) {
                at = spot;
                return true;
            }
        }
        return false;
    };
    for (; at + 128 <= last + 1; at += 128) {
        const std::uint64_t low = wideSpots(begin + at);
        const std::uint64_t high = wideSpots(begin + at + 64);
        if ((low | high) == 0)
            continue;
        if (test(low, at) || test(high, at + 64))
            return true;
    }
    for (; at + 64 <= last + 1; at += 64)
        if (test(wideSpots(begin + at), at))
            return true;
    return false;
}

const bool kWide = [] {
    __builtin_cpu_init(); // this runs before main, perhaps before the library's own set-up
    return __builtin_cpu_supports("avx2") != 0;
}();
const bool kWidest = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512bw") != 0;
}();
#endif

} // namespace

bool ClaudeReader::worthParsing(std::string_view line) { return firstMark(line.data(), line.data() + line.size()) != nullptr; }

const char* ClaudeReader::firstMark(const char* begin, const char* end) {
    // One pass: a spot can start a "type":" mark only where its "y" and its ":" sit, two bytes
    // that rarely stand four apart in other text; sixteen (or 32, or 64) spots are tested at a
    // time and only those get the full comparison.
    const auto n = static_cast<std::size_t>(end - begin);
    if (n < kTypeMark.size())
        return nullptr;
    const std::size_t last = n - kTypeMark.size(); // the last spot a mark can start at
    std::size_t at = 0;
#if defined(__x86_64__)
    if (kWidest) {
        if (markInWidestBlocks(begin, end, last, at))
            return begin + at;
    } else if (kWide && markInWideBlocks(begin, end, last, at)) {
        return begin + at;
    }
#endif
#if defined(__SSE2__)
    const __m128i y = _mm_set1_epi8('y');
    const __m128i colon = _mm_set1_epi8(':');
    for (; at + 16 <= last + 1; at += 16) {
        const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(begin + at + 2));
        const __m128i sixth = _mm_loadu_si128(reinterpret_cast<const __m128i*>(begin + at + 6));
        auto mask = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(second, y), _mm_cmpeq_epi8(sixth, colon))));
        while (mask != 0) {
            const std::size_t spot = at + static_cast<std::size_t>(__builtin_ctz(mask));
            mask &= mask - 1;
            if (markAt(begin, spot, end))
                return begin + spot;
        }
    }
#endif
    for (; at <= last; ++at)
        if (begin[at + 2] == 'y' && begin[at + 6] == ':' && markAt(begin, at, end))
            return begin + at;
    return nullptr;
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

    std::vector<Pending> pending;
    std::unordered_set<const LogTail*> listed;
    std::uint64_t fresh = 0;
    for (const auto& root : roots) {
        for (auto& file : recentFileStates(root, 3, "jsonl", kEightDays, now)) {
            auto& tail = m_tails[file.path];
            if (!tail)
                tail = std::make_unique<LogTail>(file.path);
            // A folder listed under two roots (the configuration folder may be the default one)
            // is read once, as a second read would find nothing new; two workers must never
            // share a tail.
            if (!tail->changed(file.state) || !listed.insert(tail.get()).second)
                continue;
            const std::uint64_t read = tail->offset() + tail->carried();
            fresh += file.state.size > read ? file.state.size - read : file.state.size;
            pending.push_back({std::move(file.path), tail.get(), {}});
        }
    }
    // Each file's session goes with it to whichever thread reads it and comes back with its part;
    // a copy, so that a scan that fails midway leaves the sessions it did not get to as they were.
    for (Pending& item : pending) {
        auto found = m_sessions.find(item.path);
        item.session = found != m_sessions.end() ? found->second : Session::forFile(item.path);
    }
    const Options::Reading& reading = m_options.reading;
    unsigned workers = 1;
    if (pending.size() > 1 && fresh >= reading.poolFrom)
        workers = static_cast<unsigned>(std::min<std::size_t>(
            {reading.workers > 0 ? reading.workers : workersFor(usableCores()), kMostWorkers, pending.size()}));
    if (workers > 1)
        readOnWorkers(pending, workers, now, initial, finishes);
    else
        readSerially(pending, now, initial, finishes);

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

void ClaudeReader::readSerially(std::vector<Pending>& pending, AgentDate now, bool initial,
                                std::vector<AgentFinish>& finishes) {
    LineBuffer buffer;
    for (Pending& item : pending) {
        FilePart part;
        readFile(item, now, initial, buffer, part);
        merge(part, item.path, finishes);
    }
}

void ClaudeReader::readOnWorkers(std::vector<Pending>& pending, unsigned workers, AgentDate now, bool initial,
                                 std::vector<AgentFinish>& finishes) {
    const Options::Reading& reading = m_options.reading;
    // Each file is read, parsed and summed up into its part by one thread (a worker, or this one
    // for a file no worker has taken when its turn comes), touching nothing the others touch but
    // the read-only options; the parts are merged here, file by file in the order listed, exactly
    // as readSerially() merges them. The pool hands over only the part's size, which bounds how
    // many finished parts wait.
    std::vector<LineBuffer> buffers(workers + 1);
    std::vector<FilePart> parts(pending.size());
    using Pool = ReadPool<std::size_t>;
    Pool::Limits limits;
    limits.workers = workers;
    limits.batchBytes = reading.batchBytes;
    limits.aheadBytes = 4 * reading.batchBytes;
    Pool::run(
        pending.size(), limits,
        [&](std::size_t file, unsigned worker, Pool::Sink& sink) {
            FilePart& part = parts[file];
            readFile(pending[file], now, initial, buffers[worker], part);
            std::size_t bytes = sizeof part + part.uses.size() * sizeof(Use);
            for (const Use& use : part.uses)
                bytes += use.key.size();
            sink.add(bytes, bytes);
        },
        [](std::size_t, const std::vector<std::size_t>&) {},
        [&](std::size_t file) {
            merge(parts[file], pending[file].path, finishes);
            parts[file] = FilePart();
        });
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
    std::vector<std::string> ended;
    bool anyFolder = false;
    for (const auto& folder : ClaudeSessions::folders(roots)) {
        anyFolder = anyFolder || pathExists(folder);
        auto found = ClaudeSessions::read(folder, m_options.alive, m_options.pidDomain, &ended);
        live.insert(live.end(), found.begin(), found.end());
    }
    std::unordered_set<std::string> liveNow;
    for (const auto& entry : live)
        liveNow.insert(entry.sessionId);
    m_ended.insert(ended.begin(), ended.end());
    for (const std::string& id : m_announced)
        if (!liveNow.contains(id))
            m_ended.insert(id);
    // A session resumed is live again.
    for (const std::string& id : liveNow)
        m_ended.erase(id);
    m_announced = std::move(liveNow);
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
