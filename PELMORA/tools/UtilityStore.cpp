// SPDX-License-Identifier: MIT
#include "tools/UtilityStore.h"

#include "spine/TextTrim.h"

#include "host/DesktopEntries.h"
#include "platform/Shell.h"

#include <Base/ChildProcess.h>
#include <Base/Clock.h>
#include <Base/Crypto.h>
#include <Base/Files.h>
#include <Base/FolderSweep.h>
#include <Base/Utf8.h>
#include <OstrelEngine/JSON.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

namespace pelmora {

namespace fs = std::filesystem;

namespace {

constexpr const char* kFileName = "utilities.json";

bool isExecutableFile(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

// Whether a desktop entry's main group lists the category.
bool hasCategory(const fs::path& desktopFile, std::string_view category) {
    std::ifstream in(desktopFile);
    std::string line;
    bool main = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.starts_with("[")) {
            main = line == "[Desktop Entry]";
            continue;
        }
        if (!main || !line.starts_with("Categories"))
            continue;
        const auto eq = line.find('=');
        if (eq == std::string::npos || line.find_first_not_of(' ', 10) != eq)
            continue;
        std::string_view rest = std::string_view(line).substr(eq + 1);
        while (!rest.empty()) {
            const std::size_t semi = rest.find(';');
            std::string_view part = rest.substr(0, semi);
            while (!part.empty() && part.front() == ' ')
                part.remove_prefix(1);
            while (!part.empty() && part.back() == ' ')
                part.remove_suffix(1);
            if (part == category)
                return true;
            if (semi == std::string_view::npos)
                break;
            rest.remove_prefix(semi + 1);
        }
    }
    return false;
}

fs::path expandTilde(const std::string& path) {
    if (path == "~" || path.starts_with("~/")) {
        const char* home = std::getenv("HOME");
        return fs::path(home ? home : "") / path.substr(path.size() > 1 ? 2 : 1);
    }
    return fs::path(path);
}

// A UUID in its upper-case text form with hyphens.
bool isUUID(const std::string& text) {
    if (text.size() != 36)
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-')
                return false;
        } else if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    }
    return true;
}

std::string upper(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::optional<std::vector<UtilityItem>> decode(const std::string& text) {
    auto parsed = JSONValue::parse(text);
    if (!parsed)
        return std::nullopt;
    const JSONArray* array = parsed.value().asArray();
    if (!array)
        return std::nullopt;
    std::vector<UtilityItem> items;
    for (const JSONValue& value : *array) {
        const JSONValue* id = value.find("id");
        const JSONValue* name = value.find("name");
        const JSONValue* target = value.find("target");
        const JSONValue* isCommand = value.find("isCommand");
        if (!id || !name || !target || !isCommand || !id->asString() || !name->asString() || !target->asString() ||
            !isCommand->asBool() || !isUUID(*id->asString()))
            return std::nullopt;
        items.push_back({upper(*id->asString()), *name->asString(), *target->asString(), *isCommand->asBool()});
    }
    return items;
}

std::string encode(const std::vector<UtilityItem>& items) {
    JSONArray array;
    for (const UtilityItem& item : items)
        array.emplace_back(JSONObject{{"id", item.id}, {"name", item.name}, {"target", item.target},
                                      {"isCommand", item.isCommand}});
    return JSONValue(std::move(array)).text();
}

// Field codes of an Exec line that stand for files, links or the entry itself; nothing is
// handed to a program started from the panel, so they go.
std::vector<std::string> withoutFieldCodes(const std::vector<std::string>& words) {
    std::vector<std::string> out;
    for (const std::string& word : words) {
        if (word.size() == 2 && word[0] == '%' && std::string_view("fFuUdDnNickvm").find(word[1]) != std::string_view::npos)
            continue;
        std::string plain;
        for (std::size_t i = 0; i < word.size(); ++i) {
            if (word[i] == '%' && i + 1 < word.size()) {
                if (word[i + 1] == '%')
                    plain += '%';
                ++i;
                continue;
            }
            plain += word[i];
        }
        out.push_back(std::move(plain));
    }
    return out;
}

// Hidden-files writes and reads reach GSettings in the order they were asked for, each on a
// thread of its own: a ticket is taken on the main thread, and each waits for its turn.
struct SettingsTurns {
    std::mutex mutex;
    std::condition_variable turn;
    std::uint64_t next = 0;
    std::uint64_t serving = 0;
};

SettingsTurns& settingsTurns() {
    static SettingsTurns turns;
    return turns;
}

std::uint64_t takeTurn() {
    SettingsTurns& turns = settingsTurns();
    std::lock_guard lock(turns.mutex);
    return turns.next++;
}

void inTurn(std::uint64_t ticket, const std::function<void()>& work) {
    SettingsTurns& turns = settingsTurns();
    std::unique_lock lock(turns.mutex);
    turns.turn.wait(lock, [&] { return turns.serving == ticket; });
    lock.unlock();
    work();
    lock.lock();
    ++turns.serving;
    turns.turn.notify_all();
}

// Starts a program for the person and lets it go; false when it cannot start.
bool startDetached(const std::vector<std::string>& argv) {
    if (argv.empty())
        return false;
    base::ChildProcess child(argv);
    return child.startDetached().ok();
}

} // namespace

