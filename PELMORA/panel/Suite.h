// SPDX-License-Identifier: MIT
#pragma once

#include "spine/Language.h"
#include "spine/SuiteSettings.h"

#include "island/AgentNotices.h"
#include "island/FeatureHub.h"
#include "island/IslandController.h"
#include "island/IslandModel.h"
#include "island/IslandNotice.h"
#include "island/LiveActivityCenter.h"
#include "island/PandaMood.h"
#include "island/PandaVoice.h"
#include "island/TimerCenter.h"
#include "agents/AgentApprovals.h"
#include "agents/AgentLauncher.h"
#include "agents/AgentMonitor.h"
#include "agents/AgentResults.h"

#include "phonelink/CloudService.h"

#include "system/PowerEvents.h"

#include "host/AppBus.h"
#include "host/DefaultsStore.h"
#include "host/LaunchHost.h"

#include "host/KeychainHost.h"
#include "host/PowerSourceHost.h"
#include "host/RunLoop.h"
#include "host/SoundPlayer.h"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pelmora {

class CalendarFeed;
class CallButtons;
class CallFeed;
class Lyrics;
class NowPlaying;
class AppModel;
class BeamBeacon;
class BeamFeature;
class BeamStage;
class BluetoothHost;
class DownloadWatcher;
class ShelfStore;

// The feature hub: owns one object of every feature of the suite, creates them together,
// starts the always-on ones when the main panel's model hands it the application, brings
// every other one in line with the feature switches whenever a switch changes (one apply()
// per turn of the main loop), runs a one-second housekeeping tick, turns feature events into
// notices and stops the long-running features at quit. Main thread only.
//
// A feature joins the hub with a member (created in the constructor at its place in the
// order), its row in the settings-to-feature table, its notices in wireEvents() and, when
// it runs for long, its row in the shutdown list.
class Suite final : public FeatureHub {
public:
    struct Hosts {
        RunLoop& loop;
        // The application's bus name; none when the program has no bus (scripted
        // control then never arrives).
        AppBus* bus = nullptr;
        // The process's arguments, the executable first.
        std::vector<std::string> arguments;
        // The desktop's sound output; none: clips play into a log kept by the hub (tests,
        // panel pictures).
        SoundPlayer* sounds = nullptr;
        // The folder of the mascot's clips; empty: the ones shipped beside the program.
        std::filesystem::path clips = {};
        // Where features keep what must outlive the process (the timers); none: nothing is kept.
        DefaultsStore* defaults = nullptr;
        // Brings Claude Code's hook entries in line with the two wishes; none leaves the
        // person's Claude Code settings alone (tests).
        std::function<void(bool enabled, bool results)> syncClaudeHooks = nullptr;
        // The power sources the power watcher reads; none: no power information, so no
        // power events.
        std::shared_ptr<const PowerSourceHost> powerSources = nullptr;
        // Whether the person can see the screen (the lock, the screen saver, the display's
        // sleep), kept alive longer than the hub by whoever hands it over; none: always seen.
        const SessionPresence* presence = nullptr;
        // The coding agents' readers; none: the person's own files.
        std::function<AgentScanner::Parts()> agentReaders = nullptr;
        // Where the agent launcher opens terminals, the clipboard and the folder chooser;
        // none: the desktop's own.
        LaunchHost* launchDesktop = nullptr;

        // The person's keychain, where the phone link keeps its session and keys; none: one
        // in memory for the run.
        std::shared_ptr<KeychainHost> keychain = nullptr;

        // The launcher's home, shell, folders and scripts; none: this person's.
        std::optional<AgentLauncher::Options> launcherOptions = std::nullopt;

        // Bluetooth LE for Beam's proximity beacon; none: no Bluetooth, so the beacon is silent.
        std::shared_ptr<BluetoothHost> bluetooth = nullptr;
    };

    explicit Suite(Hosts hosts);
    ~Suite() override;
    Suite(const Suite&) = delete;
    Suite& operator=(const Suite&) = delete;

