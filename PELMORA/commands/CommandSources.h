// SPDX-License-Identifier: MIT
#pragma once

#include "host/AccessibilityHost.h"
#include "host/RunLoop.h"

#include <Base/Clock.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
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
};

// The installed applications, rescanned in the background at most every 600 s. Main thread.
class AppIndex {
public:
    using Scan = std::function<std::vector<AppRecord>()>;
    static constexpr std::chrono::seconds kMaxAge{600};

    AppIndex(RunLoop& loop, Scan scan, CommandWorker worker);
    ~AppIndex();
    AppIndex(const AppIndex&) = delete;
    AppIndex& operator=(const AppIndex&) = delete;

    // The desktop entries of the XDG data folders, in the person's language.
    static std::vector<AppRecord> scanDesktop(const std::vector<std::filesystem::path>& dataDirs,
                                              const std::string& language);

    // Starts a scan when the list is older than 600 s and none runs; returns at once.
    void refresh();
    const std::vector<AppRecord>& apps() const { return m_apps; }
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