// --- the built-ins

namespace Utilities {

std::string_view rawValue(BuiltinUtility utility) {
    switch (utility) {
    case BuiltinUtility::activity: return "activity";
    case BuiltinUtility::terminal: return "terminal";
    case BuiltinUtility::settings: return "settings";
    case BuiltinUtility::disk: return "disk";
    case BuiltinUtility::displayOff: return "displayOff";
    case BuiltinUtility::copyIP: return "copyIP";
    case BuiltinUtility::hiddenFiles: return "hiddenFiles";
    }
    return "activity";
}

Copy title(BuiltinUtility utility) {
    switch (utility) {
    case BuiltinUtility::activity: return Copy::uActivity;
    case BuiltinUtility::terminal: return Copy::uTerminal;
    case BuiltinUtility::settings: return Copy::uSettings;
    case BuiltinUtility::disk: return Copy::uDisk;
    case BuiltinUtility::displayOff: return Copy::uDisplayOff;
    case BuiltinUtility::copyIP: return Copy::uCopyIP;
    case BuiltinUtility::hiddenFiles: return Copy::uHidden;
    }
    return Copy::uActivity;
}

std::string_view symbol(BuiltinUtility utility) {
    switch (utility) {
    case BuiltinUtility::displayOff: return "moon.zzz";
    case BuiltinUtility::copyIP: return "network";
    case BuiltinUtility::hiddenFiles: return "eye";
    // Where the desktop has none of the programs known for a tile, it still shows what it opens,
    // each its own picture.
    case BuiltinUtility::terminal: return "terminal";
    case BuiltinUtility::activity: return "gauge.with.dots.needle.33percent";
    case BuiltinUtility::settings: return "gearshape";
    case BuiltinUtility::disk: return "internaldrive";
    }
    return "app";
}

const std::vector<std::string>& desktopIds(BuiltinUtility utility) {
    static const std::vector<std::string> none;
    static const std::vector<std::string> activity{"org.gnome.SystemMonitor", "gnome-system-monitor",
                                                   "org.kde.plasma-systemmonitor", "org.kde.ksysguard",
                                                   "xfce4-taskmanager", "lxtask", "mate-system-monitor"};
    static const std::vector<std::string> terminal{"org.gnome.Terminal", "org.gnome.Console", "org.kde.konsole",
                                                   "xfce4-terminal", "lxterminal", "mate-terminal",
                                                   "debian-x-terminal-emulator", "xterm"};
    static const std::vector<std::string> settings{"org.gnome.Settings", "gnome-control-center",
                                                   "systemsettings", "org.kde.systemsettings",
                                                   "xfce-settings-manager", "mate-control-center", "lxqt-config"};
    static const std::vector<std::string> disk{"org.gnome.DiskUtility", "gnome-disks", "org.kde.partitionmanager",
                                               "gparted"};
    switch (utility) {
    case BuiltinUtility::activity: return activity;
    case BuiltinUtility::terminal: return terminal;
    case BuiltinUtility::settings: return settings;
    case BuiltinUtility::disk: return disk;
    default: return none;
    }
}

bool opensProgram(BuiltinUtility utility) {
    return utility != BuiltinUtility::copyIP && utility != BuiltinUtility::hiddenFiles;
}

} // namespace Utilities

