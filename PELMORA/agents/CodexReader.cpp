// SPDX-License-Identifier: MIT
#include "agents/CodexReader.h"

#include "agents/AgentLog.h"
#include "agents/AgentText.h"
#include "agents/AgentWeek.h"
#include "agents/EditorWorkspaces.h"

#include <unicode/unistr.h>

#include <algorithm>
#include <dirent.h>
#include <fstream>
#include <sys/stat.h>

namespace pelmora {

namespace {

constexpr double kCodexWindow = 604'800;
constexpr double kBusyAge = 600;
constexpr double kCodexChatAge = 1'800;
constexpr double kBlockedFor = 1'800;
constexpr double kBlockedAtMost = 21'600;

bool codexPathExists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

bool textContains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

std::string capitalized(const std::string& text) {
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
    unicode.toTitle(nullptr);
    std::string out;
    unicode.toUTF8String(out);
    return out;
}

// The launcher's scope of one cgroup line names the application it started.
bool scopeNames(std::string_view cgroup, std::string_view appID) {
    std::size_t start = 0;
    while (start < cgroup.size()) {
        std::size_t end = cgroup.find_first_of("/\n", start);
        if (end == std::string_view::npos)
            end = cgroup.size();
        std::string_view segment = cgroup.substr(start, end - start);
        start = end + 1;
        if (!segment.starts_with("app-"))
            continue;
        for (std::size_t at = segment.find(appID); at != std::string_view::npos; at = segment.find(appID, at + 1)) {
            const std::size_t after = at + appID.size();
            if (at == 0 || segment[at - 1] != '-')
                continue;
            if (after == segment.size() || segment[after] == '-' || segment[after] == '@' || segment[after] == '.')
                return true;
        }
    }
    return false;
}

} // namespace

CodexReader::CodexReader() : CodexReader(Options()) {}
CodexReader::CodexReader(Options options)
    : m_options(std::move(options)), m_root(m_options.home + "/.codex/sessions") {}
CodexReader::~CodexReader() = default;

bool CodexReader::defaultRunning() {
    return AgentProcesses::running({"codex"}) || appRunning("com.openai.codex");
}

bool CodexReader::appRunning(std::string_view appID, const std::string& procRoot) {
    DIR* dir = ::opendir(procRoot.c_str());
    if (!dir)
        return false;
    bool found = false;
    while (!found) {
        const dirent* entry = ::readdir(dir);
        if (!entry)
            break;
        const std::string_view name = entry->d_name;
        if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        std::ifstream in(procRoot + "/" + entry->d_name + "/cgroup");
        std::string line;
        while (!found && std::getline(in, line))
            found = scopeNames(line, appID);
    }
    ::closedir(dir);
    return found;
}

EditorWorkspaces& CodexReader::workspaces() const {
    return m_options.workspaces ? *m_options.workspaces : EditorWorkspaces::shared();
}

AgentSurface CodexReader::surface(const Session& session, EditorWorkspaces& workspaces) {
    std::string originator = session.originator.value_or("");
    std::transform(originator.begin(), originator.end(), originator.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    if (textContains(originator, "vscode"))
        return workspaces.surface(session.cwd, AgentSurface::vscode);
    if (textContains(originator, "desktop") || textContains(originator, "app"))
        return AgentSurface::desktop;
    return AgentSurface::terminal;
}

AgentReader::ScanResult CodexReader::scan(AgentDate now, bool initial) {
    AgentStatus status(AgentKind::codex);
    std::vector<AgentFinish> finishes;
    if (!codexPathExists(m_options.home + "/.codex"))
        return {status, finishes};
    status.installed = true;

    for (const auto& file : recentFiles(m_root, 3, "jsonl", kCodexWindow, now)) {
        const std::string path = file.string();
        auto& tail = m_tails[path];
        if (!tail)
            tail = std::make_unique<LogTail>(path);
        if (!tail->changed())
            continue;
        Session& session = m_sessions[path];
        // A log read again from its start replays runs already seen: like the first scan, it
        // reports none of them.
        bool replay = initial;
        if (const auto state = FileState::now(path)) {
            const auto known = m_followed.find(path);
            if (known != m_followed.end() &&
                (known->second.device != state->device || known->second.inode != state->inode ||
                 state->size < tail->offset() + tail->carried()))
                replay = true;
            m_followed[path] = {state->device, state->inode};
        }
        tail->forEachLine([&](std::string_view line) {
            if (auto finish = handle(line, session, path, now, replay))
                finishes.push_back(std::move(*finish));
        });
    }

    fillDaySums(status, now);

    std::optional<bool> runningCache;
    const auto running = [&] {
        if (!runningCache)
            runningCache = m_options.running();
        return *runningCache;
    };

    // Sub-agents work for a session that is shown already: they are never chats or runs.
    std::vector<std::pair<const std::string*, const Session*>> live;
    for (const auto& [path, session] : m_sessions)
        if (!session.sub)
            live.emplace_back(&path, &session);

    const Session* current = nullptr;
    for (const auto& [path, session] : live) {
        if (!session->openTurn || !(secondsBetween(now, session->last) < kBusyAge) || !running())
            continue;
        ++status.runs;
        if (!current || session->started.value_or(kDistantPast) > current->started.value_or(kDistantPast))
            current = session;
    }
    status.working = status.runs > 0;
    if (!current)
        for (const auto& [path, session] : live)
            if (!current || session->last > current->last)
                current = session;
    if (current) {
        if (current->openTurn) {
            status.since = current->started;
            status.task = current->prompt;
        }
        status.projectPath = current->cwd;
        status.project = AgentText::project(current->cwd, m_options.home);
        status.model = current->model;
        status.effort = current->effort;
        status.surface = surface(*current, workspaces());
    }

    readTitles();
    std::vector<AgentChat> chats;
    for (const auto& [path, session] : live)
        if (auto made = chat(*path, *session, now, running()))
            chats.push_back(std::move(*made));
    status.chats = AgentChat::ordered(std::move(chats));

    for (const auto& [path, session] : m_sessions)
        if (session.last != kDistantPast && (!status.lastActive || session.last > *status.lastActive))
            status.lastActive = session.last;

    fillLimits(status, now);
    return {status, finishes};
}

void CodexReader::fillDaySums(AgentStatus& status, AgentDate now) const {
    const std::int64_t today = AgentTime::day(now);
    if (auto found = m_tokens.find(today); found != m_tokens.end())
        status.tokensToday = found->second;
    if (auto found = m_cached.find(today); found != m_cached.end())
        status.cacheToday = found->second;
    if (status.tokensToday >= 1)
        if (auto found = m_cost.find(today); found != m_cost.end())
            status.costToday = found->second;
    if (auto found = m_code.find(today); found != m_code.end())
        status.code = found->second;
    if (auto found = m_surfaceDays.find(today); found != m_surfaceDays.end())
        status.surfaces = found->second;
    for (std::int64_t day : AgentWeek::days(now))
        if (auto found = m_tokens.find(day); found != m_tokens.end())
            status.tokensWeek = addCounts(status.tokensWeek, found->second);
    status.codeWeek = AgentWeek::code(m_code, now);
    status.surfacesWeek = AgentWeek::surfaces(m_surfaceDays, now);
    if (auto found = m_activeDays.find(today); found != m_activeDays.end())
        status.sessionsToday = static_cast<std::int64_t>(found->second.size());
}

void CodexReader::fillLimits(AgentStatus& status, AgentDate now) const {
    if (m_limits.plan)
        status.plan = capitalized(*m_limits.plan);
    std::vector<const Window*> hit;
    for (const Window& window : m_limits.windows) {
        AgentLimit limit{AgentLimit::Window::minutes(window.minutes), std::nullopt, std::nullopt, std::nullopt};
        // A report whose window has reset since says nothing about the new window.
        if (window.resets && *window.resets < now) {
            limit.used = 0;
        } else {
            limit.used = window.used / 100;
            limit.resets = window.resets;
        }
        status.limits.push_back(limit);
        if (window.resets.value_or(kDistantPast) > now && window.used >= 99.5)
            hit.push_back(&window);
    }
    if (!m_blocked || !(*m_blocked > now - std::chrono::seconds{static_cast<std::int64_t>(kBlockedAtMost)}))
        return;
    if (hit.empty() && !(secondsBetween(now, *m_blocked) < kBlockedFor))
        return;
    status.limitHit = true;
    for (const Window* window : hit)
        if (!status.limitUntil || *window->resets > *status.limitUntil)
            status.limitUntil = window->resets;
}

std::optional<AgentChat> CodexReader::chat(const std::string& path, const Session& session, AgentDate now,
                                           bool running) {
    const double age = secondsBetween(now, session.last);
    const bool working = session.openTurn && age < kBusyAge && running;
    if (!working && (!running || age >= kCodexChatAge))
        return std::nullopt;
    // Without an id or a folder the log itself is the chat: the same one on every scan.
    AgentChat chat(!session.id.empty() ? session.id : session.cwd ? *session.cwd : path);
    if (auto title = m_titles.find(session.id); title != m_titles.end())
        chat.title = title->second;
    else if (session.prompt)
        chat.title = AgentText::snippet(*session.prompt, 48);
    chat.project = AgentText::project(session.cwd, m_options.home);
    chat.projectPath = session.cwd;
    chat.surface = surface(session, workspaces());
    chat.model = session.model;
    chat.effort = session.effort;
    chat.working = working;
    if (working) {
        chat.since = session.started;
        chat.task = session.prompt;
    }
    chat.last = session.last;
    return chat;
}

void CodexReader::readTitles() {
    if (!m_titlesTail)
        m_titlesTail = std::make_unique<LogTail>(m_options.home + "/.codex/session_index.jsonl");
    if (!m_titlesTail->changed())
        return;
    std::map<std::string, std::string> titles;
    m_titlesTail->forEachLine([&](std::string_view line) {
        const auto object = AgentLog::object(line);
        if (!object)
            return;
        const std::string* id = AgentLog::text(*object, "id");
        const std::string* name = AgentLog::text(*object, "thread_name");
        if (id && name && !name->empty())
            titles[*id] = *name;
    });
    // An index that shrank or was replaced is read again whole: names it no longer holds go.
    if (m_titlesTail->restarted())
        m_titles.clear();
    for (auto& [id, name] : titles)
        m_titles[id] = std::move(name);
}

} // namespace pelmora
