// SPDX-License-Identifier: MIT
#include "agents/AgentLauncher.h"

#include "agents/AgentMonitor.h"
#include "agents/AgentPhrases.h"
#include "agents/AgentReader.h"
#include "agents/LogTail.h"

#include "platform/Shell.h"
#include "spine/TextTrim.h"

#include <Base/Files.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace pelmora {

namespace {

bool isExecutable(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
}

// The last component of a folder, also when it is written with a trailing "/".
std::string folderName(const std::filesystem::path& folder) {
    std::string name = folder.filename().string();
    if (name.empty())
        name = folder.parent_path().filename().string();
    return name;
}

// A window title never carries control characters into the terminal.
std::string withoutControls(std::string_view text) {
    std::string out;
    for (unsigned char c : text)
        if (c >= 0x20 && c != 0x7F)
            out += char(c);
    return out;
}

bool matchesSession(const std::string& session) {
    if (session.size() < 8 || session.size() > 64)
        return false;
    return std::all_of(session.begin(), session.end(),
                       [](unsigned char c) { return std::isxdigit(c) || c == '-'; });
}

} // namespace

const std::vector<std::pair<AgentKind, std::vector<std::string>>>& AgentLauncher::tools() {
    static const std::vector<std::pair<AgentKind, std::vector<std::string>>> table = {
        {AgentKind::claude, {"claude"}},
        {AgentKind::codex, {"codex"}},
        {AgentKind::cursor, {"cursor-agent", "agent"}},
        {AgentKind::opencode, {"opencode"}},
        {AgentKind::copilot, {"copilot"}},
    };
    return table;
}

std::vector<std::filesystem::path> AgentLauncher::fallbackFolders(const std::string& home) {
    const std::filesystem::path h(home);
    return {h / ".local/bin",  h / ".claude/local", "/usr/local/bin", h / ".npm-global/bin", h / ".bun/bin",
            h / ".volta/bin",  h / ".opencode/bin", h / ".cargo/bin", "/home/linuxbrew/.linuxbrew/bin", "/usr/bin"};
}

AgentLauncher::Options AgentLauncher::defaultOptions(const std::filesystem::path& applicationSupport) {
    Options options;
    options.home = agentHome();
    options.scripts = applicationSupport / "Agent Runs";
    for (const char* zsh : {"/bin/zsh", "/usr/bin/zsh", "/usr/local/bin/zsh"})
        if (isExecutable(zsh)) {
            options.shell = zsh;
            break;
        }
    if (options.shell.empty())
        if (const char* shell = std::getenv("SHELL"); shell && *shell == '/' && isExecutable(shell))
            options.shell = shell;
    if (options.shell.empty())
        options.shell = "/bin/sh";
    return options;
}

AgentLauncher::AgentLauncher(RunLoop& loop, DefaultsStore* defaults, LaunchHost* desktop, Options options)
    : m_loop(loop), m_defaults(defaults), m_desktop(desktop), m_options(std::move(options)),
      m_worker(std::make_unique<ostrel::SerialExecutor>("agent-launch")) {
    if (m_options.fallbacks.empty())
        m_options.fallbacks = fallbackFolders(m_options.home);
    if (m_options.shell.empty())
        m_options.shell = "/bin/sh";
}

AgentLauncher::~AgentLauncher() {
    m_alive.reset();
    m_worker.reset();
}

int AgentLauncher::observe(std::function<void()> observer) {
    const int id = m_nextObserver++;
    m_observers.emplace(id, std::move(observer));
    return id;
}

void AgentLauncher::unobserve(int id) { m_observers.erase(id); }

void AgentLauncher::changed() {
    std::vector<std::function<void()>> observers;
    for (const auto& [id, observer] : m_observers)
        observers.push_back(observer);
    for (const auto& observer : observers)
        observer();
}

void AgentLauncher::setDraft(std::string draft) {
    if (draft == m_draft)
        return;
    m_draft = std::move(draft);
    changed();
}

void AgentLauncher::select(std::optional<AgentKind> kind) {
    if (kind == m_selected)
        return;
    m_selected = kind;
    changed();
}

