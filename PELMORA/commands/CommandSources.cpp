// SPDX-License-Identifier: MIT
#include "commands/CommandSources.h"

#include "host/DesktopEntries.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdlib>
#include <queue>
#include <set>
#include <thread>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelmora {

namespace fs = std::filesystem;

CommandWorker commandThreads() {
    return [](std::function<void()> work) { std::thread(std::move(work)).detach(); };
}

void CommandPoster::post(RunLoop::Callback work) {
    std::lock_guard guard(m_lock);
    if (m_loop)
        m_loop->post(std::move(work));
}

void CommandPoster::close() {
    std::lock_guard guard(m_lock);
    m_loop = nullptr;
}

// --- applications

AppIndex::AppIndex(RunLoop& loop, Scan scan, CommandWorker worker)
    : m_loop(loop), m_scan(std::move(scan)), m_worker(std::move(worker)), m_poster(std::make_shared<CommandPoster>(loop)) {}

AppIndex::~AppIndex() {
    m_poster->close();
    m_readable.reset();
    if (m_inotify >= 0)
        ::close(m_inotify);
}

namespace {

std::vector<std::string> appSplit(const std::string& text, char separator) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= text.size()) {
        const auto at = text.find(separator, start);
        std::string item = text.substr(start, at == std::string::npos ? std::string::npos : at - start);
        if (!item.empty())
            out.push_back(std::move(item));
        if (at == std::string::npos)
            break;
        start = at + 1;
    }
    return out;
}

bool appExecutable(const fs::path& file) {
    struct stat info {};
    return ::stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(file.c_str(), X_OK) == 0;
}

// Whether the program an entry names is installed: a path as it is, a bare name along $PATH.
bool appInstalled(const std::string& program, const std::string& path) {
    if (program.find('/') != std::string::npos)
        return program.starts_with('/') && appExecutable(program);
    for (const std::string& dir : appSplit(path, ':'))
        if (dir.starts_with('/') && appExecutable(fs::path(dir) / program))
            return true;
    return false;
}

bool appShownIn(const DesktopEntries::Keys& keys, const std::vector<std::string>& desktops) {
    const auto any = [&desktops](const std::vector<std::string>& names) {
        return std::any_of(names.begin(), names.end(), [&desktops](const std::string& name) {
            return std::find(desktops.begin(), desktops.end(), name) != desktops.end();
        });
    };
    if (!keys.onlyShowIn.empty() && !any(keys.onlyShowIn))
        return false;
    return !any(keys.notShowIn);
}

constexpr std::uint32_t kAppWatchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE | IN_ATTRIB |
                                         IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// A parent waits only for the folder on the way to be made or moved in.
constexpr std::uint32_t kAppParentMask = IN_CREATE | IN_MOVED_TO | IN_ONLYDIR;

} // namespace

AppIndex::Session AppIndex::Session::fromEnvironment() {
    Session session;
    if (const char* desktops = std::getenv("XDG_CURRENT_DESKTOP"))
        session.desktops = appSplit(desktops, ':');
    const char* path = std::getenv("PATH");
    session.path = path ? path : "/usr/local/bin:/usr/bin:/bin";
    return session;
}

std::vector<fs::path> AppIndex::folders(const std::vector<fs::path>& dataDirs) {
    std::vector<fs::path> out;
    for (const fs::path& dir : dataDirs)
        out.push_back(dir / "applications");
    return out;
}

std::vector<AppRecord> AppIndex::scanDesktop(const std::vector<fs::path>& dataDirs, const std::string& language,
                                             const Session& session) {
    DesktopEntries entries(dataDirs, language);
    std::vector<AppRecord> apps;
    std::set<std::string> seen;
    for (DesktopEntries::Entry& entry : entries.applications()) {
        if (!seen.insert(entry.path.string()).second)
            continue;
        const std::optional<DesktopEntries::Keys> keys = DesktopEntries::read(entry.path, language);
        if (!keys || !appShownIn(*keys, session.desktops))
            continue;
        // TryExec says which program must be there; without it, the one Exec runs.
        const std::string& program = keys->tryExec.empty() ? keys->execProgram : keys->tryExec;
        if (program.empty() || !appInstalled(program, session.path))
            continue;
        AppRecord record;
        record.fileName = entry.path.stem().string();
        record.name = entry.name.empty() ? record.fileName : entry.name;
        record.path = entry.path.string();
        record.bundleID = entry.id;
        record.programs = std::move(entry.programs);
        record.genericName = keys->localGenericName.empty() ? keys->genericName : keys->localGenericName;
        record.keywords = keys->keywords;
        apps.push_back(std::move(record));
    }
    return apps;
}