// --- threads

struct UtilityStore::Job {
    std::shared_ptr<std::atomic<bool>> finished = std::make_shared<std::atomic<bool>>(false);
    std::jthread thread;
};

void UtilityStore::background(std::function<void(std::stop_token)> work) {
    std::erase_if(m_jobs, [](const std::unique_ptr<Job>& job) { return job->finished->load(); });
    auto job = std::make_unique<Job>();
    job->thread = std::jthread([work = std::move(work), finished = job->finished](std::stop_token stop) {
        work(stop);
        finished->store(true);
    });
    m_jobs.push_back(std::move(job));
}

// --- life

UtilityStore::UtilityStore(Hosts hosts) : m_hosts(std::move(hosts)) {
    if (m_hosts.shell.empty())
        m_hosts.shell = personalShell();
    if (m_hosts.appsFolder.empty())
        m_hosts.appsFolder = "/usr/share/applications";
    load();
}

UtilityStore::~UtilityStore() {
    m_alive.reset();
    // Running commands are ended; their completions still come through the loop.
    for (auto& job : m_jobs)
        job->thread.request_stop();
    m_jobs.clear();
}

void UtilityStore::load() {
    if (!m_hosts.folder)
        return;
    std::error_code ec;
    fs::create_directories(*m_hosts.folder, ec);
    // What a writer killed mid-save left beside the list.
    if (const auto swept = base::sweepTemporariesOf(*m_hosts.folder / kFileName); swept.error)
        std::fprintf(stderr, "PELMORA: the utilities' folder was not swept: %s\n", swept.error->description.c_str());
    const auto text = base::readRegularFile(*m_hosts.folder / kFileName);
    if (!text)
        return;
    if (auto items = decode(*text))
        m_items = std::move(*items);
    else
        m_damaged = true; // set aside before the first write, never overwritten
}

void UtilityStore::save() {
    if (!m_hosts.folder)
        return;
    const fs::path file = *m_hosts.folder / kFileName;
    if (m_damaged) {
        if (!base::setAside(file, base::SystemClock::shared()))
            return; // the damaged file stays, and so does the list in memory
        m_damaged = false;
    }
    (void)base::writeFileAtomically(file, encode(m_items));
}

std::optional<fs::path> UtilityStore::fileURL() const {
    return m_hosts.folder ? std::optional(*m_hosts.folder / kFileName) : std::nullopt;
}

int UtilityStore::observe(std::function<void(Field)> observer) {
    const int id = m_nextObserver++;
    m_observers.emplace(id, std::move(observer));
    return id;
}

void UtilityStore::unobserve(int id) { m_observers.erase(id); }

void UtilityStore::changed(Field field) {
    std::vector<std::function<void(Field)>> observers;
    for (const auto& [id, observer] : m_observers)
        observers.push_back(observer);
    for (const auto& observer : observers)
        observer(field);
}

// --- the form

void UtilityStore::setAdding(bool adding) {
    if (adding == m_adding)
        return;
    m_adding = adding;
    changed(Field::adding);
}

void UtilityStore::setDraftName(std::string name) {
    if (name == m_draftName)
        return;
    m_draftName = std::move(name);
    changed(Field::draft);
}

void UtilityStore::setDraftTarget(std::string target) {
    if (target == m_draftTarget)
        return;
    m_draftTarget = std::move(target);
    changed(Field::draft);
}

void UtilityStore::setDraftIsCommand(bool isCommand) {
    if (isCommand == m_draftIsCommand)
        return;
    m_draftIsCommand = isCommand;
    changed(Field::draft);
}

