// SPDX-License-Identifier: MIT
#pragma once

// The automations engine: keeps the person's automations and their file, watches for the ten
// kinds of trigger event, decides which automations an event fires, checks their conditions and
// runs their steps. Main thread only.

#include "automations/AutomationRename.h"
#include "automations/Automation.h"
#include "automations/AutomationFile.h"
#include "automations/FolderWatcher.h"
#include "automations/SeenFolders.h"
#include "agents/AgentLimit.h"
#include "host/RunLoop.h"
#include "island/IslandNotice.h"
#include "island/Observers.h"

#include <Base/Result.h>

#include <QUuid>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {
class Workspace;
}

namespace pelmora {

class ActionError;
class LiveActivity;
class LiveActivityCenter;
class PowerSourceHost;
class SoundPlayer;
class SuiteSettings;
template <typename T> class Setting;

// The machine's own battery as the engine samples it.
struct BatteryState {
    int percent = 0;
    bool onAC = false;
    bool operator==(const BatteryState&) const = default;

    // Nothing on a machine without a battery of its own, or when the system says nothing.
    static std::optional<BatteryState> read(const PowerSourceHost& sources);
};

// The texts a run shows, in four languages.
namespace AutomationPhrases {
extern const Phrase title;
extern const Phrase noFile;
extern const Phrase badLink;
extern const Phrase noAction;
extern const Phrase badFolder;
// "The automations file could not be read; it was kept as <name>."
std::string damaged(std::string_view keptAs);
std::string noDevice(std::string_view name);
std::string noApp(std::string_view name);
std::string noShortcut(std::string_view name);
// Automations whose steps put files into each other's folders, by their names.
std::string feedEachOther(std::string_view names);
} // namespace AutomationPhrases

class AutomationEngine {
public:
    // What the engine reaches of the program. Members left empty are features this program (or
    // test) does not have: their triggers never fire and their steps find nothing to do.
    struct Hosts {
        RunLoop& loop;
        // The automations file; empty: the standard place, read at start().
        std::filesystem::path store = {};
        // No file at all, neither read nor written: the panel pictures' engine.
        bool inMemory = false;
        // The feature's master switch; none: always on.
        std::function<bool()> switchedOn = nullptr;
        // The running applications (desktop ids as identifiers) and their launch and quit news.
        std::shared_ptr<ostrel::Workspace> workspace = nullptr;
        // The identifier of this program, whose own launches never count.
        std::string ownId = "com.pelmora.menu";
        std::shared_ptr<const PowerSourceHost> power = nullptr;
        // The names of the sound outputs and the current default one; none: no sound devices.
        std::function<std::optional<std::vector<std::string>>()> outputs = nullptr;
        std::function<std::optional<std::string>()> currentOutput = nullptr;
        // Makes the default output the one of that name.
        std::function<void(const std::string&)> selectOutput = nullptr;
        std::function<void(double)> setVolume = nullptr;
        // Asks the outputs to be read again.
        std::function<void()> reloadOutputs = nullptr;
        // Lets the program's event loop read the folder watchers' news.
        FolderWatcher::WatchDescriptor watchDescriptor = nullptr;

        // --- what runs use
        std::function<void(IslandNotice)> notify = nullptr;
        LiveActivityCenter* live = nullptr;
        SuiteSettings* settings = nullptr;
        SoundPlayer* sounds = nullptr;
        // The file of a named event sound; empty for an unknown name.
        std::function<std::filesystem::path(std::string_view)> soundFile = nullptr;
        std::function<bool()> micMuted = nullptr;
        std::function<void(bool)> setMicMuted = nullptr;
        // The desktop entry of that id, started; false when there is no such entry.
        std::function<bool(const std::string&)> openApp = nullptr;
        // Asks the application with that desktop id to quit.
        std::function<void(const std::string&)> quitApp = nullptr;
        std::function<void(const std::string&)> openLink = nullptr;
        // The program that runs the person's shortcuts ("run" and a name, or "list").
        std::filesystem::path shortcuts = {};
        double shortcutSeconds = 120;
        std::function<void(const std::vector<std::filesystem::path>&)> shelveFiles = nullptr;
        std::function<void(const std::string&)> shelveText = nullptr;
        std::function<void(const std::string&)> copyText = nullptr;
    };