void AppIndex::refresh() {
    if (m_scanning || m_loop.now() - m_scannedAt <= kMaxAge)
        return;
    startScan();
}

void AppIndex::rescan() {
    if (m_scanning) {
        m_again = true;
        return;
    }
    startScan();
}

void AppIndex::startScan() {
    m_scanning = true;
    m_again = false;
    // Once the index is gone its poster is closed, and `this` is never touched.
    m_worker([this, scan = m_scan, poster = m_poster, life = std::weak_ptr<bool>(m_life)] {
        std::vector<AppRecord> apps = scan ? scan() : std::vector<AppRecord>{};
        poster->post([this, life, apps = std::move(apps)]() mutable {
            if (life.expired())
                return;
            m_apps = std::move(apps);
            m_scannedAt = m_loop.now();
            m_scanning = false;
            if (onScanned)
                onScanned();
            // A change seen while this scan ran may not be in its list.
            if (m_again)
                startScan();
        });
    });
}

void AppIndex::watch(std::vector<fs::path> folders, WatchDescriptor descriptor) {
    m_readable.reset();
    if (m_inotify >= 0)
        ::close(m_inotify);
    m_watched = std::move(folders);
    m_awaited.clear();
    m_inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_inotify < 0)
        return;
    addWatches();
    if (descriptor) {
        std::weak_ptr<bool> life = m_life;
        m_readable = descriptor(m_inotify, [this, life] {
            if (!life.expired())
                pumpWatch();
        });
    }
}

void AppIndex::addWatches() {
    // Adding a path watched already keeps its watch, so this runs again after every change and
    // so takes in folders made since.
    for (const fs::path& folder : m_watched) {
        std::error_code error;
        if (fs::is_directory(folder, error)) {
            ::inotify_add_watch(m_inotify, folder.c_str(), kAppWatchMask);
            for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
                if (it->is_directory(error) && !it->is_symlink(error))
                    ::inotify_add_watch(m_inotify, it->path().c_str(), kAppWatchMask);
            continue;
        }
        fs::path child = folder;
        for (fs::path parent = folder.parent_path(); !parent.empty(); child = parent, parent = parent.parent_path()) {
            if (fs::is_directory(parent, error)) {
                const int wd = ::inotify_add_watch(m_inotify, parent.c_str(), kAppParentMask);
                if (wd >= 0)
                    m_awaited[wd].insert(child.filename().string());
                break;
            }
            if (parent == parent.root_path())
                break;
        }
    }
}

void AppIndex::pumpWatch() {
    if (m_inotify < 0)
        return;
    alignas(inotify_event) char buffer[8192];
    bool any = false;
    for (;;) {
        const ssize_t got = ::read(m_inotify, buffer, sizeof buffer);
        if (got <= 0)
            break;
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            const auto awaited = m_awaited.find(event->wd);
            // In a parent, only the folder on the way counts: other files come and go there.
            if (awaited == m_awaited.end() || (event->len && awaited->second.contains(event->name)))
                any = true;
        }
    }
    if (!any)
        return;
    addWatches();
    std::weak_ptr<bool> life = m_life;
    m_settle = Timer(m_loop, m_loop.after(kSettle, [this, life] {
                         if (!life.expired())
                             rescan();
                     }));
}

// --- menus