bool UtilityStore::canAdd() const { return !trimBlanks(m_draftName).empty() && !trimBlanks(m_draftTarget).empty(); }

void UtilityStore::add() {
    if (!canAdd())
        return;
    m_items.push_back({base::crypto::randomUUID(), trimBlanks(m_draftName), trimBlanks(m_draftTarget), m_draftIsCommand});
    m_draftName.clear();
    m_draftTarget.clear();
    m_draftIsCommand = false;
    m_adding = false;
    save();
    changed(Field::draft);
    changed(Field::adding);
    changed(Field::items);
}

void UtilityStore::remove(const std::string& id) {
    std::erase_if(m_items, [&](const UtilityItem& item) { return item.id == id; });
    save();
    changed(Field::items);
}

void UtilityStore::chooseApp() {
    if (!m_hosts.desktop)
        return;
    const auto chosen = m_hosts.desktop->chooseApp(m_hosts.appsFolder);
    if (!chosen)
        return;
    m_draftTarget = chosen->string();
    m_draftIsCommand = false;
    if (trimBlanks(m_draftName).empty()) {
        // The entry's own name when it is a desktop entry, else the file's name.
        std::string name;
        if (chosen->extension() == ".desktop") {
            std::ifstream in(*chosen);
            std::string line;
            bool main = false;
            while (std::getline(in, line)) {
                if (line.starts_with("["))
                    main = line == "[Desktop Entry]";
                else if (main && line.starts_with("Name=")) {
                    name = trimWhite(line.substr(5));
                    break;
                }
            }
        }
        m_draftName = name.empty() ? chosen->stem().string() : name;
    }
    changed(Field::draft);
}

// --- running

std::optional<fs::path> UtilityStore::entryOf(BuiltinUtility utility) const {
    if (utility == BuiltinUtility::terminal) {
        // The desktop's own choice first: the freedesktop launcher where it is installed, then
        // Debian's alternative that every terminal package registers under.
        for (const char* program : {"xdg-terminal-exec", "x-terminal-emulator"})
            for (const fs::path& dir : m_hosts.programDirs)
                if (isExecutableFile(dir / program))
                    return dir / program;
    }
    for (const std::string& id : Utilities::desktopIds(utility))
        for (const fs::path& dir : m_hosts.dataDirs) {
            const fs::path file = dir / "applications" / (id + ".desktop");
            if (!entryCommand(file).empty())
                return file;
        }
    if (utility == BuiltinUtility::terminal) {
        // Any other terminal the system lists (Debian's own are "debian-xterm" and "debian-uxterm"),
        // by name, the most important folder first.
        for (const fs::path& dir : m_hosts.dataDirs) {
            std::error_code ec;
            std::vector<fs::path> entries;
            for (fs::directory_iterator it(dir / "applications", ec), end; !ec && it != end; it.increment(ec))
                if (it->path().extension() == ".desktop")
                    entries.push_back(it->path());
            std::sort(entries.begin(), entries.end());
            for (const fs::path& file : entries)
                if (hasCategory(file, "TerminalEmulator") && !entryCommand(file).empty())
                    return file;
        }
    }
    return std::nullopt;
}

void UtilityStore::run(BuiltinUtility utility, Completion completion) {
    const std::string raw(Utilities::rawValue(utility));
    switch (utility) {
    case BuiltinUtility::activity:
    case BuiltinUtility::terminal:
    case BuiltinUtility::settings:
    case BuiltinUtility::disk: {
        const auto entry = entryOf(utility);
        if (!entry) {
            completion(UtilityOutcome::couldNotOpen(raw));
            return;
        }
        open(*entry, raw, std::move(completion));
        return;
    }
    case BuiltinUtility::displayOff:
        if (m_hosts.displayOff)
            m_hosts.displayOff();
        completion(UtilityOutcome::silent());
        return;
    case BuiltinUtility::copyIP: {
        const auto address = localIPv4();
        if (!address) {
            completion(UtilityOutcome::noAddress());
            return;
        }
        if (m_hosts.desktop)
            m_hosts.desktop->copyText(*address);
        completion(UtilityOutcome::ipCopied(*address));
        return;
    }
    case BuiltinUtility::hiddenFiles: {
        const bool show = !m_hiddenFilesVisible;
        m_hiddenFilesVisible = show;
        changed(Field::hiddenFilesVisible);
        // File managers and file choosers follow the key live; nothing is restarted.
        background([gsettings = m_hosts.gsettings, show, ticket = takeTurn()](std::stop_token) {
            inTurn(ticket, [&] {
                (void)Shell::run(gsettings, {"set", kHiddenSchema, kHiddenKey, show ? "true" : "false"}, 20);
            });
        });
        completion(UtilityOutcome::hiddenFiles(show));
        return;
    }
    }
}