std::optional<AgentLauncher::Target> AgentLauncher::target() const {
    if (m_selected)
        for (const Target& target : m_targets)
            if (target.kind == *m_selected)
                return target;
    if (m_targets.empty())
        return std::nullopt;
    return m_targets.front();
}

bool AgentLauncher::canSend() const { return target() && m_project && !trimWhite(m_draft).empty(); }

bool AgentLauncher::projectExists() const { return m_project && isProject(m_project->string()); }

// --- finding agents and projects

void AgentLauncher::refresh(bool force) {
    if (m_resolving)
        return;
    const base::WallTime now = m_loop.now();
    if (!force && m_resolvedAt && std::chrono::duration<double>(now - *m_resolvedAt).count() <= kRefreshAge)
        return;
    m_resolving = true;
    std::map<AgentKind, std::filesystem::path> apps;
    if (m_desktop) {
        if (auto codex = m_desktop->application(kCodexApp))
            apps[AgentKind::codex] = *codex;
        if (auto cursor = m_desktop->application(kCursorApp))
            apps[AgentKind::cursor] = *cursor;
    }
    changed();
    std::weak_ptr<int> alive = m_alive;
    m_worker->post([this, alive, apps] {
        auto found = resolve(apps);
        m_loop.post([this, alive, found = std::move(found)]() mutable {
            if (alive.expired())
                return;
            m_targets = std::move(found);
            m_resolving = false;
            m_resolvedAt = m_loop.now();
            if (m_selected && std::none_of(m_targets.begin(), m_targets.end(),
                                           [&](const Target& t) { return t.kind == *m_selected; }))
                m_selected = m_targets.empty() ? std::nullopt : std::optional<AgentKind>(m_targets.front().kind);
            changed();
        });
    });
}

std::map<std::string, std::string> AgentLauncher::shellPaths(const std::vector<std::string>& names) const {
    const bool zsh = std::filesystem::path(m_options.shell).filename() == "zsh";
    std::string line;
    for (const std::string& name : names) {
        if (!line.empty())
            line += "; ";
        // The names are the program's own constants, never outside text.
        if (zsh)
            line += "p=$(whence -p " + name + ") && print -r -- \"" + name + "=$p\"";
        else
            line += "p=$(command -v " + name + ") && printf '%s\\n' \"" + name + "=$p\"";
    }
    std::map<std::string, std::string> paths;
    const auto ran = Shell::run(m_options.shell, {"-lic", line}, m_options.shellTimeout);
    if (!ran)
        return paths;
    std::string text = ran->text;
    for (std::string_view wide : {"\u0085", "\u2028", "\u2029"})
        for (std::size_t at = text.find(wide); at != std::string::npos; at = text.find(wide, at))
            text.replace(at, wide.size(), "\n");
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find_first_of("\n\r\v\f", start);
        if (end == std::string::npos)
            end = text.size();
        const std::string_view entry(text.data() + start, end - start);
        start = end + 1;
        const std::size_t equals = entry.find('=');
        if (equals == std::string_view::npos)
            continue;
        const std::string name(entry.substr(0, equals));
        const std::string_view path = entry.substr(equals + 1);
        if (path.empty() || path.front() != '/' || std::find(names.begin(), names.end(), name) == names.end())
            continue;
        paths[name] = std::string(path);
    }
    return paths;
}

std::vector<AgentLauncher::Target> AgentLauncher::resolve(const std::map<AgentKind, std::filesystem::path>& apps) const {
    std::vector<std::string> names;
    for (const auto& [kind, commands] : tools())
        names.insert(names.end(), commands.begin(), commands.end());
    const auto shell = shellPaths(names);

    const auto probe = [&](const std::filesystem::path& tool, const std::string& option) {
        const auto help = Shell::run(tool.string(), {"--help"}, m_options.probeTimeout);
        if (help && help->text.find(option) != std::string::npos)
            return Target::Style{Target::Style::Kind::flag, option};
        return Target::Style{Target::Style::Kind::clipboard, {}};
    };

    std::vector<Target> targets;
    for (const auto& [kind, commands] : tools()) {
        std::optional<std::filesystem::path> tool;
        for (const std::string& name : commands) {
            if (auto known = shell.find(name); known != shell.end() && isExecutable(known->second)) {
                tool = known->second;
                break;
            }
            for (const auto& folder : m_options.fallbacks)
                if (isExecutable(folder / name)) {
                    tool = folder / name;
                    break;
                }
            if (tool)
                break;
        }
        if (tool) {
            Target target{kind, *tool, {}};
            if (kind == AgentKind::opencode)
                target.style = probe(*tool, "--prompt");
            else if (kind == AgentKind::copilot)
                target.style = probe(*tool, "--interactive");
            targets.push_back(std::move(target));
            continue;
        }
        const auto app = apps.find(kind);
        if (app == apps.end())
            continue;
        if (kind == AgentKind::codex) {
            // The tool inside the desktop application.
            const std::filesystem::path inside = app->second / "resources" / "codex";
            if (isExecutable(inside))
                targets.push_back({kind, inside, {}});
        } else if (kind == AgentKind::cursor) {
            targets.push_back({kind, app->second, {Target::Style::Kind::app, {}}});
        }
    }
    return targets;
}

