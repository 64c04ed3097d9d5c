// SPDX-License-Identifier: MIT
#include "agents/CursorReader.h"

#include "agents/AgentText.h"
#include "agents/CursorTracking.h"

#include <filesystem>
#include <sys/stat.h>
#include <vector>

namespace pelmora {

namespace {

constexpr double kCursorWindow = 172'800;
constexpr double kAwaitingQuiet = 900;
constexpr double kWorkingQuiet = 600;
constexpr double kRecentChat = 1'800;

constexpr std::string_view kUserRole = "\"role\":\"user\"";
constexpr std::string_view kUserQuery = "user_query";
constexpr std::string_view kTurnEnded = "\"turn_ended\"";

bool exists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

bool isRealFolder(const std::filesystem::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string join(const std::vector<std::string>& parts, std::size_t from, std::size_t to, char separator) {
    std::string joined;
    for (std::size_t i = from; i < to; ++i) {
        if (i > from)
            joined += separator;
        joined += parts[i];
    }
    return joined;
}

std::string appended(const std::string& folder, const std::string& component) {
    return folder.ends_with('/') ? folder + component : folder + "/" + component;
}

std::string lastComponent(const std::string& path) {
    const auto slash = path.rfind('/');
    const std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
    return last.empty() ? path : last;
}

std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> result;
    std::size_t start = 0;
    while (start <= text.size()) {
        const auto feed = text.find('\n', start);
        const auto end = feed == std::string_view::npos ? text.size() : feed;
        if (end > start)
            result.push_back(text.substr(start, end - start));
        if (feed == std::string_view::npos)
            break;
        start = feed + 1;
    }
    return result;
}

std::string spacedNewlines(std::string_view line) {
    std::string out;
    out.reserve(line.size());
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == 'n') {
            out += ' ';
            ++i;
        } else {
            out += line[i];
        }
    }
    return out;
}

CodeTally tally(const CursorTracking::Today& figures) {
    CodeTally code;
    code.added = figures.lines();
    code.created = figures.created;
    code.edited = figures.files;
    return code;
}

} // namespace

CursorReader::CursorReader() : CursorReader(Options()) {}
CursorReader::CursorReader(Options options)
    : m_options(std::move(options)), m_root((std::filesystem::path(m_options.home) / ".cursor/projects").string()) {}
CursorReader::~CursorReader() = default;

CursorTracking& CursorReader::tracking() const {
    return m_options.tracking ? *m_options.tracking : CursorTracking::shared();
}

std::string CursorReader::path(const std::string& name) {
    if (auto known = m_names.find(name); known != m_names.end())
        return known->second;
    std::vector<std::string> parts;
    for (std::size_t start = 0; start <= name.size();) {
        const auto dash = name.find('-', start);
        const auto end = dash == std::string::npos ? name.size() : dash;
        if (end > start)
            parts.push_back(name.substr(start, end - start));
        if (dash == std::string::npos)
            break;
        start = dash + 1;
    }
    std::string current = "/";
    std::size_t placed = 0;
    while (placed < parts.size()) {
        std::optional<std::string> hit;
        for (std::size_t end = parts.size(); end > placed && !hit; --end)
            for (char separator : {'-', ' ', '.', '_'}) {
                const std::string candidate = appended(current, join(parts, placed, end, separator));
                if (exists(candidate)) {
                    hit = candidate;
                    placed = end;
                    break;
                }
            }
        if (!hit) {
            current = appended(current, join(parts, placed, parts.size(), '-'));
            break;
        }
        current = *hit;
    }
    m_names[name] = current;
    return current;
}

AgentReader::ScanResult CursorReader::scan(AgentDate now, bool initial) {
    AgentStatus status(AgentKind::cursor);
    std::vector<AgentFinish> finishes;
    if (!exists((std::filesystem::path(m_options.home) / ".cursor").string()))
        return {status, finishes};
    status.installed = true;

    // Listing the processes costs more than an idle scan otherwise does; ask once, when needed.
    std::optional<bool> runningCache;
    const std::function<bool()> running = [&] {
        if (!runningCache)
            runningCache = m_options.running();
        return *runningCache;
    };

    std::error_code error;
    for (std::filesystem::directory_iterator it(m_root, error), end; !error && it != end; it.increment(error)) {
        // A linked project folder, or transcripts folder, may lead anywhere on the disk: only
        // real folders below the agent's own are read.
        const auto transcripts = it->path() / "agent-transcripts";
        if (!isRealFolder(it->path()) || !isRealFolder(transcripts))
            continue;
        const std::string folderName = it->path().filename().string();
        for (const auto& file : recentFiles(transcripts, 1, "jsonl", kCursorWindow, now))
            read(file.string(), folderName, initial, finishes);
    }

    for (auto& [file, transcript] : m_transcripts) {
        if (!transcript.working)
            continue;
        const double quiet = secondsBetween(now, transcript.last);
        if (!running() || quiet > (transcript.awaiting ? kAwaitingQuiet : kWorkingQuiet)) {
            transcript.working = false;
            transcript.awaiting = false;
            transcript.runStart.reset();
        }
    }

    fill(status, now, running);
    return {status, finishes};
}