void UtilityStore::open(const fs::path& path, const std::string& name, Completion completion) {
    std::error_code ec;
    if (!fs::exists(path, ec)) {
        completion(UtilityOutcome::couldNotOpen(name));
        return;
    }
    std::vector<std::string> argv;
    if (path.extension() == ".desktop")
        argv = entryCommand(path);
    else if (isExecutableFile(path))
        argv = {path.string()};
    const bool started = startDetached(argv);
    // The answer comes later, as the desktop's would.
    m_hosts.loop.post([completion = std::move(completion), name, started] {
        completion(started ? UtilityOutcome::silent() : UtilityOutcome::couldNotOpen(name));
    });
}

void UtilityStore::launch(const UtilityItem& item, Completion completion) {
    if (!item.isCommand) {
        open(expandTilde(item.target), item.name, std::move(completion));
        return;
    }
    if (m_running.contains(item.id))
        return;
    m_running.insert(item.id);
    changed(Field::running);
    const std::weak_ptr<int> alive = m_alive;
    background([this, alive, &loop = m_hosts.loop, shell = m_hosts.shell, limit = m_hosts.commandTimeLimit, item,
                completion = std::move(completion)](std::stop_token stop) mutable {
        base::ChildProcess child({shell, "-lc", item.target});
        child.mergeStandardError = true;
        child.timeLimit = limit;
        // Only the end matters: the last line is the detail. The rest is read and dropped.
        child.outputLimit = 0;
        std::string tail;
        child.onOutput = [&tail](std::string_view piece) {
            constexpr std::size_t keep = 64 * 1024;
            tail.append(piece);
            if (tail.size() > 2 * keep)
                tail.erase(0, tail.size() - keep);
        };
        auto result = child.run(stop);
        UtilityOutcome outcome;
        if (!result)
            outcome = UtilityOutcome::failed(item.name, fs::path(shell).filename().string());
        else {
            const int status = result->exitCode ? *result->exitCode : result->signal.value_or(0);
            outcome = status == 0 && !result->timedOut ? UtilityOutcome::done(item.name)
                                                       : UtilityOutcome::failed(item.name, failureDetail(tail, status));
        }
        loop.post([this, alive, id = item.id, completion = std::move(completion), outcome] {
            if (!alive.expired()) {
                m_running.erase(id);
                changed(Field::running);
            }
            completion(outcome);
        });
    });
}

void UtilityStore::refreshHiddenFiles() {
    const std::weak_ptr<int> alive = m_alive;
    background([this, alive, &loop = m_hosts.loop, gsettings = m_hosts.gsettings, ticket = takeTurn()](std::stop_token) {
        std::optional<Shell::Output> out;
        inTurn(ticket, [&] { out = Shell::run(gsettings, {"get", kHiddenSchema, kHiddenKey}, 5); });
        const bool on = readsOn(out ? out->text : std::string());
        loop.post([this, alive, on] {
            if (alive.expired() || on == m_hiddenFilesVisible)
                return;
            m_hiddenFilesVisible = on;
            changed(Field::hiddenFilesVisible);
        });
    });
}

void UtilityStore::previewRunning(const std::string& id) {
    m_running.insert(id);
    changed(Field::running);
}

// --- pure steps

bool UtilityStore::readsOn(std::string_view answer) {
    std::string text = trimWhite(answer);
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text == "1" || text == "yes" || text == "true";
}

