// SPDX-License-Identifier: MIT
#pragma once

#include "system/AppUsage.h"
#include "system/KeystrokeCounter.h"

#include "spine/WorkRange.h"

#include "host/KeyboardWatch.h"
#include "host/RunLoop.h"
#include "host/SessionPresence.h"
#include "host/SleepWatch.h"

#include <OstrelMac/MacSystem.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pelmora {

// What the activity tracker listens to and where it keeps its record.
struct ActivityHosts {
    // Writes "activity.json", one write after another.
    RunLoop& io;
    KeyboardWatch& keyboard;
    // The seconds since the last input, and the screen lock, asked once a second.
    const SessionPresence& presence;
    SleepWatch& sleep;
    // The applications and which one is in front; none: the platform's, read at start().
    std::shared_ptr<ostrel::Workspace> workspace = nullptr;
    // The program's own folder of application data ($XDG_DATA_HOME/PELMORA).
    std::filesystem::path folder;
    // This process: time in its own panels goes to the application behind them.
    std::int32_t ownPid = 0;
};

// For each calendar day, how long every application was in front while the person was active
// and how much was typed in it (counts only), kept for 30 days in "activity.json"; and the two
// lists the work pane shows: today, and the last seven days merged per application. The panel
// model makes it, starts it, ticks it every second and saves it on quit. Between, the record is
// saved every 30 counted seconds, when another application comes to the front and when sleep or
// the lock pauses counting: a crash loses at most 30 s of one application. Main thread only.
class ActivityTracker {
public:
    // day key ("2026-03-01") → application id → its usage that day.
    using Days = std::map<std::string, std::map<std::string, AppUsage>>;
    enum class Field { today, week, typingActive, typingFailed };
    static constexpr const char* kFileName = "activity.json";

    // loop: the main loop, whose clock is the tracker's. persist: the record is read and written.
    ActivityTracker(RunLoop& loop, ActivityHosts hosts, bool persist);
    ~ActivityTracker();
    ActivityTracker(const ActivityTracker&) = delete;
    ActivityTracker& operator=(const ActivityTracker&) = delete;

    // Follows the application in front, sleep and wake, and publishes.
    void start();
    // One second's accounting; visible: the work pane is on screen.
    void tick(bool visible);
    void publish();
    void enableTyping();
    // Keeps today and the 29 days before and writes the record, on `io` unless synchronously.
    void save(bool synchronously = false);
    // Sample figures for the panel pictures, never saved.
    void seedPreview();

    const std::vector<AppUsage>& today() const { return m_today; }
    const std::vector<AppUsage>& week() const { return m_week; }
    bool typingActive() const { return m_typingActive; }
    bool typingFailed() const { return m_typingFailed; }
    const std::vector<AppUsage>& rows(WorkRange range) const { return range == WorkRange::week ? m_week : m_today; }
    double seconds(WorkRange range, AppCategory category) const;
    // (characters, tokens) typed in editors and assistants.
    std::pair<std::int64_t, std::int64_t> typing(WorkRange range) const;

    // Sleep or a locked screen pauses; any resume ends the pause.
    void pause();
    void resume();
    bool paused() const { return m_paused; }
    const Days& days() const { return m_days; }
    const std::filesystem::path& fileURL() const { return m_file; }
    // Where a record that could not be read was moved before anything replaced it.
    const std::optional<std::filesystem::path>& setAsidePath() const { return m_setAside; }

    int observe(std::function<void(Field)> observer);
    void unobserve(int id);

    // The day key of a moment, in the local time zone.
    static std::string dayKey(base::WallTime when);
    // The keys of the n days that end on the day of `now`, that day first.
    static std::vector<std::string> recentKeys(base::WallTime now, int n);

private:
    struct Current {
        std::string bundleID;
        std::string name;
    };
    void load();
    void activate(const std::optional<ostrel::Workspace::Application>& app);
    void activateFront();
    void record(const std::function<void(AppUsage&)>& change);
    void changed(Field field);

    RunLoop& m_loop;
    ActivityHosts m_hosts;
    bool m_persist;
    std::filesystem::path m_file;
    KeystrokeCounter m_keys;
    std::shared_ptr<ostrel::Workspace> m_workspace;
    std::uint64_t m_observerToken = 0;
    bool m_started = false;

    std::vector<AppUsage> m_today;
    std::vector<AppUsage> m_week;
    bool m_typingActive = false;
    bool m_typingFailed = false;
    Days m_days;
    std::optional<Current> m_current;
    base::WallTime m_lastTick;
    bool m_paused = false;
    bool m_lockSeen = false;
    bool m_dirty = false;
    int m_unsavedTicks = 0;
    int m_hiddenTicks = 0;
    std::optional<std::filesystem::path> m_setAside;
    // Shared with the writes queued on `io`.
    struct Writes {
        std::mutex lock;
        std::uint64_t latest = 0;
    };
    std::shared_ptr<Writes> m_writes = std::make_shared<Writes>();

    std::map<int, std::function<void(Field)>> m_observers;
    int m_nextObserver = 1;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace pelmora
