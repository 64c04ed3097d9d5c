// SPDX-License-Identifier: MIT
#include "browser/DownloadWatcher.h"

#include "spine/Phrase.h"

#include <plist/plist.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace pelmora::browser {

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

namespace {

constexpr Phrase kDownload{"Download", "Загрузка", "Завантаження", "Téléchargement"};
constexpr std::string_view kBrowserPrefix = "browser-";

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::optional<std::string_view> browserOf(const fs::path& path) {
    const std::string extension = path.has_extension() ? lower(path.extension().string().substr(1)) : std::string();
    for (const auto& [ext, browser] : DownloadWatcher::partial())
        if (extension == ext)
            return browser;
    return std::nullopt;
}

DownloadWatcher::Date fromStatx(const struct statx_timestamp& stamp) {
    return DownloadWatcher::Date(std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(stamp.tv_sec) +
                                                                             std::chrono::nanoseconds(stamp.tv_nsec)));
}

// The six values a listing reads of an entry; absent when they could not be read.
struct EntryValues {
    std::optional<std::int64_t> size;
    std::optional<std::int64_t> allocated;
    std::optional<DownloadWatcher::Date> created;
    std::optional<DownloadWatcher::Date> modified;
    std::optional<bool> directory;
    // Linux keeps no date of adding to a folder; the status change time is the nearest: it is
    // set when the entry is made and when a rename puts it in place.
    std::optional<DownloadWatcher::Date> added;
    std::optional<std::uint64_t> inode;
};

EntryValues readValues(const fs::path& path) {
    EntryValues values;
    struct statx info {};
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &info) != 0)
        return values;
    if (info.stx_mask & STATX_SIZE)
        values.size = std::int64_t(info.stx_size);
    if (info.stx_mask & STATX_BLOCKS)
        values.allocated = std::int64_t(info.stx_blocks) * 512;
    if (info.stx_mask & STATX_BTIME)
        values.created = fromStatx(info.stx_btime);
    if (info.stx_mask & STATX_MTIME)
        values.modified = fromStatx(info.stx_mtime);
    if (info.stx_mask & STATX_TYPE)
        values.directory = S_ISDIR(info.stx_mode);
    if (info.stx_mask & STATX_CTIME)
        values.added = fromStatx(info.stx_ctime);
    if (info.stx_mask & STATX_INO)
        values.inode = info.stx_ino;
    return values;
}

double seconds(DownloadWatcher::Date later, DownloadWatcher::Date earlier) {
    return std::chrono::duration<double>(later - earlier).count();
}

bool sameActive(const DownloadWatcher::Active& a, const DownloadWatcher::Active& b) {
    return a.id == b.id && a.name == b.name && a.bytes == b.bytes && a.total == b.total && a.speed == b.speed &&
           a.source == b.source && a.started == b.started;
}

bool sameList(const std::vector<DownloadWatcher::Active>& a, const std::vector<DownloadWatcher::Active>& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), sameActive);
}

// A report's number made whole; none when it is missing or not a number, and a failure when it is
// not finite or lies outside the 64-bit range, which no browser sends.
struct ReportNumber {
    std::optional<std::int64_t> value;
    bool bad = false;
};

ReportNumber wholeNumber(const ostrel::JSONValue& report, std::string_view key) {
    const ostrel::JSONValue* value = report.find(key);
    if (!value)
        return {};
    if (const auto whole = value->asInt())
        return {*whole, false};
    const auto number = value->asNumber();
    if (!number)
        return {};
    // 2^63 itself is already outside the range.
    if (!std::isfinite(*number) || *number >= 9223372036854775808.0 || *number < -9223372036854775808.0)
        return {std::nullopt, true};
    return {static_cast<std::int64_t>(std::trunc(*number)), false};
}

} // namespace

const std::vector<std::pair<std::string_view, std::string_view>>& DownloadWatcher::partial() {
    static const std::vector<std::pair<std::string_view, std::string_view>> table{
        {"crdownload", "Chrome"}, {"download", "Safari"}, {"part", "Firefox"},
        {"partial", "Edge"},      {"opdownload", "Opera"},
    };
    return table;
}

