// SPDX-License-Identifier: MIT
#include "automations/FolderWatcher.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <system_error>

namespace pelmora {

namespace {

constexpr auto kScanDelay = std::chrono::milliseconds(800);
constexpr auto kSettleInterval = std::chrono::seconds(1);
constexpr int kLastCheck = 61;

std::string folderWatcherLower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

} // namespace

const std::set<std::string, std::less<>>& FolderWatcher::partial() {
    static const std::set<std::string, std::less<>> names{"crdownload", "download", "part",     "partial",
                                                          "tmp",        "opdownload", "filepart"};
    return names;
}

FolderWatcher::FolderWatcher(std::filesystem::path folder, RunLoop& loop, const WatchDescriptor& watch,
                             std::optional<std::set<std::string>> lastSeen)
    : m_folder(std::move(folder)), m_loop(loop) {
    const bool remembered = lastSeen.has_value();
    m_known = remembered ? std::move(*lastSeen) : names();
    std::error_code error;
    if (!std::filesystem::is_directory(m_folder, error))
        return;
    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0)
        return;
    // Entries coming, going and renamed, and the folder itself going; never the files' contents,
    // whose growth the settle checks follow.
    constexpr std::uint32_t mask =
        IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
    if (::inotify_add_watch(fd, m_folder.c_str(), mask) < 0) {
        ::close(fd);
        return;
    }
    m_fd = fd;
    // What came while the program was not running is looked at as a change is.
    if (remembered)
        changed();
    if (watch) {
        std::weak_ptr<int> alive = m_alive;
        m_readable = watch(fd, [this, alive] {
            if (!alive.expired())
                pump();
        });
    }
}

FolderWatcher::~FolderWatcher() { stop(); }

void FolderWatcher::stop() {
    m_readable.reset();
    m_pending.cancel();
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    // Settle checks already scheduled hold the old token and find it gone.
    m_alive = std::make_shared<int>(0);
}

void FolderWatcher::pump() {
    if (m_fd < 0)
        return;
    alignas(inotify_event) std::array<char, 8192> buffer;
    bool any = false;
    for (;;) {
        const ssize_t got = ::read(m_fd, buffer.data(), buffer.size());
        if (got <= 0)
            break;
        any = true;
    }
    if (any)
        changed();
}

std::set<std::string> FolderWatcher::names() const {
    std::set<std::string> out;
    std::error_code error;
    std::filesystem::directory_iterator it(m_folder, error);
    if (error)
        return out;
    for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
        if (error)
            return {};
        std::string name = it->path().filename().string();
        if (!name.starts_with('.'))
            out.insert(std::move(name));
    }
    return out;
}

void FolderWatcher::changed() {
    std::weak_ptr<int> alive = m_alive;
    m_pending = Timer(m_loop, m_loop.after(kScanDelay, [this, alive] {
                          if (!alive.expired())
                              scan();
                      }));
}

std::set<std::string> FolderWatcher::seen() const {
    std::set<std::string> out;
    for (const std::string& name : m_known)
        if (!m_settling.contains(name))
            out.insert(name);
    return out;
}

void FolderWatcher::scan() {
    std::set<std::string> current = names();
    std::vector<std::string> fresh;
    for (const std::string& name : current)
        if (!m_known.contains(name))
            fresh.push_back(name);
    m_known = std::move(current);
    std::erase_if(m_settling, [this](const std::string& name) { return !m_known.contains(name); });
    for (const std::string& name : fresh) {
        const std::string extension = folderWatcherLower(std::filesystem::path(name).extension().string());
        if (extension.size() > 1 && partial().contains(std::string_view(extension).substr(1)))
            continue;
        if (name.starts_with("Unconfirmed "))
            continue;
        m_settling.insert(name);
        settle(m_folder / name, -1, 0);
    }
    if (onSeen)
        onSeen();
}

void FolderWatcher::settled(const std::string& name) {
    if (m_settling.erase(name) > 0 && onSeen)
        onSeen();
}

void FolderWatcher::settle(std::filesystem::path file, std::intmax_t previous, int attempt) {
    std::error_code error;
    if (!std::filesystem::exists(file, error)) {
        settled(file.filename().string());
        return;
    }
    const auto read = std::filesystem::file_size(file, error);
    const std::intmax_t size = error ? 0 : static_cast<std::intmax_t>(read);
    if (size == previous || attempt >= kLastCheck) {
        // Seen as it is told, so that the owner can keep both in one write; a crash before the
        // report leaves the file to the next start.
        const std::string name = file.filename().string();
        const bool was = m_settling.erase(name) > 0;
        const std::weak_ptr<int> alive = m_alive;
        if (onAdded)
            onAdded(file);
        if (was && !alive.expired() && onSeen)
            onSeen();
        return;
    }
    std::weak_ptr<int> alive = m_alive;
    m_loop.after(kSettleInterval, [this, alive, file = std::move(file), size, attempt] {
        if (!alive.expired())
            settle(file, size, attempt + 1);
    });
}

} // namespace pelmora
