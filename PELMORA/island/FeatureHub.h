// SPDX-License-Identifier: MIT
#pragma once

#include "spine/Language.h"
#include "spine/SuiteSettings.h"

#include "island/IslandController.h"
#include "island/IslandModel.h"
#include "island/IslandNotice.h"
#include "island/LiveActivityCenter.h"
#include "island/PandaVoice.h"
#include "island/TimerCenter.h"
#include "agents/AgentLauncher.h"
#include "agents/AgentMonitor.h"

#include "host/AppBus.h"
#include "host/PowerSourceHost.h"
#include "host/RunLoop.h"
#include "host/SoundPlayer.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pelmora {

class CalendarFeed;
class CallFeed;
class Lyrics;
class NowPlaying;
class DownloadWatcher;
class ShelfStore;
class BrowserPages;
class ClipboardFeed;
class Mixer;
class SessionPresence;

// The feature hub as the features see it: the settings, the island with its notices, timers and
// live activities, the coding agents it shows, the slots other features fill, and the tables a
// feature adds its steps to. The program's assembly makes the one hub and hands it to each
// feature; a feature never reaches the assembly itself. Main thread only.
class FeatureHub {
public:
    // Observable fields; observers hear of every change. `feeds`: a feature's feed came into or
    // left one of the slots below (now playing, lyrics, the calendar, calls, downloads).
    enum class Field { language, spectrumLevels, micMuted, recording, feeds };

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

    // Installed once by the island's views, which build on the hub.
    using IslandMaker = std::function<std::unique_ptr<IslandController>(FeatureHub&)>;
    // Features that build on the hub from outside it (their areas install a maker once): each is
    // made when the hub starts and kept until the hub goes.
    using FeatureMaker = std::function<std::shared_ptr<void>(FeatureHub&)>;

    FeatureHub() = default;
    virtual ~FeatureHub() = default;
    FeatureHub(const FeatureHub&) = delete;
    FeatureHub& operator=(const FeatureHub&) = delete;

    // The hub of this process while one exists (the main panel's model makes it);
    // nullptr before and after.
    static FeatureHub* shared();
    static void installIslandMaker(IslandMaker maker);
    static void installFeature(FeatureMaker maker);

    // --- state
    SuiteSettings settings;
    virtual Language language() const = 0;
    // Every Phrase and formatter follows; a write of the same value does nothing.
    virtual void setLanguage(Language language) = 0;
    virtual const std::vector<float>& spectrumLevels() const = 0;
    virtual void setSpectrumLevels(std::vector<float> levels) = 0;
    // Every microphone of the computer is muted by the suite.
    virtual bool micMuted() const = 0;
    virtual void setMicMuted(bool muted) = 0;
    virtual RunLoop& loop() const = 0;
    virtual bool started() const = 0;
    // Started by a main panel's model that serves the person, not the rendering of pictures.
    virtual bool interactive() const = 0;

    virtual int observe(std::function<void(Field)> observer) = 0;
    virtual void unobserve(int id) = 0;

    // --- life
    // Brings every feature in line with the current settings. Safe at any time, any number
    // of times, also before the hub starts.
    virtual void apply() = 0;
    // Makes the main panel show its features pane.
    virtual void openSettings() = 0;
    // Makes the main panel show its automations tab; nothing where there is no main panel.
    virtual void openAutomations() {}

    // --- features (created with the hub, living as long as it)
    virtual IslandModel& island() = 0;
    // The island's window and pointer tracking: made by the first apply with the island on,
    // then kept; nullptr before, and always when no maker is installed (tests, no views).
    virtual IslandController* islandController() const = 0;
    // Turns the island on (applying the settings) when it was off, then opens it on the tab.
    virtual void openIsland(IslandTab tab) = 0;
    virtual TimerCenter& timers() = 0;
    // The shelf and the downloads, which the island shows: set by their features (kept outside
    // the hub, outliving the island's views) before the island's views are made; none until then.
    virtual ShelfStore* shelf() const = 0;
    virtual void setShelf(ShelfStore* shelf) = 0;
    virtual DownloadWatcher* downloads() const = 0;
    virtual void setDownloads(DownloadWatcher* downloads) = 0;
    // The clipboard history, set by its feature (kept outside the hub) when the hub starts; its
    // readers look it up at each use. None until then and without that feature.
    virtual ClipboardFeed* clipboard() const = 0;
    virtual void setClipboard(ClipboardFeed* clipboard) = 0;
    // The pages the connected browsers show, set by the application once its browser bridge
    // runs; none before and without a bus.
    virtual BrowserPages* browserPages() const = 0;
    virtual void setBrowserPages(BrowserPages* pages) = 0;
    virtual LiveActivityCenter& live() = 0;
    // The application's bus, for features that answer calls on it; none without a bus.
    virtual AppBus* bus() const = 0;
    // The mascot's voice and the output it plays through.
    virtual PandaVoice& pandaVoice() = 0;
    virtual SoundPlayer& sounds() = 0;

    // --- notices
    // Shows a notice in the island while it and its notices are on; otherwise as a toast of
    // the main panel, dropped when there is no panel model.
    virtual void notify(IslandNotice notice) = 0;
    // Whether a notice will reach the island now.
    virtual bool noticesShow() const = 0;

    // --- coding agents
    virtual AgentMonitor& agents() = 0;
    virtual AgentLauncher& launcher() = 0;