std::vector<std::string> AgentLauncher::storedProjects() const {
    if (!m_defaults)
        return {};
    return m_defaults->texts(kProjectsKey).value_or(std::vector<std::string>{});
}

void AgentLauncher::collectProjects(const AgentMonitor* monitor) {
    std::vector<std::string> candidates = storedProjects();
    if (monitor)
        for (const AgentStatus& status : monitor->agents())
            if (status.projectPath)
                candidates.push_back(*status.projectPath);
    const auto history = claudeHistoryProjects();
    candidates.insert(candidates.end(), history.begin(), history.end());
    std::vector<std::string> kept;
    for (const std::string& candidate : candidates) {
        if (kept.size() == kProjects)
            break;
        if (std::find(kept.begin(), kept.end(), candidate) == kept.end() && isProject(candidate))
            kept.push_back(candidate);
    }
    std::vector<std::filesystem::path> projects(kept.begin(), kept.end());
    if (projects != m_projects) {
        m_projects = std::move(projects);
        changed();
    }
}

std::vector<std::string> AgentLauncher::claudeHistoryProjects() const {
    LogTail history((std::filesystem::path(m_options.home) / ".claude/history.jsonl").string());
    const auto text = history.tail(kHistoryBytes);
    if (!text)
        return {};
    // Matches "project" <space> : <space> "<2 to 400 characters without a quote>", left to right.
    std::vector<std::string> found;
    const std::string_view all(*text);
    const std::string_view key = "\"project\"";
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    std::size_t at = all.find(key);
    while (at != std::string_view::npos) {
        std::size_t i = at + key.size();
        while (i < all.size() && isSpace(all[i]))
            ++i;
        std::size_t next = at + 1;
        if (i < all.size() && all[i] == ':') {
            ++i;
            while (i < all.size() && isSpace(all[i]))
                ++i;
            if (i < all.size() && all[i] == '"') {
                const std::size_t close = all.find('"', i + 1);
                if (close != std::string_view::npos) {
                    const std::string_view value = all.substr(i + 1, close - i - 1);
                    std::size_t characters = 0;
                    for (unsigned char c : value)
                        characters += (c & 0xC0) != 0x80 ? 1 : 0;
                    if (characters >= 2 && characters <= 400) {
                        std::string path(value);
                        for (std::size_t s = path.find("\\/"); s != std::string::npos; s = path.find("\\/", s))
                            path.replace(s, 2, "/");
                        found.push_back(std::move(path));
                        next = close + 1;
                    }
                }
            }
        }
        at = all.find(key, next);
    }
    std::vector<std::string> projects;
    for (auto entry = found.rbegin(); entry != found.rend(); ++entry)
        if (std::find(projects.begin(), projects.end(), *entry) == projects.end())
            projects.push_back(*entry);
    return projects;
}

bool AgentLauncher::isProject(const std::string& path) const {
    if (path.empty() || path == "/" || std::filesystem::path(path) == std::filesystem::path(m_options.home))
        return false;
    std::error_code error;
    return std::filesystem::is_directory(path, error);
}

void AgentLauncher::remember(const std::filesystem::path& folder) {
    std::vector<std::string> stored = storedProjects();
    const std::string path = folder.string();
    std::erase(stored, path);
    stored.insert(stored.begin(), path);
    if (stored.size() > kStored)
        stored.resize(kStored);
    if (m_defaults)
        m_defaults->set(kProjectsKey, stored);
    collectProjects(nullptr);
}