    // --- state
    Language language() const override { return m_language; }
    void setLanguage(Language language) override;
    const std::vector<float>& spectrumLevels() const override { return m_spectrumLevels; }
    void setSpectrumLevels(std::vector<float> levels) override;
    bool micMuted() const override { return m_micMuted; }
    void setMicMuted(bool muted) override;
    std::optional<std::chrono::system_clock::time_point> recordingSince() const override { return m_recordingSince; }
    void setRecordingSince(std::optional<std::chrono::system_clock::time_point> since) override;
    // The main panel's model once started; nullptr before and once it is gone.
    AppModel* app() const { return m_app; }
    RunLoop& loop() const override { return m_loop; }
    bool started() const override { return m_started; }
    bool interactive() const override;

    int observe(std::function<void(Field)> observer) override;
    void unobserve(int id) override;

    // --- life
    // Runs once: keeps the model, takes its language, applies the settings on every change,
    // wires the feature events, makes the features from outside, starts the always-on features
    // and the tick, and applies once.
    void start(AppModel& app);
    void apply() override;
    // Stops the long-running features, in their order. The tick keeps running; a second call
    // does nothing.
    void shutdown();
    // A permission that features wait for was granted.
    void accessibilityGranted() { apply(); }
    void openSettings() override;
    void openAutomations() override;

    // --- features (created with the hub, living as long as it)
    IslandModel& island() override { return *m_island; }
    IslandController* islandController() const override { return m_islandController.get(); }
    void openIsland(IslandTab tab) override;
    TimerCenter& timers() override { return *m_timers; }
    ShelfStore* shelf() const override { return m_shelf; }
    void setShelf(ShelfStore* shelf) override { m_shelf = shelf; }
    DownloadWatcher* downloads() const override { return m_downloads; }
    void setDownloads(DownloadWatcher* downloads) override { fill(m_downloads, downloads); }
    BrowserPages* browserPages() const override { return m_browserPages; }
    void setBrowserPages(BrowserPages* pages) override { m_browserPages = pages; }
    ClipboardFeed* clipboard() const override { return m_clipboard; }
    void setClipboard(ClipboardFeed* clipboard) override { m_clipboard = clipboard; }
    LiveActivityCenter& live() override { return *m_live; }
    AppBus* bus() const override { return m_bus; }
    PowerEvents& power() { return *m_power; }
    PandaVoice& pandaVoice() override { return *m_pandaVoice; }
    SoundPlayer& sounds() override { return *m_sounds; }

    // --- notices
    void notify(IslandNotice notice) override;
    bool noticesShow() const override;
    // The mood that fits a notice.
    static PandaMood pandaMood(const IslandNotice& notice);

    // --- coding agents
    AgentMonitor& agents() override { return *m_agents; }
    AgentResults& results() { return *m_results; }
    AgentLauncher& launcher() override { return *m_launcher; }
    AgentApprovals& approvals() { return *m_approvals; }
    // The agents' notices, which the desk's and the monitor's events go to.
    AgentNotices& agentNotices() { return *m_agentNotices; }

    // The phone link: the model starts it after the hub and stops it first.
    CloudService& cloud() { return *m_cloud; }
    // Beam's stage, made on the first beam that needs it; none without a desktop to show it on.
    BeamStage* beamStage();
    BeamBeacon& beamBeacon();
    // Keeps Claude Code's hook entries in line with the settings.
    void syncClaudeHooks();
    // Per Claude Code session, the ids of its requests whose notice is still open, in arrival order.
    const std::map<std::string, std::vector<std::string>>& pendingAsks() const { return m_agentNotices->pendingAsks(); }

    // --- call controls
    bool callMicOff() const override;
    // The call's buttons, handed over by the assembly when the calls feature is made; none: the
    // microphone button mutes every microphone.
    void setCallButtons(CallButtons* buttons) { m_callButtons = buttons; }
    CallButtons* callButtons() const { return m_callButtons; }
    void toggleCallMic() override;
    std::shared_ptr<const PowerSourceHost> powerSources() const override { return m_powerSources; }
    const SessionPresence* presence() const override { return m_presence; }

    // --- the home tab's feeds
    NowPlaying* nowPlaying() const override { return m_nowPlaying; }
    void setNowPlaying(NowPlaying* feed) override { fill(m_nowPlaying, feed); }
    Lyrics* lyrics() const override { return m_lyrics; }
    void setLyrics(Lyrics* feed) override { fill(m_lyrics, feed); }
    // What the phone link is sent of the lyrics in the slot; nothing while the slot holds none.
    CloudReports::Lyrics lyricsReport() const;
    CalendarFeed* calendar() const override { return m_calendar; }
    void setCalendar(CalendarFeed* feed) override { fill(m_calendar, feed); }
    CallFeed* calls() const override { return m_calls; }
    void setCalls(CallFeed* feed) override { fill(m_calls, feed); }

