// SPDX-License-Identifier: MIT
#pragma once

#include "spine/Language.h"
#include "spine/SuiteSettings.h"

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
class CallFeed;
class Lyrics;
class NowPlaying;
class AppModel;
class BeamBeacon;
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
class Suite {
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

    // Observable fields; observers hear of every change.
    enum class Field { language, spectrumLevels, micMuted };

    // One row of the settings-to-feature table: reads the settings afresh and starts or
    // stops its feature. Each start is a no-op for a feature that runs and each stop one for
    // a feature that is stopped, so applying twice changes nothing.
    struct ApplyStep {
        std::string name;
        std::function<void(const SuiteSettings&)> run;
    };
    struct ShutdownStep {
        std::string name;
        std::function<void()> run;
    };

    explicit Suite(Hosts hosts);
    ~Suite();
    Suite(const Suite&) = delete;
    Suite& operator=(const Suite&) = delete;

    // The hub of this process while one exists (the main panel's model makes it);
    // nullptr before and after.
    static Suite* shared();

    // --- state
    Language language() const { return m_language; }
    // Every Phrase and formatter follows; a write of the same value does nothing.
    void setLanguage(Language language);
    SuiteSettings settings;
    const std::vector<float>& spectrumLevels() const { return m_spectrumLevels; }
    void setSpectrumLevels(std::vector<float> levels);
    // Every microphone of the computer is muted by the suite.
    bool micMuted() const { return m_micMuted; }
    void setMicMuted(bool muted);
    // The main panel's model once started; nullptr before and once it is gone.
    AppModel* app() const { return m_app; }
    RunLoop& loop() const { return m_loop; }
    bool started() const { return m_started; }

    int observe(std::function<void(Field)> observer);
    void unobserve(int id);

    // --- life
    // Runs once: keeps the model, takes its language, applies the settings on every change,
    // wires the feature events, starts the always-on features and the tick, applies once and,
    // only when the program was started with "--qa", listens for scripted control.
    void start(AppModel& app);
    // Brings every feature in line with the current settings. Safe at any time, any number
    // of times, also before start().
    void apply();
    // Stops the long-running features, in their order. The tick keeps running; a second call
    // does nothing.
    void shutdown();
    // A permission that features wait for was granted.
    void accessibilityGranted() { apply(); }
    // Makes the main panel show its features pane.
    void openSettings();

    // --- features (created with the hub, living as long as it)
    IslandModel& island() { return *m_island; }
    // The island's window and pointer tracking: made by the first apply with the island on,
    // then kept; nullptr before, and always when no maker is installed (tests, no views).
    IslandController* islandController() const { return m_islandController.get(); }
    // Installed once by the island's views, which build on the hub.
    using IslandMaker = std::function<std::unique_ptr<IslandController>(Suite&)>;
    static void installIslandMaker(IslandMaker maker);
    // Features that build on the hub from outside it (their areas install a maker once): each is
    // made when the hub starts and kept until the hub goes.
    using FeatureMaker = std::function<std::shared_ptr<void>(Suite&)>;
    static void installFeature(FeatureMaker maker);
    // Turns the island on (applying the settings) when it was off, then opens it on the tab.
    void openIsland(IslandTab tab);
    TimerCenter& timers() { return *m_timers; }
    // The shelf and the downloads, which the island shows: set by their features (kept outside
    // the hub, outliving the island's views) before the island's views are made; none until then.
    ShelfStore* shelf() const { return m_shelf; }
    void setShelf(ShelfStore* shelf) { m_shelf = shelf; }
    DownloadWatcher* downloads() const { return m_downloads; }
    void setDownloads(DownloadWatcher* downloads) { m_downloads = downloads; }
    LiveActivityCenter& live() { return *m_live; }
    // The application's bus, for features that answer calls on it; none without a bus.
    AppBus* bus() const { return m_bus; }
    PowerEvents& power() { return *m_power; }
    // The mascot's voice and the output it plays through.
    PandaVoice& pandaVoice() { return *m_pandaVoice; }
    SoundPlayer& sounds() { return *m_sounds; }

    // --- notices
    // Shows a notice in the island while it and its notices are on; otherwise as a toast of
    // the main panel, dropped when there is no panel model.
    void notify(IslandNotice notice);
    // Whether a notice will reach the island now.
    bool noticesShow() const;
    // The mood that fits a notice.
    static PandaMood pandaMood(const IslandNotice& notice);

    // --- coding agents
    AgentMonitor& agents() { return *m_agents; }
    AgentResults& results() { return *m_results; }
    AgentLauncher& launcher() { return *m_launcher; }
    AgentApprovals& approvals() { return *m_approvals; }
    // A chat began to wait for the person (quiet: the hub brings a notice back, no chime).
    void chatWaits(AgentKind kind, const AgentChat& chat, bool quiet);
    // A waiting chat was answered in the agent itself.
    void chatAnswered(AgentKind kind, const AgentChat& chat);

