// SPDX-License-Identifier: MIT
#pragma once

#include "host/AccessibilityHost.h"
#include "host/RunLoop.h"

#include <Base/Clock.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace pelmora {

// Work handed to another thread; tests run it in place.
using CommandWorker = std::function<void(std::function<void()>)>;
// A detached thread per piece of work.
CommandWorker commandThreads();

// Hands work from other threads to the main loop while its owner lives: once closed, what
// workers post is dropped, so a walk that ends after its owner (or the loop) is gone posts nothing.
class CommandPoster {
public:
    explicit CommandPoster(RunLoop& loop) : m_loop(&loop) {}
    void post(RunLoop::Callback work);
    void close();

private:
    std::mutex m_lock;
    RunLoop* m_loop;
};

// One installed application: a desktop entry a launcher lists.
struct AppRecord {
    std::string name;     // the entry's Name in the person's language
    std::string fileName; // the entry's file name without ".desktop"
    std::string path;     // the entry's file
    std::optional<std::string> bundleID; // the desktop id
    std::vector<std::string> programs;   // the file names of the programs it runs
    std::string genericName;             // in the person's language; may be empty
    std::vector<std::string> keywords;   // in the person's language
};

// The installed applications, rescanned in the background at most every 600 s, and soon after
// their folders change while they are watched. Main thread.
class AppIndex {
public:
    using Scan = std::function<std::vector<AppRecord>()>;
    // Asks the owner's event loop to call `readable` while the descriptor has data, until the
    // handle goes.
    using WatchDescriptor = std::function<std::shared_ptr<void>(int fd, std::function<void()> readable)>;
    static constexpr std::chrono::seconds kMaxAge{600};
    // A package installs many entries at once: one scan after they have settled.
    static constexpr std::chrono::milliseconds kSettle{500};

    // What decides which entries this session lists.
    struct Session {
        std::vector<std::string> desktops; // $XDG_CURRENT_DESKTOP's names
        std::string path;                  // $PATH, where programs named without a folder are looked for
        static Session fromEnvironment();
    };

    AppIndex(RunLoop& loop, Scan scan, CommandWorker worker);
    ~AppIndex();
    AppIndex(const AppIndex&) = delete;
    AppIndex& operator=(const AppIndex&) = delete;

    // The desktop entries of the XDG data folders a launcher lists, in the person's language:
    // not those hidden, shown only in other desktops or not in this one, nor those whose program
    // (TryExec, else Exec) is not installed.
    static std::vector<AppRecord> scanDesktop(const std::vector<std::filesystem::path>& dataDirs,
                                              const std::string& language, const Session& session = Session::fromEnvironment());
    // The "applications" folders of the data folders.
    static std::vector<std::filesystem::path> folders(const std::vector<std::filesystem::path>& dataDirs);

    // Starts a scan when the list is older than 600 s and none runs; returns at once.
    void refresh();
    // Starts a scan whatever the list's age; one running is followed by another.
    void rescan();
    // Watches the folders (inotify), their subfolders, and for a folder not made yet its nearest
    // existing parent; a change rescans 0.5 s after the last one. Without a descriptor hook
    // nothing reads the changes but pumpWatch().
    void watch(std::vector<std::filesystem::path> folders, WatchDescriptor descriptor);
    // Reads the changes the system has queued and schedules the rescan they call for.
    void pumpWatch();
    bool watching() const { return m_inotify >= 0; }
    const std::vector<AppRecord>& apps() const { return m_apps; }
    // Called on the main thread when a scan's list has replaced the old one.
    std::function<void()> onScanned;
    bool scanning() const { return m_scanning; }
    base::WallTime scannedAt() const { return m_scannedAt; }

private:
    RunLoop& m_loop;
    Scan m_scan;
    CommandWorker m_worker;
    std::shared_ptr<CommandPoster> m_poster;
    std::shared_ptr<bool> m_life = std::make_shared<bool>(true);
    std::vector<AppRecord> m_apps;
    base::WallTime m_scannedAt{};
    bool m_scanning = false;
    bool m_again = false;
    void addWatches();
    void startScan();
    int m_inotify = -1;
    std::vector<std::filesystem::path> m_watched;
    // Watches of parents, with the names of the folders they wait for.
    std::map<int, std::set<std::string>> m_awaited;
    std::shared_ptr<void> m_readable;
    Timer m_settle;
};

// One item of an application's menus, with the element that presses it.
struct MenuRecord {
    std::vector<std::string> path; // the menu-bar title down to the item's own
    std::optional<std::string> shortcut;
    bool enabled = true;
    AXElement element;
    std::string title() const { return path.empty() ? std::string() : path.back(); }
};

namespace MenuIndex {
inline constexpr std::size_t kCap = 1500;
inline constexpr int kMaxDepth = 2;
// The items of the application's menu bar from its menu at `firstMenu` on (1 passes over a
// desktop's own first menu; Linux applications have none), depth first, down to sub-submenus;
// separators and untitled items left out. Stops descending once 1,500 are read.
std::vector<MenuRecord> collect(AccessibilityHost& host, std::int32_t pid, std::size_t firstMenu = 1);
// The shortcut text of a key and its modifier bits (1 Shift, 2 Alt, 4 Super, 8 without Ctrl), in
// this desktop's key caps: "Ctrl+Shift+N"; Ctrl alone when the bits are unknown.
std::string shortcut(const std::string& key, std::optional<double> modifiers);
} // namespace MenuIndex

// Files of the home folder whose names hold the query, newest first: a bounded walk on a worker
// thread, hidden folders and "Library" folders skipped, names compared without case and accents.
// Main thread; results arrive through `onResults`.
class FileSearch {
public:
    struct Limits {
        std::size_t maxResults = 10;
        std::size_t maxEntries = 200'000;      // entries looked at before the walk gives up
        std::chrono::milliseconds timeCap{1500}; // the walk's own time limit
    };

    FileSearch(RunLoop& loop, std::filesystem::path home, CommandWorker worker, Limits limits);
    FileSearch(RunLoop& loop, std::filesystem::path home, CommandWorker worker);
    ~FileSearch();
    FileSearch(const FileSearch&) = delete;
    FileSearch& operator=(const FileSearch&) = delete;

    std::function<void(std::vector<std::filesystem::path>)> onResults;

    // Stops any walk; under two characters (trimmed) reports an empty list at once.
    void search(const std::string& query);
    void stop();

    // The walk itself, for any thread: the newest matches under the home folder.
    static std::vector<std::filesystem::path> walk(const std::filesystem::path& home, const std::string& query,
                                                   const Limits& limits, const std::atomic<bool>& cancelled);
    // Lower case without accents (ICU), for comparing names.
    static std::string folded(const std::string& text);

private:
    std::filesystem::path m_home;
    CommandWorker m_worker;
    Limits m_limits;
    std::shared_ptr<CommandPoster> m_poster;
    std::shared_ptr<std::atomic<bool>> m_cancel;
    std::shared_ptr<bool> m_life = std::make_shared<bool>(true);
};

} // namespace pelmora
