// SPDX-License-Identifier: MIT
#pragma once

// Watches one folder (inotify) and reports each file that newly appears in it once it has stopped
// growing, so that an automation acts on a finished download or copy, never on half a file.

#include "host/RunLoop.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace pelmora {

class FolderWatcher {
public:
    // Asks the owner's event loop to call `readable` whenever the descriptor has data; the
    // returned handle stops that when it goes. Without one, the owner calls pump() itself.
    using WatchDescriptor = std::function<std::shared_ptr<void>(int fd, std::function<void()> readable)>;

    // Names still being written by a browser or download tool, compared in lower case.
    static const std::set<std::string, std::less<>>& partial();

    // Starts watching. Without `lastSeen` the folder's current names are taken as known (never
    // reported); with it, what the watcher saw when it last ran (seen()), the names that came
    // since are reported once they settle, as new arrivals are. A folder that does not exist or
    // cannot be read gives a watcher that never reports anything.
    FolderWatcher(std::filesystem::path folder, RunLoop& loop, const WatchDescriptor& watch = nullptr,
                  std::optional<std::set<std::string>> lastSeen = std::nullopt);
    ~FolderWatcher();
    FolderWatcher(const FolderWatcher&) = delete;
    FolderWatcher& operator=(const FolderWatcher&) = delete;

    const std::filesystem::path& folder() const { return m_folder; }
    // Whether the folder opened and the watcher has not been stopped.
    bool watching() const { return m_fd >= 0; }
    // Called on the main thread with the new file's path.
    std::function<void(const std::filesystem::path&)> onAdded;
    // The names taken as seen: known and not waiting to settle. A file is seen from the moment
    // it is reported (or found partial, or gone), onAdded included; one still settling is not,
    // so a crash before its report leaves it to the next start.
    std::set<std::string> seen() const;
    // Called after seen() changed, for keeping it across runs.
    std::function<void()> onSeen;

    // Reads the changes the system has queued and schedules the scan they call for.
    void pump();
    // Ends watching and cancels the pending scan; settle checks still scheduled do nothing.
    void stop();

private:
    std::set<std::string> names() const;
    void changed();
    void scan();
    void settle(std::filesystem::path file, std::intmax_t size, int attempt);
    void settled(const std::string& name);

    std::filesystem::path m_folder;
    RunLoop& m_loop;
    int m_fd = -1;
    std::shared_ptr<void> m_readable;
    std::set<std::string> m_known;
    std::set<std::string> m_settling;
    Timer m_pending;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace pelmora
