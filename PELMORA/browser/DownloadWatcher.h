// SPDX-License-Identifier: MIT
#pragma once

#include "island/DownloadWatcher.h"

#include "host/RunLoop.h"
#include "spine/Language.h"

#include "OstrelCore/JSONValue.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pelmora::browser {

// The downloads the island and the phone show: those in progress and those finished lately. It
// learns of them from the downloads folder, watched through inotify (each burst of changes
// gives one listing 0.25 s after its first event, and while anything is in progress the folder
// is listed once a second), and from the progress reports of the browser extension, which
// take the place of the partial file of the same download and lapse after 10 s of silence.
// A file that newly appears counts as finished when a partial download of its name was seen
// in the last ten minutes, or when the browser marked where it came from (the
// "user.xdg.origin.url" attribute), in both cases only when it appeared less than 120 s ago.
// Everything lives in memory. Main thread only.
class DownloadWatcher final : public pelmora::DownloadWatcher {
public:
    // Asks the owner's event loop to call `readable` whenever the descriptor has data; the
    // returned handle stops that when it goes. Without one, the owner calls pump() itself.
    using WatchDescriptor = std::function<std::shared_ptr<void>(int fd, std::function<void()> readable)>;

    struct Hosts {
        RunLoop& loop;
        // The downloads folder; empty: nothing to watch (reports still count).
        std::filesystem::path folder = {};
        WatchDescriptor watch = nullptr;
        // Opens a file or folder with its default application; shows a file in the file manager.
        std::function<void(const std::filesystem::path&)> openPath = nullptr;
        std::function<void(const std::filesystem::path&)> showFile = nullptr;
    };

    // The partial files' extensions (lower case) and the browser each belongs to; "download"
    // is a bundle folder, the others plain files.
    static const std::vector<std::pair<std::string_view, std::string_view>>& partial();
    // The attribute a browser sets on a file it downloaded.
    static constexpr const char* originAttribute = "user.xdg.origin.url";

    static constexpr Duration kDebounce = std::chrono::milliseconds(250);
    static constexpr Duration kPoll = std::chrono::seconds(1);
    static constexpr Duration kRetry = std::chrono::seconds(2);
    static constexpr Duration kQuietBrowser = std::chrono::seconds(10);
    static constexpr Duration kFreshFile = std::chrono::seconds(120);
    static constexpr Duration kRecent = std::chrono::seconds(600);
    static constexpr Duration kFirstScanAge = std::chrono::hours(24);
    static constexpr std::size_t kFirstScanKept = 6;
    static constexpr std::size_t kKept = 12;

    explicit DownloadWatcher(Hosts hosts);
    ~DownloadWatcher() override;
    DownloadWatcher(const DownloadWatcher&) = delete;
    DownloadWatcher& operator=(const DownloadWatcher&) = delete;

    // Watches the folder and lists it once as the first scan; nothing when it watches already.
    // A folder that cannot be watched (not there yet) is tried again every kRetry, and so is one
    // that goes away while watched: the next watch begins with a first scan again.
    void start();
    // Ends the watch, its retries and the once-a-second listing; the lists and all bookkeeping stay.
    void stop();
    bool watching() const { return m_wd >= 0; }
    // Reads the folder's queued changes and schedules the listing they call for.
    void pump();

    // One progress report of the browser extension (an object of "id", "state", "name",
    // "received", "total", "browser"); taken whether or not the folder is watched.
    void browserUpdate(const ostrel::JSONValue& report);

    // Called for each download that a listing after the first finds finished.
    std::function<void(const Finished&)> onFinished;

    const std::vector<Active>& active() const override { return m_active; }
    const std::vector<Finished>& finished() const override { return m_finished; }
    void open(const QUrl& url) override;
    void reveal(const QUrl& url) override;
    void openFolder() override;

    // A listing is on its way after folder events; the once-a-second listing runs.
    bool pending() const { return m_pending; }
    bool polling() const { return m_poll.active(); }
    const std::filesystem::path& folder() const { return m_hosts.folder; }

    // What a Safari-style bundle holds so far: the byte counts of its "Info.plist", else the
    // sum of its other files' sizes (0 when it cannot be listed).
    struct Progress {
        std::int64_t bytes = 0;
        std::optional<std::int64_t> total;
    };
    static Progress bundleProgress(const std::filesystem::path& bundle);
    // The name shown for a partial file: its name without the partial extension (and without
    // the random part Firefox puts before the extension), or "Download" in the language for the
    // names browsers give before the final one.
    static std::string displayName(const std::filesystem::path& partialFile, Language language);

private:
    struct Sample {
        std::int64_t bytes = 0;
        Date date;
        double speed = 0;
        Date started;
    };
    // What tells one file under a name from another that took its place.
    struct Stamp {
        std::optional<std::uint64_t> inode;
        std::optional<Date> changed;
        std::optional<std::int64_t> size;
        bool operator==(const Stamp&) const = default;
    };

    void attach();
    void retryLater();
    void schedule();
    void scan(bool initial);
    void publish(std::vector<Active> files);
    void forgetQuietBrowsers(Date now);
    void updatePolling();
    std::vector<Active> folderEntries() const;

    Hosts m_hosts;
    std::vector<Active> m_active;
    std::vector<Finished> m_finished;
    int m_fd = -1;
    int m_wd = -1;
    // Between start() and stop().
    bool m_wanted = false;
    Timer m_retry;
    std::shared_ptr<void> m_readable;
    Timer m_poll;
    Timer m_debounce;
    bool m_pending = false;
    std::map<std::string, Stamp> m_known;
    // The final names of the partial files at the last listing.
    std::set<std::string> m_partials;
    std::map<std::string, Sample> m_samples;
    std::map<std::string, Active> m_browser;
    std::map<std::string, Date> m_recent;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace pelmora::browser