void CursorReader::read(const std::string& file, const std::string& folderName, bool initial,
                        std::vector<AgentFinish>& finishes) {
    auto& tail = m_tails[file];
    if (!tail)
        tail = std::make_unique<LogTail>(file);
    if (!tail->changed())
        return;
    const auto text = tail->tail();
    if (!text)
        return;
    Transcript& transcript = m_transcripts[file];
    if (!transcript.path) {
        transcript.path = path(folderName);
        transcript.project = lastComponent(*transcript.path);
    }
    const AgentDate modified = tail->modified();
    const auto all = lines(*text);
    const std::string_view last = all.empty() ? std::string_view() : all.back();

    for (auto line = all.rbegin(); line != all.rend(); ++line)
        if (line->find(kUserRole) != std::string_view::npos && line->find(kUserQuery) != std::string_view::npos) {
            transcript.prompt = AgentText::snippet(spacedNewlines(*line));
            break;
        }

    if (last.find(kTurnEnded) != std::string_view::npos) {
        if (transcript.working && !initial && transcript.runStart) {
            AgentFinish finish;
            finish.kind = AgentKind::cursor;
            finish.project = transcript.project;
            finish.duration = secondsBetween(modified, *transcript.runStart);
            finish.task = transcript.prompt;
            finishes.push_back(std::move(finish));
        }
        transcript.working = false;
        transcript.awaiting = false;
        transcript.runStart.reset();
    } else {
        transcript.working = true;
        if (last.find(kUserRole) != std::string_view::npos) {
            transcript.awaiting = true;
            transcript.runStart = modified;
        } else {
            transcript.awaiting = false;
            if (!transcript.runStart)
                transcript.runStart = modified;
        }
    }
    transcript.last = modified;
}

void CursorReader::fill(AgentStatus& status, AgentDate now, const std::function<bool()>& running) {
    const Transcript* main = nullptr;
    const Transcript* latest = nullptr;
    const std::int64_t today = AgentTime::day(now);
    for (const auto& [file, transcript] : m_transcripts) {
        if (transcript.working) {
            ++status.runs;
            if (!main || transcript.last > main->last)
                main = &transcript;
        }
        if (!latest || transcript.last > latest->last)
            latest = &transcript;
        if (AgentTime::day(transcript.last) == today)
            ++status.sessionsToday;
    }
    status.working = status.runs > 0;
    if (!main)
        main = latest;
    if (main) {
        if (status.working) {
            status.since = main->runStart;
            status.task = main->prompt;
        }
        status.project = main->project;
        status.projectPath = main->path;
        status.lastActive = latest->last;
    }
    status.surface = AgentSurface::cursor;

    const CursorTracking::Today figures = tracking().today(now);
    status.model = figures.model;
    std::vector<AgentChat> chats;
    for (const auto& [file, transcript] : m_transcripts) {
        if (!transcript.working && !(secondsBetween(now, transcript.last) < kRecentChat && running()))
            continue;
        AgentChat chat(file);
        chat.title = transcript.prompt ? AgentText::snippet(*transcript.prompt, 48) : std::nullopt;
        chat.project = transcript.project;
        chat.projectPath = transcript.path;
        chat.surface = AgentSurface::cursor;
        chat.model = figures.model;
        chat.working = transcript.working;
        if (transcript.working) {
            chat.since = transcript.runStart;
            chat.task = transcript.prompt;
        }
        chat.last = transcript.last;
        chats.push_back(std::move(chat));
    }
    status.chats = AgentChat::ordered(std::move(chats));

    status.code = tally(figures);
    if (!status.code.isEmpty() || figures.model) {
        SurfaceUsage usage;
        usage.code = status.code;
        usage.model = figures.model;
        usage.last = figures.modelAt ? *figures.modelAt : status.lastActive.value_or(kDistantPast);
        status.surfaces[AgentSurface::cursor] = std::move(usage);
    }
    status.codeWeek = tally(tracking().week(now));
    if (!status.codeWeek.isEmpty()) {
        SurfaceUsage usage;
        usage.code = status.codeWeek;
        usage.model = figures.model;
        usage.last = figures.modelAt.value_or(kDistantPast);
        status.surfacesWeek[AgentSurface::cursor] = std::move(usage);
    }
}

} // namespace pelmora