namespace MenuIndex {

namespace {

std::vector<AXElement> menuChildren(AccessibilityHost& host, const AXElement& element) {
    std::vector<AXElement> out;
    const auto value = host.value(element, "AXChildren");
    if (!value)
        return out;
    if (const auto* list = value->get<AXValue::Array>())
        for (const AXValue& item : *list)
            if (const auto* child = item.get<AXElement>(); child && *child)
                out.push_back(*child);
    return out;
}

std::optional<std::string> menuString(AccessibilityHost& host, const AXElement& element, std::string_view attribute) {
    const auto value = host.value(element, attribute);
    if (!value)
        return std::nullopt;
    if (const auto* text = value->get<std::string>())
        return *text;
    return std::nullopt;
}

void menuWalk(AccessibilityHost& host, const AXElement& menu, int depth, const std::vector<std::string>& path,
              std::vector<MenuRecord>& out) {
    if (depth > kMaxDepth || out.size() >= kCap)
        return;
    for (const AXElement& child : menuChildren(host, menu)) {
        const auto title = menuString(host, child, "AXTitle");
        if (!title || title->empty())
            continue;
        std::vector<std::string> itemPath = path;
        itemPath.push_back(*title);
        const std::vector<AXElement> submenu = menuChildren(host, child);
        if (!submenu.empty()) {
            menuWalk(host, submenu.front(), depth + 1, itemPath, out);
            continue;
        }
        MenuRecord record;
        record.path = std::move(itemPath);
        if (const auto key = menuString(host, child, "AXMenuItemCmdChar"); key && !key->empty()) {
            std::optional<double> modifiers;
            if (const auto value = host.value(child, "AXMenuItemCmdModifiers"))
                if (const auto* number = value->get<double>())
                    modifiers = *number;
            record.shortcut = shortcut(*key, modifiers);
        }
        if (const auto value = host.value(child, "AXEnabled"))
            if (const auto* number = value->get<double>())
                record.enabled = *number != 0;
        record.element = child;
        out.push_back(std::move(record));
    }
}

} // namespace

std::string shortcut(const std::string& key, std::optional<double> modifiers) {
    std::string upper;
    icu::UnicodeString::fromUTF8(key).toUpper().toUTF8String(upper);
    if (!modifiers)
        return "Ctrl+" + upper;
    // The key caps in this desktop's order: Ctrl (the command key), Super, Alt, Shift, the key.
    const auto bits = static_cast<long long>(*modifiers);
    std::string out;
    if (!(bits & 8))
        out += "Ctrl+";
    if (bits & 4)
        out += "Super+";
    if (bits & 2)
        out += "Alt+";
    if (bits & 1)
        out += "Shift+";
    return out + upper;
}

std::vector<MenuRecord> collect(AccessibilityHost& host, std::int32_t pid, std::size_t firstMenu) {
    std::vector<MenuRecord> out;
    const AXElement app = host.application(pid);
    if (!app)
        return out;
    const auto bar = host.value(app, "AXMenuBar");
    const AXElement* barElement = bar ? bar->get<AXElement>() : nullptr;
    if (!barElement || !*barElement)
        return out;
    const std::vector<AXElement> items = menuChildren(host, *barElement);
    for (std::size_t i = firstMenu; i < items.size(); ++i) {
        const std::vector<std::string> path{menuString(host, items[i], "AXTitle").value_or("")};
        for (const AXElement& menu : menuChildren(host, items[i]))
            menuWalk(host, menu, 0, path, out);
    }
    return out;
}

} // namespace MenuIndex

// --- files

FileSearch::FileSearch(RunLoop& loop, fs::path home, CommandWorker worker, Limits limits)
    : m_home(std::move(home)), m_worker(std::move(worker)), m_limits(limits), m_poster(std::make_shared<CommandPoster>(loop)) {}

FileSearch::FileSearch(RunLoop& loop, fs::path home, CommandWorker worker)
    : FileSearch(loop, std::move(home), std::move(worker), Limits{}) {}

FileSearch::~FileSearch() {
    stop();
    m_poster->close();
}