DownloadWatcher::DownloadWatcher(Hosts hosts) : m_hosts(std::move(hosts)) {}

DownloadWatcher::~DownloadWatcher() { stop(); }

void DownloadWatcher::start() {
    if (m_hosts.folder.empty())
        return;
    m_wanted = true;
    if (m_wd < 0)
        attach();
}

void DownloadWatcher::attach() {
    if (m_fd < 0) {
        const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd < 0) {
            retryLater();
            return;
        }
        m_fd = fd;
        if (m_hosts.watch) {
            std::weak_ptr<int> alive = m_alive;
            m_readable = m_hosts.watch(fd, [this, alive] {
                if (!alive.expired())
                    pump();
            });
        }
    }
    // Entries made, removed and renamed: a file growing inside changes none of them, so its
    // progress comes from the once-a-second listing.
    const std::uint32_t mask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF |
                               IN_ATTRIB | IN_ONLYDIR;
    const int wd = ::inotify_add_watch(m_fd, m_hosts.folder.c_str(), mask);
    if (wd < 0) {
        retryLater();
        return;
    }
    m_wd = wd;
    m_retry.cancel();
    scan(true);
}

void DownloadWatcher::retryLater() {
    if (m_retry.active())
        return;
    std::weak_ptr<int> alive = m_alive;
    m_retry = Timer(m_hosts.loop, m_hosts.loop.every(kRetry, [this, alive] {
                        if (!alive.expired() && m_wanted && m_wd < 0)
                            attach();
                    }));
}

void DownloadWatcher::stop() {
    m_wanted = false;
    m_retry.cancel();
    m_readable.reset();
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_wd = -1;
    m_poll.cancel();
}

void DownloadWatcher::pump() {
    if (m_fd < 0)
        return;
    alignas(inotify_event) std::array<char, 8192> buffer;
    bool any = false;
    bool lost = false;
    for (;;) {
        const ssize_t got = ::read(m_fd, buffer.data(), buffer.size());
        if (got <= 0)
            break;
        for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= got;) {
            inotify_event event;
            std::memcpy(&event, buffer.data() + at, sizeof event);
            at += ssize_t(sizeof(inotify_event) + event.len);
            // Events of a watch given up earlier still come once (its end).
            if (event.wd != m_wd)
                continue;
            any = true;
            if (event.mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT))
                lost = true;
        }
    }
    if (lost) {
        // The folder went (removed, moved away, unmounted): what is listed of it goes, and the
        // path is watched again once a folder is there, which may be already.
        if (m_wd >= 0)
            ::inotify_rm_watch(m_fd, m_wd);
        m_wd = -1;
        m_known.clear();
        m_partials.clear();
        std::erase_if(m_samples, [](const auto& entry) { return !entry.first.starts_with(kBrowserPrefix); });
        m_debounce.cancel();
        m_pending = false;
        publish({});
        if (m_wanted)
            attach();
        return;
    }
    if (any)
        schedule();
}

void DownloadWatcher::schedule() {
    if (m_pending)
        return;
    m_pending = true;
    std::weak_ptr<int> alive = m_alive;
    m_debounce = Timer(m_hosts.loop, m_hosts.loop.after(kDebounce, [this, alive] {
                           if (alive.expired())
                               return;
                           m_pending = false;
                           scan(false);
                       }));
}