    explicit AutomationEngine(Hosts hosts);
    ~AutomationEngine();
    AutomationEngine(const AutomationEngine&) = delete;
    AutomationEngine& operator=(const AutomationEngine&) = delete;

    // The hub's engine while the hub lives; nullptr before and after, and in pictures.
    static AutomationEngine* shared();
    // Makes the hub's engine when the hub starts, wired to its switch, notices, island and agents.
    static void install();
    // The program that runs the person's shortcuts: the one beside this program, unless the
    // defaults name another.
    static std::filesystem::path shortcutsProgram();

    // The alert sounds a sound step names, in the order a menu offers them: the desktop's event
    // sounds by their freedesktop names, each with the name an earlier version stored for it.
    struct AlertSound {
        std::string_view name;
        std::string_view earlier;
    };
    static const std::vector<AlertSound>& alertSounds();
    // The event sound of an alert sound named in any case, by today's or the earlier name; empty
    // for a name that is none.
    static std::string_view themedSound(std::string_view name);

    // Reads the file, follows the applications, starts the one-second poll and the folder
    // watchers; only the first call does anything.
    void start();
    bool started() const { return m_started; }

    const std::vector<Automation>& items() const { return m_items; }
    // Where an automations file that could not be read was kept; none when it read.
    const std::optional<std::filesystem::path>& damagedFile() const { return m_file.setAside(); }
    // Newest first, at most 30; never written to a file.
    const std::vector<AutomationRecord>& history() const { return m_history; }
    const std::set<QUuid>& running() const { return m_running; }
    // Told after items, history or running changed.
    int observe(std::function<void()> observer) { return m_observers.add(std::move(observer)); }
    void unobserve(int id) { m_observers.remove(id); }

    // A copy under a fresh id, never run, at the front; saved. Returns the copy.
    Automation add(const Automation& automation);
    // Replaces the item with the same id and saves; its run count and last run stay the stored
    // ones, so an editor's copy never undoes a run that ended meanwhile. Nothing when no item has
    // the id or nothing changed.
    void update(const Automation& automation);
    // Removes every item with the id and saves.
    void remove(const QUuid& id);
    void setEnabled(const QUuid& id, bool enabled);

    // Starts the automation's steps on a copy of the event and returns at once; nothing while
    // the same automation runs.
    void run(const Automation& automation, const AutomationEvent& event = AutomationEvent::manual());

    // --- events
    void agentFinished(const AgentFinish& finish);
    void appChanged(const std::string& identifier, const std::string& name, bool launched);
    void fileAdded(const std::filesystem::path& file);
    // One poll: outputs, battery (even seconds), the minute of the day.
    void poll();
    bool passes(const AutomationCondition& condition) const;
    // The folders watched now.
    std::vector<std::filesystem::path> watchedFolders() const;
    FolderWatcher* watcher(const std::filesystem::path& folder) const;

    // --- helpers
    static std::string clock(std::int64_t minutes);
    static int weekday(std::chrono::system_clock::time_point date);
    static std::string expand(std::string_view typed);
    static std::set<std::string> extensions(std::string_view text);
    // Placeholders of the event filled in, unknown ones removed, ends trimmed.
    static std::string fill(std::string_view text, const AutomationEvent& event);
    // The rename step's patterns (AutomationRename.h).
    static base::Result<std::vector<std::filesystem::path>, std::string>
    rename(const std::vector<std::filesystem::path>& files, std::string_view pattern,
           std::chrono::system_clock::time_point now) {
        return AutomationRename::rename(files, pattern, now);
    }
    static std::string renamed(const std::string& filename, std::string_view pattern, std::size_t n,
                               std::chrono::system_clock::time_point now) {
        return AutomationRename::renamed(filename, pattern, n, now);
    }
    static bool hidesFiles(std::string_view pattern) { return AutomationRename::hidesFiles(pattern); }
    // The settings switch of the feature catalogue's item with that id, or none.
    static Setting<bool>* featureKey(SuiteSettings& settings, std::string_view name);

private:
    struct RunState;
    using Match = std::function<bool(const AutomationTrigger&)>;