// --- starting

std::string AgentLauncher::quoted(std::string_view value) {
    std::string out = "'";
    for (char c : value) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

std::vector<std::string> AgentLauncher::resuming(AgentKind kind, const std::optional<std::string>& session) {
    if (kind != AgentKind::claude || !session || !matchesSession(*session))
        return {};
    return {"--resume", *session, "--fork-session"};
}

std::string AgentLauncher::script(const Target& target, const std::optional<std::string>& prompt,
                                  const std::filesystem::path& folder, const std::optional<std::string>& resume) const {
    std::string command = quoted(target.executable.string());
    for (const std::string& argument : resuming(target.kind, resume))
        command += " " + quoted(argument);
    if (prompt) {
        if (target.style.kind == Target::Style::Kind::flag)
            command += " " + target.style.option;
        else if (prompt->starts_with("-"))
            command += " --";
        command += " " + quoted(*prompt);
    }
    const std::string title = withoutControls(std::string(agentTitle(target.kind)) + " \u00B7 " + folderName(folder));
    const std::vector<std::string> lines = {
        "#!" + m_options.shell + " -l",
        "# Started from the PELMORA island. Safe to delete.",
        "cd -- " + quoted(folder.string()) + " || exit 1",
        "printf '\\033]0;%s\\007' " + quoted(title),
        "clear",
        command,
        "exec " + m_options.shell + " -l",
    };
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i)
        text += (i ? "\n" : "") + lines[i];
    return text;
}

bool AgentLauncher::runInTerminal(const Target& target, const std::optional<std::string>& prompt,
                                  const std::filesystem::path& folder, const std::optional<std::string>& resume) {
    std::error_code error;
    std::filesystem::create_directories(m_options.scripts, error);
    if (error || !std::filesystem::is_directory(m_options.scripts, error))
        return false;
    prune(m_options.scripts, std::filesystem::file_time_type::clock::now());
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(m_loop.now().time_since_epoch()).count();
    const std::string name = std::string(rawValue(target.kind)) + "-" + std::to_string(millis) + ".command";
    const std::filesystem::path file = base::freeName(m_options.scripts, name);
    // Only the person may read what the task says, or run it.
    if (!base::writeFileAtomically(file, script(target, prompt, folder, resume), 0700))
        return false;
    return m_desktop && m_desktop->openInTerminal(file);
}