    // --- screen recording
    // When the running screen recording began; none while none runs. The panel's model sets it
    // from its capture service; observers hear Field::recording.
    virtual std::optional<std::chrono::system_clock::time_point> recordingSince() const { return std::nullopt; }
    virtual void setRecordingSince(std::optional<std::chrono::system_clock::time_point>) {}

    // --- call controls
    // Whether the call's microphone is off: every microphone muted by the suite, else the call's
    // own reported mute; off without a call.
    virtual bool callMicOff() const = 0;

    // --- the machine
    // The power sources the hub's power watcher reads; none without power information.
    virtual std::shared_ptr<const PowerSourceHost> powerSources() const { return nullptr; }
    // Whether the person is at the machine and can see the screen; none where it cannot be told.
    virtual const SessionPresence* presence() const { return nullptr; }
    // Switches the call's microphone. Here, with no call controls, the suite's mute of every
    // microphone, with or without a call: through the sound feature when it runs, so the
    // microphones really go silent. The hub hands the press to the call's buttons first, when
    // the calls feature gave it some (island/CallButtons.h).
    virtual void toggleCallMic() {
        if (toggleMics)
            toggleMics();
        else
            setMicMuted(!micMuted());
    }
    // Mutes every microphone, or gives them back while muted; set by the sound feature while it
    // runs, none otherwise.
    std::function<void()> toggleMics = nullptr;
    // Makes the next sound output the default; set by the sound feature while it runs.
    std::function<void()> cycleOutput = nullptr;
    // The sound outputs as the automations reach them, by name; set by the sound feature while it
    // runs, none otherwise.
    struct SoundOutputs {
        std::function<std::vector<std::string>()> names;
        std::function<std::optional<std::string>()> current;
        std::function<void(const std::string&)> select;
        // The current output's volume, 0…1.
        std::function<void(double)> setVolume;
        std::function<void()> reload;
        // The current output's mute; none without one or without a mute control.
        std::function<std::optional<bool>()> muted = nullptr;
        std::function<void(bool)> setMuted = nullptr;
    };
    std::optional<SoundOutputs> soundOutputs;
    // The per-app mixer, for the sound tab's views; set by the sound feature while it runs.
    Mixer* mixer = nullptr;

    // --- now playing, lyrics, the calendar and calls, read by the island's home tab: set by
    // their features (kept outside the hub, outliving the island's views), at any time; none
    // until then, and the home tab leaves their blocks out. Observers hear Field::feeds.
    virtual NowPlaying* nowPlaying() const = 0;
    virtual void setNowPlaying(NowPlaying* feed) = 0;
    virtual Lyrics* lyrics() const = 0;
    virtual void setLyrics(Lyrics* feed) = 0;
    virtual CalendarFeed* calendar() const = 0;
    virtual void setCalendar(CalendarFeed* feed) = 0;
    virtual CallFeed* calls() const = 0;
    virtual void setCalls(CallFeed* feed) = 0;

    // The "context" commands of scripted control, handled by the context actions while they
    // run; none: ignored.
    std::function<void(const std::vector<std::string>& words)> contextQa = nullptr;
    // Hears each coding-agent run that finished long enough (or hit its limit) to be told of;
    // set by the automations while they run, none otherwise.
    std::function<void(const AgentFinish& finish)> onAgentFinished = nullptr;
    // Opens the clipboard panel, for the suite's own "clipboard.open" action; set by the clipboard
    // feature while it runs, none otherwise.
    std::function<void()> openClipboard = nullptr;
    // Opens the shelf panel centred low on the pointer's screen, or hides it when it shows, for
    // the suite's own "shelf.open" action; set by the clipboard feature while it runs.
    std::function<void()> toggleShelf = nullptr;
    // Takes a screenshot ("selection", "window" or "screen") and starts or stops the screen
    // recording, for the suite's own capture actions; set by the panel's model, which holds the
    // capture, once it starts.
    std::function<void(const std::string& mode)> captureShot = nullptr;
    std::function<void()> toggleRecording = nullptr;
    // Opens the context actions on the selection while they are on, for the suite's own
    // "context.open" action; set by the main panel, which holds them.
    std::function<void()> openContextActions = nullptr;
    // Keeps the computer awake with its lid closed, or lets it sleep again, as the energy tab's
    // lid card does; set by the panel's model, which holds the power service, once it starts.
    std::function<void()> toggleLid = nullptr;
    // Opens the settings at the AI client's card; set by the main panel while it has one.
    std::function<void()> openAISettings = nullptr;
    // Puts the front window in a layout by its name ("left", "maximize", "nextDisplay", …); set by
    // the window tools while they live, none otherwise.
    std::function<void(const std::string& layout)> snapWindow = nullptr;

    // --- the tables (read by tests; extended by features kept outside the hub)
    virtual void addApplyStep(ApplyStep step) = 0;
    virtual void addShutdownStep(ShutdownStep step) = 0;
    virtual void addHousekeepingStep(std::function<void()> step) = 0;
    virtual std::vector<std::string> applyStepNames() const = 0;
    virtual std::vector<std::string> shutdownStepNames() const = 0;
    virtual bool applyPending() const = 0;

protected:
    static const IslandMaker& islandMaker();
    static const std::vector<FeatureMaker>& featureMakers();
    static void setShared(FeatureHub* hub);
};

} // namespace pelmora