    static void setShared(AutomationEngine* engine);
    base::WallTime now() const { return m_hosts.loop.now(); }
    bool switchedOn() const { return !m_hosts.switchedOn || m_hosts.switchedOn(); }
    // A file's event also names the file and the automations whose steps made it: none of
    // those runs on it, and its runs are kept in the folders' file until they end.
    struct FileOrigin {
        std::string file;
        std::set<QUuid> madeBy;
    };
    void fire(AutomationTrigger::Kind kind, const AutomationEvent& event, const Match& matches,
              const std::optional<FileOrigin>& origin = std::nullopt);
    // Fires the file's automations without writing the folders' file; the caller writes it.
    void reported(const std::filesystem::path& file);
    // A run of the automation; `journal`: its entry in the folders' file, from whose step it goes on.
    void begin(const Automation& automation, const AutomationEvent& event, std::optional<std::uint64_t> journal,
               std::set<QUuid> madeBy, std::size_t step = 0,
               std::vector<std::pair<std::filesystem::path, std::filesystem::path>> moves = {});
    // Carries on the runs a stop cut short, and those that waited their turn.
    void resumeRuns();
    void tellLoop(const Automation& automation, const std::set<QUuid>& madeBy);
    // The moves of a rename or move step, written down before they are made.
    void placeFiles(const std::shared_ptr<RunState>& state,
                    std::vector<std::pair<std::filesystem::path, std::filesystem::path>> moves,
                    std::function<void(std::optional<std::string>)> done);
    void madeFiles(const std::shared_ptr<RunState>& state, const std::vector<std::filesystem::path>& files);
    void save();
    // starting: the watchers take up what their folders held when the program last ran.
    void refreshWatchers(bool starting = false);
    void followApps();
    void changed() { m_observers.notify(); }
    std::optional<BatteryState> battery() const;
    static AutomationEvent batteryEvent(const BatteryState& state);

    void nextStep(const std::shared_ptr<RunState>& state);
    void perform(const std::shared_ptr<RunState>& state, std::function<void(std::optional<std::string>)> done);
    void finishRun(const std::shared_ptr<RunState>& state, std::optional<std::string> failure);
    void switchOutput(const std::shared_ptr<RunState>& state, std::string name, int search,
                      std::function<void(std::optional<std::string>)> done);

    Hosts m_hosts;
    AutomationFile m_file;
    std::vector<Automation> m_items;
    std::vector<AutomationRecord> m_history;
    std::set<QUuid> m_running;
    Observers<> m_observers;
    Timer m_tick;
    std::uint64_t m_workspaceToken = 0;
    bool m_observing = false;
    std::map<std::string, std::unique_ptr<FolderWatcher>> m_watchers;
    // What each watcher had seen, kept across runs.
    SeenFolders m_seen;
    std::optional<std::set<std::string>> m_outputs;
    std::optional<BatteryState> m_battery;
    // The applications seen last, by process, with their identifier and name.
    std::optional<std::map<std::int32_t, std::pair<std::string, std::string>>> m_apps;
    int m_minute = -1;
    // When each automation last fired (for a file: each automation and file).
    std::map<std::pair<QUuid, std::string>, base::WallTime> m_fired;
    // Files that landed while their automation ran, run afterwards in order.
    struct Waiting {
        AutomationEvent event;
        std::optional<std::uint64_t> journal;
        std::set<QUuid> madeBy;
        std::size_t step = 0;
        std::vector<std::pair<std::filesystem::path, std::filesystem::path>> moves;
    };
    std::map<QUuid, std::vector<Waiting>> m_queued;
    // The automations found feeding each other's folders, each ring told once.
    std::set<std::set<QUuid>> m_loopsTold;
    bool m_started = false;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    // How a program running on a thread of its own hands its answer back, while the engine lives.
    struct LoopLink {
        std::mutex mutex;
        RunLoop* loop = nullptr;
    };
    std::shared_ptr<LoopLink> m_link = std::make_shared<LoopLink>();
};

} // namespace pelmora