void DownloadWatcher::scan(bool initial) {
    if (m_hosts.folder.empty())
        return;
    std::error_code error;
    fs::directory_iterator listing(m_hosts.folder, error);
    if (error)
        return;
    std::vector<fs::path> entries;
    for (auto it = listing; it != fs::directory_iterator(); it.increment(error)) {
        if (error)
            return;
        const std::string name = it->path().filename().string();
        if (!name.starts_with('.'))
            entries.push_back(it->path());
    }

    const Date now = m_hosts.loop.now();
    const Language language = currentLanguage();
    // The final names of the downloads still in progress here.
    std::set<std::string> partials;
    for (const fs::path& path : entries)
        if (browserOf(path))
            partials.insert(displayName(path, language));
    std::map<std::string, Stamp> seen;
    std::vector<Active> files;
    std::vector<Finished> found;
    for (const fs::path& path : entries) {
        const std::string name = path.filename().string();
        // An entry that vanished since the listing reads as having no values.
        const EntryValues values = readValues(path);
        const Stamp stamp{values.inode, values.added, values.size};
        seen.emplace(name, stamp);
        if (const auto browser = browserOf(path)) {
            Progress progress;
            if (*browser == "Safari")
                progress = bundleProgress(path);
            else
                progress.bytes = values.size.value_or(0);
            const std::string id = path.string();
            const auto previous = m_samples.find(id);
            const Date started = previous != m_samples.end() ? previous->second.started : values.created.value_or(now);
            double speed = 0;
            if (previous != m_samples.end()) {
                const Sample& sample = previous->second;
                const double dt = seconds(now, sample.date);
                const double instant = dt > 0.2 ? double(progress.bytes - sample.bytes) / dt : sample.speed;
                speed = sample.speed == 0 ? instant : sample.speed * 0.65 + instant * 0.35;
            }
            m_samples[id] = Sample{progress.bytes, now, speed, started};
            files.push_back(Active{id, displayName(path, language), progress.bytes, progress.total,
                                   speed > 0 ? speed : 0, std::string(*browser), started});
            continue;
        }
        // A browser may hold the final name with an empty file beside its partial; that is no
        // finished download yet.
        if (partials.contains(name))
            continue;
        if (initial) {
            const Date date = values.added ? *values.added : values.modified.value_or(Date::min());
            if (date != Date::min() && now - date < kFirstScanAge && !values.directory.value_or(false))
                found.push_back(Finished{QUrl::fromLocalFile(QString::fromStdString(path.string())),
                                         name, values.size.value_or(0), date});
            continue;
        }
        // A known entry counts again only when its partial has just gone and it is another file
        // now: the partial renamed over the placeholder that held its name.
        if (const auto known = m_known.find(name);
            known != m_known.end() && (known->second == stamp || !m_partials.contains(name)))
            continue;
        const Date appeared = values.added ? *values.added : values.created.value_or(now);
        const bool fresh = now - appeared < kFreshFile;
        bool done = false;
        if (m_recent.contains(name))
            done = fresh;
        else
            done = fresh && ::getxattr(path.c_str(), originAttribute, nullptr, 0) >= 0;
        if (done)
            found.push_back(Finished{QUrl::fromLocalFile(QString::fromStdString(path.string())), name,
                                     values.size ? *values.size : values.allocated.value_or(0), now});
    }

    for (auto it = m_samples.begin(); it != m_samples.end();) {
        const bool listed = std::any_of(files.begin(), files.end(), [&](const Active& a) { return a.id == it->first; });
        if (!it->first.starts_with(kBrowserPrefix) && !listed)
            it = m_samples.erase(it);
        else
            ++it;
    }
    for (const Active& file : files)
        m_recent[file.name] = now;
    std::erase_if(m_recent, [&](const auto& entry) { return now - entry.second >= kRecent; });
    m_known = std::move(seen);
    m_partials = std::move(partials);
    publish(std::move(files));

    if (initial) {
        std::stable_sort(found.begin(), found.end(), [](const Finished& a, const Finished& b) { return a.date > b.date; });
        if (found.size() > kFirstScanKept)
            found.resize(kFirstScanKept);
        m_finished = std::move(found);
        changed();
    } else if (!found.empty()) {
        for (const Finished& record : found) {
            std::erase_if(m_finished, [&](const Finished& f) { return f.url == record.url; });
            m_finished.insert(m_finished.begin(), record);
            changed();
            if (onFinished)
                onFinished(record);
        }
        if (m_finished.size() > kKept) {
            m_finished.resize(kKept);
            changed();
        }
    }
    updatePolling();
}

