// SPDX-License-Identifier: MIT
#pragma once

#include "updates/WidgetShared.h"

#include "agents/AgentStatus.h"
#include "system/SystemSnapshot.h"

#include "host/RunLoop.h"
#include "host/WidgetCenter.h"

#include <QImage>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pelmora {

class FeatureHub;

// The application's side of the desktop widgets: every 4 s while it runs it builds the snapshot
// from the song now playing, the latest system sample, the coding agents and the interface
// language, and only when a widget kind needs it writes the cover, then "snapshot.json", into
// the shared container and asks the widget host to reload exactly those kinds once they are
// written. A tick while the last write is still on its way writes nothing. It also carries out
// the widgets' six command links. Main thread only.
class WidgetFeed {
public:
    // What the feed reads of areas above its own, looked up at each use.
    struct Links {
        // The main-panel model's latest system sample; none without a model.
        std::function<std::optional<SystemSnapshot>(FeatureHub&)> sample = nullptr;
        // Selects the system pane and shows the main panel; nothing without a model.
        std::function<void(FeatureHub&)> showSystem = nullptr;
        // Shows the music stage at once as a preview.
        std::function<void(FeatureHub&)> previewStage = nullptr;
    };
    struct Hosts {
        RunLoop& loop;
        WidgetCenter& center;
        // Whether the container can be made and written; none: worked out once for the process.
        std::optional<bool> available = std::nullopt;
        // Bytes free for the person on "/"; none: statvfs.
        std::function<std::optional<double>()> freeDisk = nullptr;
        // The computer's name for people; none: the host's, else "Computer".
        std::function<std::string()> computerName = nullptr;
        // The coding agents in the monitor's order; none: the hub's monitor.
        std::function<std::vector<AgentStatus>(FeatureHub&)> agents = nullptr;
        // Runs a tick's writes of the cover and the snapshot away from the main thread, in the
        // order given (a flush of a busy disk can take seconds); none: at once, in the tick.
        std::function<void(std::function<void()>)> write = nullptr;
    };

    static constexpr auto kInterval = std::chrono::seconds(4);
    static constexpr double kMacRefresh = 300;
    static constexpr double kAgentsRefresh = 600;
    static constexpr double kDiskRefresh = 600;

    WidgetFeed(Hosts hosts, Links links);
    ~WidgetFeed();
    WidgetFeed(const WidgetFeed&) = delete;
    WidgetFeed& operator=(const WidgetFeed&) = delete;

    // The feed of the hub that runs now; none before its maker ran and after it went.
    static WidgetFeed* shared();
    // Installs the maker that gives the hub its feed with the apply step "widgets"; once, before
    // the hub starts. The bus center reaches the widget host.
    static void install(Links links);

    // The container can be made and written by this process (worked out once, making nothing).
    static bool containerWritable();
    bool available() const;
    bool running() const { return m_timer.active(); }

    // Keeps the hub for commands even when the feed cannot run; then ticks now and every 4 s.
    void start(FeatureHub& hub);
    // Stops the ticks; files, the last snapshot and the reload times stay.
    void stop();
    // Does nothing before the first start of the process.
    void perform(WidgetShared::Command command);

    // One tick: public for tests.
    void update();
    WidgetSnapshot make(FeatureHub& hub);

    static bool trackChanged(const std::optional<WidgetSnapshot::Track>& old,
                             const std::optional<WidgetSnapshot::Track>& now);
    static bool macChanged(const std::optional<WidgetSnapshot::Mac>& old, const std::optional<WidgetSnapshot::Mac>& now);
    static bool agentsChanged(const std::vector<WidgetSnapshot::Agent>& old,
                              const std::vector<WidgetSnapshot::Agent>& now);
    // The free space of the volume at the path, in bytes; none when it cannot be read.
    static std::optional<double> freeBytes(const std::filesystem::path& path);

    const std::optional<WidgetSnapshot>& written() const { return m_written; }

private:
    // What a tick does to the cover's file: nothing (no file), remove it (no picture), or write it.
    struct Cover {
        std::optional<std::filesystem::path> file;
        std::optional<std::string> jpeg;
    };
    Cover cover(const QImage& image);
    static void writeCover(const Cover& cover, const std::filesystem::path& folder);
    void landed(bool ok, WidgetSnapshot snapshot, const std::vector<std::string_view>& kinds);
    double since(base::WallTime then) const;

    Hosts m_hosts;
    Links m_links;
    FeatureHub* m_hub = nullptr;
    Timer m_timer;
    std::optional<WidgetSnapshot> m_written;
    bool m_writing = false;
    std::optional<qint64> m_artworkWritten;
    base::WallTime m_macReloaded{};
    base::WallTime m_agentsReloaded{};
    struct Disk {
        std::optional<double> free;
        base::WallTime read{};
        std::string name;
    } m_disk;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace pelmora