void AgentLauncher::prune(const std::filesystem::path& folder, std::filesystem::file_time_type now) {
    std::error_code error;
    std::filesystem::directory_iterator entries(folder, error);
    if (error)
        return;
    std::vector<std::filesystem::path> old;
    for (const auto& entry : entries) {
        if (entry.path().extension() != ".command")
            continue;
        std::error_code timeError;
        const auto written = std::filesystem::last_write_time(entry.path(), timeError);
        if (timeError || now - written > std::chrono::seconds(86'400))
            old.push_back(entry.path());
    }
    for (const auto& path : old)
        std::filesystem::remove(path, error);
}

std::optional<AgentLauncher::Outcome> AgentLauncher::start(const Target& target, const std::string& prompt,
                                                          const std::filesystem::path& folder,
                                                          const std::optional<std::string>& resume) {
    const std::string task = trimWhite(prompt);
    if (task.empty())
        return std::nullopt;
    if (m_defaults)
        m_defaults->set(kKindKey, std::string(rawValue(target.kind)));
    remember(folder);
    const std::string name = folderName(folder);
    using Kind = Target::Style::Kind;
    switch (target.style.kind) {
    case Kind::clipboard:
        if (m_desktop)
            m_desktop->setClipboard(task);
        if (runInTerminal(target, std::nullopt, folder, std::nullopt))
            return Outcome{Outcome::Kind::pasteReady, target.kind, name};
        return Outcome{Outcome::Kind::failed, target.kind, {}};
    case Kind::app:
        if (m_desktop) {
            m_desktop->setClipboard(task);
            m_desktop->open(target.executable, folder);
        }
        return Outcome{Outcome::Kind::pasteReady, target.kind, name};
    case Kind::argument:
    case Kind::flag:
        break;
    }
    if (runInTerminal(target, task, folder, resume))
        return Outcome{Outcome::Kind::started, target.kind, name};
    return Outcome{Outcome::Kind::failed, target.kind, {}};
}

void AgentLauncher::openStudio(const std::optional<std::string>& folder) {
    if (!m_desktop)
        return;
    const auto app = m_desktop->application(kStudioApp);
    if (!app)
        return;
    std::error_code error;
    if (folder && std::filesystem::exists(*folder, error))
        m_desktop->open(*app, std::filesystem::path(*folder));
    else
        m_desktop->open(*app, std::nullopt);
}

// --- the composer and the phone

std::optional<std::filesystem::path> AgentLauncher::preferredProject(const AgentMonitor* monitor) const {
    if (m_defaults)
        if (auto stored = m_defaults->text(kProjectKey); stored && isProject(*stored))
            return std::filesystem::path(*stored);
    if (m_project && isProject(m_project->string()))
        return m_project;
    if (m_selected && monitor)
        if (auto path = monitor->status(*m_selected).projectPath; path && isProject(*path))
            return std::filesystem::path(*path);
    if (!m_projects.empty() && isProject(m_projects.front().string()))
        return m_projects.front();
    return std::nullopt;
}

void AgentLauncher::begin(std::optional<AgentKind> kind, const AgentMonitor* monitor) {
    refresh(false);
    collectProjects(monitor);
    const auto has = [&](AgentKind k) {
        return std::any_of(m_targets.begin(), m_targets.end(), [&](const Target& t) { return t.kind == k; });
    };
    if (kind && has(*kind)) {
        m_selected = kind;
    } else if (!m_selected) {
        const auto stored = m_defaults ? m_defaults->text(kKindKey) : std::nullopt;
        const auto storedKind = stored ? agentKindFromRaw(*stored) : std::nullopt;
        if (storedKind && has(*storedKind))
            m_selected = storedKind;
        else if (!m_targets.empty())
            m_selected = m_targets.front().kind;
    }
    m_project = preferredProject(monitor);
    m_composing = true;
    changed();
}

void AgentLauncher::pick(const std::filesystem::path& folder) {
    m_project = folder;
    if (m_defaults)
        m_defaults->set(kProjectKey, folder.string());
    remember(folder);
    changed();
}

void AgentLauncher::chooseFolder(std::function<void()> done) {
    if (!m_desktop) {
        if (done)
            done();
        return;
    }
    std::optional<std::filesystem::path> start;
    if (m_project)
        start = m_project->parent_path();
    std::weak_ptr<int> alive = m_alive;
    m_desktop->chooseFolder(start, std::string(AgentPhrases::choose.text()), std::string(AgentPhrases::chooseMessage.text()),
                            [this, alive, done = std::move(done)](std::optional<std::filesystem::path> folder) {
                                if (folder && !alive.expired())
                                    pick(*folder);
                                if (done)
                                    done();
                            });
}

std::optional<AgentLauncher::Outcome> AgentLauncher::send() {
    const auto chosen = target();
    if (!chosen || !m_project)
        return std::nullopt;
    auto outcome = start(*chosen, m_draft, *m_project, std::nullopt);
    if (outcome && outcome->kind != Outcome::Kind::failed) {
        m_draft.clear();
        m_composing = false;
        changed();
    }
    return outcome;
}

void AgentLauncher::cancel() {
    if (!m_composing)
        return;
    m_composing = false;
    changed();
}

std::pair<std::vector<AgentKind>, std::vector<std::filesystem::path>> AgentLauncher::offer(const AgentMonitor* monitor) {
    refresh(false);
    collectProjects(monitor);
    std::vector<AgentKind> kinds;
    for (const Target& target : m_targets)
        kinds.push_back(target.kind);
    return {kinds, m_projects};
}

bool AgentLauncher::offers(const std::string& path) const {
    return std::any_of(m_projects.begin(), m_projects.end(),
                       [&](const std::filesystem::path& p) { return p.string() == path; }) &&
           isProject(path);
}

void AgentLauncher::drain() {
    auto done = m_worker->submit([] {});
    if (done.valid())
        done.wait();
}

} // namespace pelmora