std::optional<std::string> UtilityStore::chooseIPv4(const std::vector<InterfaceAddress>& rows) {
    std::optional<std::string> other;
    for (const InterfaceAddress& row : rows) {
        if (!row.up || row.loopback || row.address.empty())
            continue;
        for (const char* prefix : {"en", "eth", "wl"})
            if (row.name.starts_with(prefix))
                return row.address;
        if (!other)
            other = row.address;
    }
    return other;
}

std::vector<InterfaceAddress> UtilityStore::interfaceAddresses() {
    std::vector<InterfaceAddress> rows;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return rows;
    for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET)
            continue;
        char host[1025] = {};
        if (::getnameinfo(entry->ifa_addr, sizeof(sockaddr_in), host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0)
            continue;
        rows.push_back({entry->ifa_name ? entry->ifa_name : "", host, (entry->ifa_flags & IFF_UP) != 0,
                        (entry->ifa_flags & IFF_LOOPBACK) != 0});
    }
    ::freeifaddrs(list);
    return rows;
}

std::optional<std::string> UtilityStore::localIPv4() { return chooseIPv4(interfaceAddresses()); }

std::string UtilityStore::failureDetail(std::string_view output, int status) {
    const std::string text = base::makeValidUtf8(output);
    std::string_view rest = text;
    std::string last;
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        // Control characters (a carriage return, escapes of colour) never reach the toast.
        std::string clean;
        for (std::size_t i = 0; i < line.size(); ++i) {
            const auto c = static_cast<unsigned char>(line[i]);
            if (c < 0x20 || c == 0x7F)
                continue;
            if (c == 0xC2 && i + 1 < line.size() && static_cast<unsigned char>(line[i + 1]) < 0xA0) {
                ++i; // a C1 control
                continue;
            }
            clean += line[i];
        }
        if (!trimWhite(clean).empty())
            last = std::move(clean);
    }
    if (last.empty())
        return "exit " + std::to_string(status);
    // Cut at a character's start.
    std::size_t count = 0, at = 0;
    for (; at < last.size(); ++at)
        if ((static_cast<unsigned char>(last[at]) & 0xC0) != 0x80 && count++ == kDetailLimit)
            break;
    if (at < last.size())
        last = last.substr(0, at) + "…";
    return last;
}

std::vector<std::string> UtilityStore::entryCommand(const fs::path& desktopFile) {
    std::ifstream in(desktopFile);
    if (!in)
        return {};
    std::string line, exec, type;
    bool main = false, hidden = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.starts_with("[")) {
            main = line == "[Desktop Entry]";
            continue;
        }
        if (!main)
            continue;
        const auto eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string key = trimWhite(line.substr(0, eq));
        const std::string value = trimWhite(line.substr(eq + 1));
        if (key == "Exec")
            exec = value;
        else if (key == "Type")
            type = value;
        else if (key == "Hidden")
            hidden = value == "true";
    }
    if (exec.empty() || hidden || (!type.empty() && type != "Application"))
        return {};
    return withoutFieldCodes(DesktopEntries::execWords(exec));
}

std::vector<fs::path> UtilityStore::pathDirs() {
    std::vector<fs::path> dirs;
    const char* path = std::getenv("PATH");
    std::string_view rest = path ? path : "/usr/local/bin:/usr/bin:/bin";
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        const std::string_view part = rest.substr(0, colon);
        // Only absolute folders: an empty or relative part would mean the current folder.
        if (part.starts_with('/'))
            dirs.emplace_back(part);
        if (colon == std::string_view::npos)
            break;
        rest.remove_prefix(colon + 1);
    }
    return dirs;
}

std::string UtilityStore::personalShell() {
    for (const char* zsh : {"/bin/zsh", "/usr/bin/zsh", "/usr/local/bin/zsh"})
        if (isExecutableFile(zsh))
            return zsh;
    if (const char* shell = std::getenv("SHELL"); shell && *shell == '/' && isExecutableFile(shell))
        return shell;
    return "/bin/sh";
}

} // namespace pelmora
