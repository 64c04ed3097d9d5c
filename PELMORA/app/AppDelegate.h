// SPDX-License-Identifier: MIT
#pragma once

#include "browser/BridgeServer.h"
#include "browser/BrowserIntegration.h"
#include "panel/AppModel.h"
#include "spine/MainPanel.h"
#include "updates/Updater.h"
#include "updates/WhatsNew.h"

#include "host/AppBus.h"
#include "host/DefaultsStore.h"
#include "host/RunLoop.h"
#include "host/SoundPlayer.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace pelmora {

// The menu-bar application's delegate: fixes the order in which the application's services
// come up, turns links into commands, shows the panel when a later launch asks, and shuts
// the models down when the application quits. With a dump folder it only renders the panels
// and lets the application end. Main thread only.
class AppDelegate {
public:
    struct Hosts {
        RunLoop& loop;
        DefaultsStore& defaults;
        // The application's bus name, already claimed by this process; none without a bus.
        AppBus* bus = nullptr;
        std::vector<std::string> arguments;
        std::string version;
        // Ends the application's event loop (the ordinary quit).
        std::function<void()> quit;
        // Makes SIGTERM run the ordinary quit.
        std::function<void()> handleTermination;
        // The desktop's sound output; none: sounds play into a log.
        SoundPlayer* sounds = nullptr;
        // The system's permissions; none keeps them in memory.
        PermissionHost* permissions = nullptr;
        // Ends the application's event loop with a status (the panel pictures' outcome);
        // without it the ordinary quit.
        std::function<void(int)> exit = nullptr;
        // Brings Claude Code's hook entries in line (the hub's apply calls it).
        std::function<void(bool enabled, bool results)> syncClaudeHooks = nullptr;
        // The machine the dashboard services measure; none, and always while rendering
        // panel pictures: one held in memory.
        std::optional<SystemHosts> system = std::nullopt;
        // The person's keychain; none: one in memory for the run.
        std::shared_ptr<KeychainHost> keychain = nullptr;
        // Bluetooth LE for Beam's beacon; none: a silent radio.
        std::shared_ptr<BluetoothHost> bluetooth = nullptr;
        // The computer's sound devices; none, and always while rendering panel pictures: devices
        // held in memory.
        AudioHost* audio = nullptr;
        // The utilities' clipboard and app chooser; none, and always while rendering panel
        // pictures: nothing copied, nothing chosen.
        UtilityDesktop* utilities = nullptr;
    };

    // The flag an autostart entry adds to the command line of a launch at login.
    static constexpr const char* kLoginLaunchFlag = "--login-launch";
    static bool isLoginLaunch(const std::vector<std::string>& arguments);

    AppDelegate(Hosts hosts, std::optional<std::filesystem::path> dumpFolder, bool background);
    ~AppDelegate();
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    // Before anything creates the feature settings.
    void willFinishLaunching();
    // The launch order.
    void didFinishLaunching();
    // Each link that is a widget command goes to the widget feed, in order; others are dropped.
    void open(const std::vector<std::string>& links);
    // The application was asked to reopen: shows the panel; answers false.
    bool shouldHandleReopen();
    // Shuts the models down, except in dump mode.
    void willTerminate();

    AppModel* model() { return m_model.get(); }
    MainPanel* panel() { return m_panel.get(); }
    bool loginLaunch() const { return m_loginLaunch; }
    const std::optional<std::filesystem::path>& dumpFolder() const { return m_dumpFolder; }
    bool background() const { return m_background; }

private:
    void showPanel();

    Hosts m_hosts;
    std::optional<std::filesystem::path> m_dumpFolder;
    bool m_background;
    bool m_loginLaunch = false;
    std::unique_ptr<AppModel> m_model;
    // The browser extension's way in; on the bus only.
    std::unique_ptr<browser::BridgeServer> m_bridge;
    // The extension's copy and host manifests, refreshed once per launch off the main thread.
    std::jthread m_prepareBrowsers;
    // The host manifests written again whenever a browser's folder appears or one goes.
    std::unique_ptr<browser::ManifestWatch> m_manifests;
    // Goes before the hub its notices reach, after the panel whose card shows it.
    std::unique_ptr<Updater> m_updater;
    // Before the panel, whose settings card opens its window.
    std::unique_ptr<WhatsNew> m_whatsNew;
    // Goes before the model it drives.
    std::unique_ptr<MainPanel> m_panel;
    std::vector<int> m_listeners;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace pelmora