std::vector<DownloadWatcher::Active> DownloadWatcher::folderEntries() const {
    std::vector<Active> files;
    std::copy_if(m_active.begin(), m_active.end(), std::back_inserter(files),
                 [](const Active& a) { return !a.id.starts_with(kBrowserPrefix); });
    return files;
}

void DownloadWatcher::browserUpdate(const ostrel::JSONValue& report) {
    if (!report.isObject())
        return;
    const ostrel::JSONValue* idValue = report.find("id");
    if (!idValue)
        return;
    std::string idText;
    if (const std::string* text = idValue->asString())
        idText = *text;
    else
        idText = idValue->text();
    const std::string key = std::string(kBrowserPrefix) + idText;
    const ostrel::JSONValue* stateValue = report.find("state");
    const std::string state = stateValue && stateValue->asString() ? *stateValue->asString() : "in_progress";
    const ostrel::JSONValue* nameValue = report.find("name");
    const std::string name = nameValue && nameValue->asString()
                                 ? fs::path(*nameValue->asString()).filename().string()
                                 : std::string();
    if (state != "in_progress") {
        m_browser.erase(key);
        m_samples.erase(key);
        publish(folderEntries());
        return;
    }
    const ReportNumber received = wholeNumber(report, "received");
    const ReportNumber totalNumber = wholeNumber(report, "total");
    // A count no browser could send is dropped with its report: the entry stays as it was.
    if (received.bad || totalNumber.bad)
        return;
    const std::int64_t bytes = received.value.value_or(0);
    const std::optional<std::int64_t> total =
        totalNumber.value && *totalNumber.value > 0 ? totalNumber.value : std::nullopt;

    const Date now = m_hosts.loop.now();
    auto found = m_browser.find(key);
    if (found == m_browser.end()) {
        const ostrel::JSONValue* browserValue = report.find("browser");
        const std::string source = browserValue && browserValue->asString() ? *browserValue->asString() : "Chrome";
        found = m_browser.emplace(key, Active{key, name, 0, total, 0, source, now}).first;
    }
    Active& entry = found->second;
    const auto sample = m_samples.find(key);
    const Date reference = sample != m_samples.end() ? sample->second.date : entry.started;
    const double dt = std::max(0.2, seconds(now, reference));
    const double instant = (double(bytes) - double(entry.bytes)) / dt;
    const double speed = entry.speed == 0 ? instant : entry.speed * 0.7 + instant * 0.3;
    entry.speed = speed;
    entry.bytes = bytes;
    entry.total = total;
    if (!name.empty())
        entry.name = name;
    m_samples[key] = Sample{bytes, now, speed, entry.started};
    publish(folderEntries());
}

void DownloadWatcher::publish(std::vector<Active> files) {
    forgetQuietBrowsers(m_hosts.loop.now());
    std::vector<Active> merged = std::move(files);
    // Not a structured binding: clang 14 cannot capture one in a lambda.
    for (const auto& named : m_browser) {
        const Active& entry = named.second;
        const auto place = std::find_if(merged.begin(), merged.end(), [&](const Active& a) {
            return a.name == entry.name || (a.source == "Chrome" && a.id.find("Unconfirmed") != std::string::npos);
        });
        if (place != merged.end())
            *place = entry;
        else
            merged.push_back(entry);
    }
    std::stable_sort(merged.begin(), merged.end(), [](const Active& a, const Active& b) { return a.started < b.started; });
    if (!sameList(merged, m_active)) {
        m_active = std::move(merged);
        changed();
    }
    updatePolling();
}

void DownloadWatcher::forgetQuietBrowsers(Date now) {
    std::vector<std::string> quiet;
    for (const auto& [key, sample] : m_samples)
        if (key.starts_with(kBrowserPrefix) && now - sample.date > kQuietBrowser)
            quiet.push_back(key);
    if (quiet.empty())
        return;
    for (const std::string& key : quiet) {
        m_browser.erase(key);
        m_samples.erase(key);
    }
    publish(folderEntries());
}