std::string FileSearch::folded(const std::string& text) {
    // Most names are plain ASCII: lower case is all there is to do.
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        std::string out = text;
        for (char& c : out)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        return out;
    }
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    icu::UnicodeString source = icu::UnicodeString::fromUTF8(text);
    source.foldCase();
    icu::UnicodeString decomposed = U_SUCCESS(status) ? nfd->normalize(source, status) : source;
    if (U_FAILURE(status))
        decomposed = source;
    icu::UnicodeString bare;
    for (int32_t i = 0; i < decomposed.length();) {
        const UChar32 c = decomposed.char32At(i);
        if (u_charType(c) != U_NON_SPACING_MARK)
            bare.append(c);
        i += U16_LENGTH(c);
    }
    std::string out;
    bare.toUTF8String(out);
    return out;
}

std::vector<fs::path> FileSearch::walk(const fs::path& home, const std::string& query, const Limits& limits,
                                       const std::atomic<bool>& cancelled) {
    const std::string needle = folded(query);
    using Found = std::pair<fs::file_time_type, fs::path>;
    // The newest kept: the oldest of them on top, replaced by anything newer.
    const auto newerFirst = [](const Found& a, const Found& b) { return a.first > b.first; };
    std::priority_queue<Found, std::vector<Found>, decltype(newerFirst)> kept(newerFirst);
    const auto started = std::chrono::steady_clock::now();
    std::size_t looked = 0;
    std::vector<fs::path> folders{home};
    bool over = false;
    while (!folders.empty() && !over) {
        const fs::path folder = std::move(folders.back());
        folders.pop_back();
        std::error_code error;
        fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
        for (fs::directory_iterator end; !error && it != end; it.increment(error)) {
            if (cancelled.load(std::memory_order_relaxed) || ++looked > limits.maxEntries ||
                ((looked & 255) == 0 && std::chrono::steady_clock::now() - started > limits.timeCap)) {
                over = true;
                break;
            }
            const std::string name = it->path().filename().string();
            if (name.starts_with('.'))
                continue;
            std::error_code statError;
            // Links are not followed: no loops, and nothing outside the home folder. The entry's
            // type comes with the listing, so most entries cost no call of their own.
            const bool link = it->is_symlink(statError);
            if (statError)
                continue;
            if (!link && it->is_directory(statError) && name != "Library")
                folders.push_back(it->path());
            if (folded(name).find(needle) == std::string::npos)
                continue;
            const fs::file_time_type stamp = it->last_write_time(statError);
            if (statError)
                continue;
            if (kept.size() < limits.maxResults) {
                kept.emplace(stamp, it->path());
            } else if (stamp > kept.top().first) {
                kept.pop();
                kept.emplace(stamp, it->path());
            }
        }
    }
    std::vector<Found> found;
    while (!kept.empty()) {
        found.push_back(kept.top());
        kept.pop();
    }
    std::reverse(found.begin(), found.end());
    std::vector<fs::path> out;
    for (Found& item : found)
        out.push_back(std::move(item.second));
    return out;
}

void FileSearch::search(const std::string& query) {
    stop();
    std::string trimmed = query;
    const auto blank = [](unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!trimmed.empty() && blank(static_cast<unsigned char>(trimmed.back())))
        trimmed.pop_back();
    std::size_t start = 0;
    while (start < trimmed.size() && blank(static_cast<unsigned char>(trimmed[start])))
        ++start;
    trimmed.erase(0, start);
    if (icu::UnicodeString::fromUTF8(trimmed).countChar32() < 2) {
        if (onResults)
            onResults({});
        return;
    }
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    m_cancel = cancel;
    // A stopped walk's results are dropped; once the search is gone its poster is closed.
    m_worker([this, cancel, home = m_home, limits = m_limits, trimmed, poster = m_poster,
              life = std::weak_ptr<bool>(m_life)] {
        std::vector<fs::path> found = walk(home, trimmed, limits, *cancel);
        poster->post([this, life, cancel, found = std::move(found)]() mutable {
            if (life.expired() || cancel->load())
                return;
            if (onResults)
                onResults(std::move(found));
        });
    });
}

void FileSearch::stop() {
    if (m_cancel)
        m_cancel->store(true);
    m_cancel.reset();
}

} // namespace pelmora
