// SPDX-License-Identifier: MIT
#pragma once

#include "spine/Copy.h"
#include "spine/Language.h"
#include "spine/Pane.h"
#include "panel/Suite.h"
#include "spine/WorkRange.h"

#include "sound/AudioService.h"

#include "browser/BridgeServer.h"
#include "browser/BrowserLink.h"
#include "browser/CaptureService.h"

#include "system/ActivityTracker.h"
#include "system/AlertCenter.h"
#include "system/FanControl.h"
#include "system/PowerService.h"
#include "system/SystemHosts.h"
#include "system/SystemSampler.h"
#include "system/SystemSnapshot.h"

#include "platform/kit/Toast.h"

#include "tools/UtilityStore.h"

#include "panel/PermissionCenter.h"

#include "host/AppBus.h"
#include "host/AudioHost.h"
#include "host/BluetoothHost.h"
#include "host/DefaultsStore.h"
#include "host/DesktopSession.h"
#include "host/KeychainHost.h"
#include "host/PermissionHost.h"
#include "host/RunLoop.h"
#include "host/SoundPlayer.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelmora {

// The one model behind the main panel: the panel's own state (language, tab, more menu,
// toasts, pinning, Dock preference), its four defaults keys, the dashboard services the tabs
// show, and the feature hub, which it creates, starts and shuts down. Its texts and numbers
// follow the panel's language. Main thread only.
//
// A dashboard service joins the model with a member created in the constructor at its place
// in the order, its start in start(), its stop (if it needs one) in shutdown(), and what it
// does each second in tick().
class AppModel {
public:
    struct Hosts {
        RunLoop& loop;
        // The application's standard defaults store.
        DefaultsStore& defaults;
        // Handed to the hub.
        AppBus* bus = nullptr;
        std::vector<std::string> arguments;
        // The application's short version; empty reads "1.0".
        std::string version;
        // Handed to the hub: the sound output (none: a log) and the mascot's clip folder
        // (empty: the shipped one).
        SoundPlayer* sounds = nullptr;
        std::filesystem::path clips = {};
        // The system's permissions; none keeps them in memory (nothing granted).
        PermissionHost* permissions = nullptr;
        // Handed to the hub.
        std::function<void(bool enabled, bool results)> syncClaudeHooks = nullptr;
        // The machine the dashboard services measure and drive; none: one held in memory
        // (tests, panel pictures), whose sampler runs on `loop`.
        std::optional<SystemHosts> system = std::nullopt;
        // Handed to the hub: the coding agents' readers (none: the person's own files).
        std::function<AgentScanner::Parts()> agentReaders = nullptr;

        // Handed to the hub: the person's keychain (none: one in memory).
        std::shared_ptr<KeychainHost> keychain = nullptr;
        // Handed to the hub: Bluetooth LE for Beam's beacon (none: a silent radio).
        std::shared_ptr<BluetoothHost> bluetooth = nullptr;

        // Handed to the hub: the launcher's desktop and options (none: this person's).
        LaunchHost* launchDesktop = nullptr;
        std::optional<AgentLauncher::Options> launcherOptions = std::nullopt;

        // The computer's sound devices; none: devices held in memory (tests, panel pictures).
        AudioHost* audio = nullptr;
        // The screen capture's tools, folders and clipboard; none: the desktop's.
        std::optional<CaptureService::Hosts> capture = std::nullopt;

        // The utilities' clipboard and app chooser; none: nothing copied, nothing chosen.
        UtilityDesktop* utilityDesktop = nullptr;
        // The folder of the person's utilities; none: the data folder. Panel pictures keep
        // theirs in memory.
        std::optional<std::filesystem::path> utilitiesFolder = std::nullopt;
        // The kind of session the program runs in; none: this process's (an X11 one for panel
        // pictures).
        std::optional<DesktopSession> session = std::nullopt;
        // Whether the desktop holds the program's shortcuts itself; none: the hot-key registry says.
        std::function<bool()> keysThroughDesktop = nullptr;
    };
    // How long the panel has to leave the screen before a shot and before a recording.
    static constexpr Duration kShotDelay = std::chrono::milliseconds(280);
    static constexpr Duration kRecordDelay = std::chrono::milliseconds(300);

    // Tracked fields; observers hear of every change of one.
    enum class Field {
        language,
        pane,
        workRange,
        menuOpen,
        scrollToEnd,
        toast,
        pinned,
        showInDock,
        statusVisible,
        hotKeyReady,
        panelVisible,
        snapshot,
        cpuHistory,
        busiest,
        revealCard,
        // A field of the power service the energy pane shows.
        power,
        // The current tab's header line may read differently (its feature's numbers changed).
        subtitle,
        // A setting of the smart alerts.
        alerts,
        // Whether the settings reach their file (DefaultsStore::keeping()).
        settingsKeeping,
    };

    // How long a toast stays.
    static constexpr Duration kToastTime = std::chrono::milliseconds(3400);
    static constexpr Duration kTickInterval = std::chrono::seconds(1);
    // Processor loads kept for the history graph.
    static constexpr std::size_t kHistoryLength = 60;