    // The phone link: the model starts it after the hub and stops it first.
    CloudService& cloud() { return *m_cloud; }
    // Beam's stage, made on the first beam that needs it; none without a desktop to show it on.
    BeamStage* beamStage();
    BeamBeacon& beamBeacon() { return *m_beacon; }
    // Keeps Claude Code's hook entries in line with the settings.
    void syncClaudeHooks();
    // A permission request the desk keeps for the person: an urgent notice with Allow and Deny,
    // a command shown whole; one that may have been cut on its way here gets no Allow.
    void agentAsks(const AgentApprovals::Pending& request);
    void answeredFromPhone(const AgentApprovals::Pending& request, bool allowed);
    void agentAllowedItself(const AgentApprovals::Pending& request);
    // Claude Code's own message that it needs the person.
    void agentNeedsYou(const std::string& message, const std::string& project);
    // Per Claude Code session, the ids of its requests whose notice is still open, in arrival order.
    const std::map<std::string, std::vector<std::string>>& pendingAsks() const { return m_pendingAsks; }

    // --- call controls
    // Whether the call's microphone is off: every microphone muted by the suite, else the call's
    // own reported mute; off without a call.
    bool callMicOff() const;
    // No call controls reach the call application here, so this switches the suite's mute of
    // every microphone, with or without a call.
    void toggleCallMic() { setMicMuted(!m_micMuted); }

    // --- now playing, lyrics, the calendar and calls, read by the island's home tab: set by
    // their features (kept outside the hub, outliving the island's views) before the island's
    // views are made; none until then, and the home tab leaves their blocks out.
    NowPlaying* nowPlaying() const { return m_nowPlaying; }
    void setNowPlaying(NowPlaying* feed) { m_nowPlaying = feed; }
    Lyrics* lyrics() const { return m_lyrics; }
    void setLyrics(Lyrics* feed) { m_lyrics = feed; }
    CalendarFeed* calendar() const { return m_calendar; }
    void setCalendar(CalendarFeed* feed) { m_calendar = feed; }
    CallFeed* calls() const { return m_calls; }
    void setCalls(CallFeed* feed) { m_calls = feed; }

    // --- scripted control ("--qa"): words joined by "."
    void qa(std::string_view command);
    // The "context" commands, handled by the context actions while they run; none: ignored.
    std::function<void(const std::vector<std::string>& words)> contextQa = nullptr;
    // Brings the phone link's pairing window forward, set by the panel that owns it; none:
    // a phone's request waits for the window to be opened.
    std::function<void()> showPairing = nullptr;

    // --- the tables (read by tests; extended by features kept outside the hub)
    void addApplyStep(ApplyStep step) { m_applySteps.push_back(std::move(step)); }
    void addShutdownStep(ShutdownStep step) { m_shutdownSteps.push_back(std::move(step)); }
    void addHousekeepingStep(std::function<void()> step) { m_housekeeping.push_back(std::move(step)); }
    std::vector<std::string> applyStepNames() const;
    std::vector<std::string> shutdownStepNames() const;
    bool applyPending() const { return m_applying; }

private:
    void scheduleApply();
    void wireEvents();
    void housekeeping();
    void changed(Field field);
    void islandQa(const std::vector<std::string>& words);
    std::weak_ptr<int> alive() const { return m_alive; }
    void askClosed(const std::string& id, const std::string& session);
    void forgetAsk(const std::string& id, const std::string& session);
    void agentFinished(const AgentFinish& finish);
    void agentStarted(const AgentStatus& status);
    // A system sound by its name, unless the mascot will speak instead.
    void chime(std::string_view sound, bool mascotSpeaks);
    bool mascotWillSpeak(const IslandNotice& notice) const;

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
    std::unique_ptr<LiveActivityCenter> m_live;
    std::unique_ptr<PowerEvents> m_power;
    std::unique_ptr<BeamBeacon> m_beacon;
    std::unique_ptr<CloudService> m_cloud;
    std::unique_ptr<BeamStage> m_beam;
    ShelfStore* m_shelf = nullptr;
    DownloadWatcher* m_downloads = nullptr;

    Language m_language = Language::en;
    std::vector<float> m_spectrumLevels;
    bool m_micMuted = false;
    NowPlaying* m_nowPlaying = nullptr;
    Lyrics* m_lyrics = nullptr;
    CalendarFeed* m_calendar = nullptr;
    CallFeed* m_calls = nullptr;
    AppModel* m_app = nullptr;
    bool m_started = false;
    bool m_applying = false;
    bool m_shutDown = false;
    Timer m_tick;
    int m_qaObserver = 0;

    // The agents' requests waiting for an answer, by session.
    std::map<std::string, std::vector<std::string>> m_pendingAsks;

    std::vector<ApplyStep> m_applySteps;
    std::vector<ShutdownStep> m_shutdownSteps;
    std::vector<std::function<void()>> m_housekeeping;
    std::map<int, std::function<void(Field)>> m_observers;
    int m_nextObserver = 1;
};

} // namespace pelmora