    // The process's arguments, the executable first.
    const std::vector<std::string>& arguments() const { return m_arguments; }
    // Held weakly by callbacks that must do nothing once the hub is gone.
    std::weak_ptr<int> alive() const { return m_alive; }

    // Brings the phone link's pairing window forward, set by the panel that owns it; none:
    // a phone's request waits for the window to be opened.
    std::function<void()> showPairing = nullptr;

    // --- the tables (read by tests; extended by features kept outside the hub)
    void addApplyStep(ApplyStep step) override { m_applySteps.push_back(std::move(step)); }
    void addShutdownStep(ShutdownStep step) override { m_shutdownSteps.push_back(std::move(step)); }
    void addHousekeepingStep(std::function<void()> step) override { m_housekeeping.push_back(std::move(step)); }
    std::vector<std::string> applyStepNames() const override;
    std::vector<std::string> shutdownStepNames() const override;
    bool applyPending() const override { return m_applying; }

private:
    void scheduleApply();
    void wireEvents();
    void housekeeping();
    void changed(Field field);
    // Puts a feed into its slot; the views that read the slot hear of it.
    template <typename Feed> void fill(Feed*& slot, Feed* feed) {
        if (slot == feed)
            return;
        slot = feed;
        changed(Field::feeds);
    }

    RunLoop& m_loop;
    AppBus* m_bus;
    std::vector<std::string> m_arguments;
    std::function<void(bool, bool)> m_syncClaudeHooks;
    // Callbacks hold this weakly; it goes with the hub.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);

    // Declared (so made) before the features and gone after them: the island speaks through
    // the voice, and the voice's clips through the player.
    std::unique_ptr<SoundPlayer> m_ownSounds;
    SoundPlayer* m_sounds = nullptr;
    std::unique_ptr<PandaVoice> m_pandaVoice;
    // The features, in their order.
    std::unique_ptr<IslandModel> m_island;
    // Declared after the model it tracks, so it goes first.
    std::unique_ptr<IslandController> m_islandController;
    std::vector<std::shared_ptr<void>> m_outsideFeatures;
    std::unique_ptr<TimerCenter> m_timers;
    std::unique_ptr<LaunchHost> m_ownLaunchDesktop;
    std::unique_ptr<AgentMonitor> m_agents;
    std::unique_ptr<AgentResults> m_results;
    std::unique_ptr<AgentLauncher> m_launcher;
    std::unique_ptr<AgentApprovals> m_approvals;
    std::unique_ptr<AgentNotices> m_agentNotices;
    std::unique_ptr<LiveActivityCenter> m_live;
    std::shared_ptr<const PowerSourceHost> m_powerSources;
    const SessionPresence* m_presence = nullptr;
    std::unique_ptr<PowerEvents> m_power;
    std::unique_ptr<BeamFeature> m_beam;
    std::unique_ptr<CloudService> m_cloud;
    ShelfStore* m_shelf = nullptr;
    DownloadWatcher* m_downloads = nullptr;
    BrowserPages* m_browserPages = nullptr;
    ClipboardFeed* m_clipboard = nullptr;

    Language m_language = Language::en;
    std::vector<float> m_spectrumLevels;
    bool m_micMuted = false;
    std::optional<std::chrono::system_clock::time_point> m_recordingSince;
    NowPlaying* m_nowPlaying = nullptr;
    Lyrics* m_lyrics = nullptr;
    CalendarFeed* m_calendar = nullptr;
    CallFeed* m_calls = nullptr;
    CallButtons* m_callButtons = nullptr;
    AppModel* m_app = nullptr;
    bool m_started = false;
    // The island's window waits for the start's first loop turn (host/AfterFirstTurn.h).
    bool m_islandHeld = false;
    void makeHeldIsland();
    bool m_applying = false;
    bool m_shutDown = false;
    Timer m_tick;

    std::vector<ApplyStep> m_applySteps;
    std::vector<ShutdownStep> m_shutdownSteps;
    std::vector<std::function<void()>> m_housekeeping;
    std::map<int, std::function<void(Field)>> m_observers;
    int m_nextObserver = 1;
};

} // namespace pelmora