    // preview: the model only serves the rendering of panel pictures; it never starts the
    // hub and never writes what the person did.
    AppModel(Hosts hosts, bool preview);
    ~AppModel();
    AppModel(const AppModel&) = delete;
    AppModel& operator=(const AppModel&) = delete;

    // --- tracked state
    Language language() const { return m_language; }
    Pane pane() const { return m_pane; }
    WorkRange workRange() const { return m_workRange; }
    void setWorkRange(WorkRange range);
    bool menuOpen() const { return m_menuOpen; }
    // Whoever wants the current tab scrolled to its end bumps this counter.
    std::int64_t scrollToEnd() const { return m_scrollToEnd; }
    void requestScrollToEnd();
    const std::optional<Toast>& toast() const { return m_toast; }
    bool pinned() const { return m_pinned; }
    bool showInDock() const { return m_showInDock; }
    // Measured by the panel controller: the tray icon is really on screen.
    bool statusVisible() const { return m_statusVisible; }
    void setStatusVisible(bool visible);
    // The panel's global hot key registered.
    bool hotKeyReady() const { return m_hotKeyReady; }
    void setHotKeyReady(bool ready);
    bool panelVisible() const { return m_panelVisible; }
    // The figures the views show: copied from the newest sample while the panel is on
    // screen, and only when they changed.
    const SystemSnapshot& snapshot() const { return m_snapshot; }
    // Processor load in percent, oldest first.
    const std::vector<double>& cpuHistory() const { return m_cpuHistory; }
    const std::vector<BusyApp>& busiest() const { return m_busiest; }

    int observe(std::function<void(Field)> observer);
    void unobserve(int id);

    // --- plain state
    bool preview() const { return m_preview; }
    // The session the features pane and the capture speak of.
    const DesktopSession& session() const { return m_session; }
    // The desktop binds the program's shortcuts (a Wayland desktop's shortcut portal).
    bool keysThroughDesktop() const;
    // The application's short version ("1.0" when none was given).
    std::string version() const { return m_version.empty() ? "1.0" : m_version; }
    // Above 0 a click outside does not close the panel.
    std::int64_t holdOpen() const { return m_holdOpen; }
    Suite& hub() { return *m_hub; }
    PermissionCenter& permissions() { return *m_permissions; }
    // The browser extension's link, marked by the bridge server and shown by the tools pane.
    browser::BrowserLink& browserLink() { return *m_browserLink; }
    // What the bridge server reads and drives of this model, answering on the bus.
    browser::BridgeServer::Model bridgeModel(AppBus& bus);
    // Lid-closed mode switched, or the battery question answered yes, with this model's prompts.
    void toggleLid();
    void confirmLidOnBattery();
    // The password prompt's reason for keeping the computer awake: with the lid closed, or
    // without a lid at all.
    std::string awakePrompt() const;
    DefaultsStore& defaults() { return m_defaults; }
    RunLoop& loop() { return m_loop; }
    // The newest sample, also while the panel is hidden.
    const SystemSnapshot& currentSnapshot() const { return m_latest; }

    // --- dashboard services (created with the model, living as long as it)
    PowerService& power() { return *m_power; }
    AudioService& audio() { return *m_audio; }
    CaptureService& capture() { return *m_capture; }
    AlertCenter& alerts() { return *m_alerts; }
    FanControl& fans() { return *m_fans; }
    SystemSampler& sampler() { return *m_sampler; }
    ActivityTracker& activity() { return *m_activity; }
    const ActivityTracker& activity() const { return *m_activity; }
    UtilityStore& utilities() { return *m_utilities; }

    // Hooks the panel controller installs; the model calls them.
    std::function<void()> onHide;
    std::function<void()> onShow;
    std::function<void()> onChromeChange;
    std::function<void()> onLanguageChange;
    std::function<void()> onDockPreferenceChange;
    // The application's normal quit; set by the panel controller.
    std::function<void()> quit;
    std::function<void()> dragPanel;
    std::function<void(double width, double height)> resizePanel;
    // The features catalogue's count (on, total) for the features tab's line; set by the panel.
    std::function<std::pair<int, int>()> featureTally;
    // A tab's line from the view that draws it, when that view shows figures of its own (the
    // panel pictures' previews); an empty answer leaves the model's own line.
    std::function<std::string(Pane)> paneLine;
    // Tells the header that the line of the tab shown may have changed.
    void subtitleChanged();
    // The line of a tab whose area brings it, for every model, whether or not the tab's view was
    // ever made; set once at start-up. Main thread only.
    static void setLine(Pane pane, std::function<std::string()> line);

    // --- life
    // Wires and starts the services, the one-second tick and the hub. Once; later calls do
    // nothing.
    void start();
    // Stops what must stop cleanly, the hub last. Once.
    void shutdown();
    void panelWillShow();
    void panelDidHide();