void DownloadWatcher::updatePolling() {
    if (m_active.empty()) {
        m_poll.cancel();
        return;
    }
    if (m_poll.active())
        return;
    std::weak_ptr<int> alive = m_alive;
    m_poll = Timer(m_hosts.loop, m_hosts.loop.every(kPoll, [this, alive] {
                       if (!alive.expired())
                           scan(false);
                   }));
}

void DownloadWatcher::open(const QUrl& url) {
    if (m_hosts.openPath && url.isLocalFile())
        m_hosts.openPath(url.toLocalFile().toStdString());
}

void DownloadWatcher::reveal(const QUrl& url) {
    if (m_hosts.showFile && url.isLocalFile())
        m_hosts.showFile(url.toLocalFile().toStdString());
}

void DownloadWatcher::openFolder() {
    if (m_hosts.openPath && !m_hosts.folder.empty())
        m_hosts.openPath(m_hosts.folder);
}

DownloadWatcher::Progress DownloadWatcher::bundleProgress(const fs::path& bundle) {
    Progress progress;
    {
        std::ifstream file(bundle / "Info.plist", std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        plist_t root = nullptr;
        if (!bytes.empty() && bytes.size() < (1u << 24))
            plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
        const auto number = [root](const char* key) -> std::optional<double> {
            plist_t node = root ? plist_dict_get_item(root, key) : nullptr;
            if (!node)
                return std::nullopt;
            if (plist_get_node_type(node) == PLIST_UINT) {
                uint64_t value = 0;
                plist_get_uint_val(node, &value);
                return double(std::int64_t(value));
            }
            if (plist_get_node_type(node) == PLIST_REAL) {
                double value = 0;
                plist_get_real_val(node, &value);
                return value;
            }
            return std::nullopt;
        };
        if (root && plist_get_node_type(root) == PLIST_DICT) {
            const auto soFar = number("DownloadEntryProgressBytesSoFar");
            if (soFar && std::isfinite(*soFar) && std::abs(*soFar) < 9.2e18) {
                progress.bytes = std::int64_t(*soFar);
                const auto toLoad = number("DownloadEntryProgressTotalToLoad");
                if (toLoad && std::isfinite(*toLoad) && *toLoad > 0 && *toLoad < 9.2e18)
                    progress.total = std::int64_t(*toLoad);
                plist_free(root);
                return progress;
            }
        }
        if (root)
            plist_free(root);
    }
    std::error_code error;
    fs::directory_iterator listing(bundle, error);
    if (error)
        return progress;
    for (auto it = listing; it != fs::directory_iterator(); it.increment(error)) {
        if (error)
            break;
        if (it->path().filename() == "Info.plist")
            continue;
        std::error_code sizeError;
        const auto size = fs::file_size(it->path(), sizeError);
        if (!sizeError)
            progress.bytes += std::int64_t(size);
    }
    return progress;
}

std::string DownloadWatcher::displayName(const fs::path& partialFile, Language language) {
    std::string stem = partialFile.filename().stem().string();
    if (stem.starts_with("Unconfirmed ") || stem.starts_with(".com.google.Chrome"))
        return std::string(kDownload.text(language));
    // Firefox writes "name.<8 random characters>.ext.part" beside "name.ext" (Base64 of random
    // bytes, with "/" made "_"); the name shown, and the one its reports and its finished file
    // carry, is without them.
    std::string extension = partialFile.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return std::tolower(c); });
    const auto last = stem.rfind('.');
    const auto infix = last == std::string::npos || last < 9 ? std::string::npos : last - 9;
    if (extension == ".part" && infix != std::string::npos && infix > 0 && stem[infix] == '.') {
        const std::string_view middle(stem.data() + infix + 1, 8);
        const bool plain = std::all_of(middle.begin(), middle.end(),
                                       [](unsigned char c) { return std::isalnum(c) || c == '+' || c == '_' || c == '-'; });
        const bool letters = std::any_of(middle.begin(), middle.end(), [](unsigned char c) { return std::isalpha(c); });
        if (plain && letters)
            stem.erase(infix, 9);
    }
    return stem;
}

} // namespace pelmora::browser