    // --- actions
    void select(Pane pane);
    // Opens the settings tab scrolled to one of its cards (by the card's name, "ai").
    void revealSettings(std::string card);
    // The card the settings tab was last asked to show.
    const std::string& revealedCard() const { return m_revealedCard; }
    void toggleMenu();
    void closeMenu();
    void togglePinned();
    // Writes and tells the controller even when the value stays.
    void setShowInDock(bool value);
    void setLanguage(Language language);
    // Replaces the toast on screen; it goes 3.4 s after the latest one came.
    void showToast(Toast toast);
    // What the person is told when the settings do not reach their file; none while they do.
    std::optional<std::string> settingsNotKept() const;
    // Asks for the Accessibility access that typing counts need.
    void requestTyping();
    // A screenshot once screen capture is allowed, taken after the panel has left the screen;
    // a toast tells how it went, and a pinned panel comes back.
    void shoot(CaptureMode mode);
    // Stops the running recording, or starts one once screen capture is allowed.
    void toggleRecording();
    // The desktop's own screenshot tool, with the panel out of the way.
    void openCaptureToolbar();
    // The tools tab's operations: a built-in utility, an own one (the panel steps aside first
    // for a program), the add form's app chooser (the panel stays open meanwhile), the smart
    // alerts' switch and their test.
    void run(BuiltinUtility utility);
    void launch(const UtilityItem& item);
    void chooseUtilityApp();
    void toggleAlerts();
    void sendTestAlert();
    // A utility's outcome as a toast; none for a silent one.
    void report(const UtilityOutcome& outcome);
    static std::optional<Toast> toastFor(const UtilityOutcome& outcome, Language language);

    // --- texts and numbers in the panel's language
    std::string_view text(Copy key) const;
    std::string format(Copy key, std::initializer_list<std::string_view> arguments) const;
    std::string duration(double seconds) const;
    // The line under the panel's header for a tab; empty while what it reports on is not
    // part of the program.
    std::string subtitle(Pane pane) const;
    // The system tab's line for a sample: its processor load and memory in use.
    std::string systemLine(const SystemSnapshot& snapshot) const;
    std::string integer(std::int64_t value) const;
    // Whole percent of a value in percent; "—" for a value that is not a finite number in
    // the 64-bit range.
    std::string percent(double value) const;
    // One decimal where it matters.
    std::string finePercent(double value) const;
    std::string decimal(double value, int digits) const;
    std::string gigabytes(double bytes) const;
    std::string celsius(double degrees) const;
    // The keys of the number formats made so far ("en-0", "fr-1").
    std::vector<std::string> formatterKeys() const;

private:
    void keepingChanged();
    struct NumberFormats;
    void changed(Field field);
    void tick();
    void takeSnapshot(const SystemSnapshot& sample);
    void takeBusiest(const std::vector<BusyApp>& apps);
    void publish();
    std::string percentSign() const;
    void refuseCapture();
    void confirmCapture(std::function<void(bool)> completion);
    Timer m_captureDelay;

    RunLoop& m_loop;
    DefaultsStore& m_defaults;
    std::string m_version;
    bool m_preview;
    DesktopSession m_session;
    std::function<bool()> m_keysThroughDesktop;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);

    Language m_language = Language::en;
    Pane m_pane = kFallbackPane;
    std::string m_revealedCard;
    WorkRange m_workRange = kFallbackWorkRange;
    bool m_menuOpen = false;
    std::int64_t m_scrollToEnd = 0;
    std::optional<Toast> m_toast;
    bool m_pinned = false;
    bool m_showInDock = true;
    bool m_statusVisible = true;
    bool m_hotKeyReady = true;
    bool m_panelVisible = false;
    SystemSnapshot m_snapshot;
    std::vector<double> m_cpuHistory;
    std::vector<BusyApp> m_busiest;
    std::int64_t m_holdOpen = 0;
    SystemSnapshot m_latest;
    std::vector<double> m_history;

    Timer m_timer;
    Timer m_toastTask;
    std::unique_ptr<NumberFormats> m_formats;
    // The machine in memory when none was given; outlives the services that use it.
    std::unique_ptr<MemorySystemHosts> m_ownSystem;
    // The services, in their order.
    std::unique_ptr<PowerService> m_power;
    // The devices in memory when none were given; outlive the service that reads them.
    std::unique_ptr<AudioHost> m_ownAudio;
    std::unique_ptr<AudioService> m_audio;
    std::unique_ptr<CaptureService> m_capture;
    std::unique_ptr<AlertCenter> m_alerts;
    std::unique_ptr<FanControl> m_fans;
    std::unique_ptr<PermissionHost> m_ownPermissionHost;
    std::unique_ptr<PermissionCenter> m_permissions;
    std::unique_ptr<browser::BrowserLink> m_browserLink;
    std::unique_ptr<SystemSampler> m_sampler;
    std::unique_ptr<ActivityTracker> m_activity;
    // The first permission reading at start is no grant to announce.
    bool m_permissionsRead = false;
    std::unique_ptr<UtilityStore> m_utilities;
    std::unique_ptr<Suite> m_hub;
    bool m_started = false;
    bool m_shutDown = false;

    std::map<int, std::function<void(Field)>> m_observers;
    int m_nextObserver = 1;
};

} // namespace pelmora
