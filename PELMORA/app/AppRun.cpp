// SPDX-License-Identifier: MIT
// Runs the role that decideLaunch chose.
#include "convert/FormatCheck.h"
#include "calls/EdsCalendarStore.h"
#include "app/AppDelegate.h"
#include "tools/DesktopUtilities.h"
#include "app/AppMain.h"
#include "app/CommandLineModes.h"
#include "app/DisplayStartup.h"
#include "spine/FeatureGroup.h"
#include "spine/SessionLimits.h"
#include "spine/SettingsDefaults.h"
#include "app/SingleInstance.h"

#include "host/FileDefaults.h"
#include "host/Paths.h"
#include "host/PulseAudioHost.h"
#include "sound/AudioService.h"
#include "host/PulseSoundPlayer.h"

#include "platform/kit/KitStyle.h"
#include "platform/kit/IconRenderer.h"
#include "platform/kit/SampleDesktop.h"
#include "browser/BridgeHost.h"
#include "agents/ClaudeHooks.h"
#include "host/QtAppBus.h"
#include "host/ManualRunLoop.h"
#include "host/QtRunLoop.h"
#include "host/NotificationHost.h"
#include "host/PortalHotKeys.h"
#include "host/ScreenshotPortal.h"
#include "host/AfterFirstTurn.h"
#include "host/StartTrace.h"
#include "host/XdgPermissions.h"
#include "platform/Desktop.h"
#include "system/SelfCheck.h"
#include "assistant/LocalModels.h"
#include "assistant/MindPhrases.h"
#include "system/SystemHosts.h"

#include "host/BlueZBluetooth.h"
#include "host/SecretServiceKeychain.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <memory>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <iostream>
#include <unistd.h>

namespace pelmora {

namespace {

int g_termPipe[2] = {-1, -1};

void onTerm(int) {
    const char byte = 1;
    [[maybe_unused]] auto written = ::write(g_termPipe[1], &byte, 1);
}

// SIGTERM becomes the application's ordinary quit, on the main thread.
void quitOnTerm(QCoreApplication& app) {
    if (::pipe2(g_termPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto* notifier = new QSocketNotifier(g_termPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
        char byte;
        while (::read(g_termPipe[0], &byte, 1) > 0) {
        }
        QCoreApplication::quit();
    });
    struct sigaction action = {};
    action.sa_handler = onTerm;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
}

// What the self-check can only learn from the desktop part: the display, the buses and the
// keyring, as the application would choose them at its start.
std::vector<SelfCheck::Facility> desktopFacilities(const Desktop& desktop) {
    using Facility = SelfCheck::Facility;
    std::vector<Facility> found;
    const DesktopSession session = DesktopSession::current();
    SelfCheck::Portals portals;
    if (session.wayland()) {
        portals.screenshot = ScreenshotPortal::offers(QDBusConnection::sessionBus(),
                                                      QStringLiteral("org.freedesktop.portal.Screenshot"));
        portals.globalShortcuts = ScreenshotPortal::offers(QDBusConnection::sessionBus(),
                                                           QStringLiteral("org.freedesktop.portal.GlobalShortcuts"));
        // Recorded only where GStreamer can read the stream.
        portals.screenCast = ::access("/usr/bin/gst-launch-1.0", X_OK) == 0 &&
                             ScreenshotPortal::offers(QDBusConnection::sessionBus(),
                                                      QStringLiteral("org.freedesktop.portal.ScreenCast"));
    }
    found = SelfCheck::sessionFacilities(session, desktop.hasDisplay(), portals);
    found.push_back(QDBusConnection::sessionBus().isConnected()
                        ? Facility{"session bus", Facility::State::real, "D-Bus"}
                        : Facility{"session bus", Facility::State::missing,
                                   "no D-Bus session bus: a second start, the browser host and the agents' hook cannot "
                                   "reach the program"});
    found.push_back(SecretServiceKeychain().reachable()
                        ? Facility{"keyring", Facility::State::real, "the Secret Service"}
                        : Facility{"keyring", Facility::State::standIn,
                                   "no Secret Service answers: AI keys and the phone link's keys last for one run only"});
    if (const auto missing = EdsCalendarStore::missingSchemas(); !missing.empty())
        found.push_back(Facility{"calendar", Facility::State::missing, EdsCalendarStore::schemasMissingText(missing)});
    QDBusConnection system = QDBusConnection::systemBus();
    const bool bluez = system.isConnected() && system.interface() &&
                       system.interface()->isServiceRegistered(QStringLiteral("org.bluez")).value();
    found.push_back(bluez ? Facility{"Bluetooth", Facility::State::real, "bluetoothd"}
                          : Facility{"Bluetooth", Facility::State::missing,
                                     "no bluetoothd on the system bus: Beam's beacon stays silent"});
    return found;
}

// The desktop binds the shortcuts under the features' names, and a no from it is told once.
void useShortcutPortal(PortalHotKeys& keys) {
    keys.describe = [](const std::string& name) -> std::string {
        for (const FeatureGroup& group : FeatureGroup::all()) {
            if (group.main.hotKey == name)
                return std::string(group.main.title.text());
            for (const FeatureItem& item : group.options)
                if (item.hotKey == name)
                    return std::string(item.title.text());
        }
        return {};
    };
    keys.onState = [](PortalHotKeys::State state) {
        const Phrase* text = nullptr;
        if (state == PortalHotKeys::State::refused || state == PortalHotKeys::State::closed)
            text = &SessionLimits::shortcutsRefused;
        else if (state == PortalHotKeys::State::failed)
            text = &SessionLimits::shortcutsUnanswered;
        if (!text)
            return;
        std::fprintf(stderr, "PELMORA: %s\n", std::string(text->en()).c_str());
        FreedesktopNotifications().post("shortcuts", "PELMORA", std::string(text->text()));
    };
}

int runApplication(int argc, char** argv, const LaunchDecision& decision) {
    if (decision.dumpFolder) {
        DisplayStartup::renderOffscreen();
        SampleDesktop::install();
    } else if (const DesktopSession session = DesktopSession::current(); session.wayland()) {
        // Every part that reaches other windows, keys and the screen speaks X11: in a Wayland
        // session the program runs on XWayland, and without it says so rather than half starting.
        if (session.lacksXWayland()) {
            std::fprintf(stderr, "PELMORA: %s\n", SessionLimits::overview(session).c_str());
            return 1;
        }
        if (!std::getenv("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "xcb");
    }
    startMark("application mode");
    DisplayStartup startup;
    QApplication app(argc, argv);
    startup.done();
    startMark("QApplication made");
    // Qt's own scroll bars, drop-downs and menus in the kit's dark glass, in pictures too.
    KitStyle::install();
    QApplication::setApplicationName("PELMORA");
    QApplication::setQuitOnLastWindowClosed(false);
    const std::vector<std::string> arguments(argv, argv + argc);
    // One running copy per person: a later launch hands over before anything starts.
    QtAppBus bus;
    if (!decision.dumpFolder && SingleInstance::handOff(bus, !decision.background, SingleInstance::linksIn(arguments), decision.files))
        return 0;
    startMark("single instance checked");
    QtRunLoop loop;
    // Windows, screens, hot keys and input of this session, for every feature.
    auto desktop = Desktop::open(loop);
    if (PortalHotKeys* keys = desktop->portalHotKeys())
        useShortcutPortal(*keys);
    startMark("desktop opened");
    // What an earlier version kept under its former folder names moves first, before anything reads it.
    for (const auto& left : Paths::fromEnvironment().adoptEarlierPlaces())
        std::fprintf(stderr, "PELMORA: %s stays where it is: its new folder holds one of that name, or it could not be moved\n",
                     left.c_str());
    // Shelved texts, activity counts, settings: nobody else on this computer reads them.
    Paths::fromEnvironment().makePrivate();
    FileDefaults defaults(Paths::fromEnvironment().defaultsFile);
    if (!defaults.lastError().empty())
        std::fprintf(stderr, "PELMORA: %s\n", defaults.lastError().c_str());
    SettingsDefaults::setStore(&defaults);
    // What the start sets waits for the loop's first turn and is written by a thread of its own
    // then: a flush of a busy disk can take seconds.
    defaults.holdWrites();
    // Connects to the sound server only when something first plays; pictures play nothing.
    std::unique_ptr<PulseSoundPlayer> sounds;
    if (!decision.dumpFolder)
        sounds = std::make_unique<PulseSoundPlayer>();
    std::error_code noPath;
    XdgPermissions permissions({std::filesystem::read_symlink("/proc/self/exe", noPath),
                                XdgPermissions::defaultAutostartFolder(), desktop->access(),
                                [] { QCoreApplication::quit(); }});
    // The machine itself for the dashboard; pictures show one held in memory.
    std::unique_ptr<LinuxSystemHosts> machine;
    if (!decision.dumpFolder)
        machine = std::make_unique<LinuxSystemHosts>();
    // The Secret Service, even when none answers now: a save it refuses is told as such, where a
    // keychain in memory would take it and lose it at quit without a word.
    std::shared_ptr<KeychainHost> keychain;
    if (!decision.dumpFolder)
        keychain = std::make_shared<SecretServiceKeychain>();
    // bluetoothd on the system bus for Beam's beacon; without it the beacon stays silent.
    std::shared_ptr<BluetoothHost> bluetooth;
    if (!decision.dumpFolder)
        bluetooth = std::make_shared<BlueZBluetooth>();
    // The sound server's devices; it connects when first read and comes back with the server.
    std::unique_ptr<PulseAudioHost> audio;
    if (!decision.dumpFolder)
        audio = std::make_unique<PulseAudioHost>(loop);
    // The clipboard and the app chooser of the tools tab's utilities.
    DesktopUtilities utilities;
    startMark("hosts made");
    // What the first window does not need waits for the loop's first turn.
    if (!decision.dumpFolder)
        after_first_turn::hold();
    int status = 0;
    {
        AppDelegate delegate({loop, defaults, decision.dumpFolder ? nullptr : &bus, arguments, PELMORA_VERSION,
                              [] { QCoreApplication::quit(); }, [&app] { quitOnTerm(app); }, sounds.get(),
                              &permissions, [](int code) { QCoreApplication::exit(code); },
                              [](bool enabled, bool results) { ClaudeHooks::sync(enabled, results); },
                              machine ? std::optional<SystemHosts>(machine->hosts()) : std::nullopt,
                              keychain, bluetooth, audio.get(), &utilities},
                             decision.dumpFolder, decision.background);
        const auto quitting =
            QObject::connect(&app, &QCoreApplication::aboutToQuit, [&delegate] { delegate.willTerminate(); });
        delegate.willFinishLaunching();
        delegate.didFinishLaunching();
        // Started on files by a launcher that runs the desktop entry's command line: the wheel
        // opens on them once the loop runs, as it does for the files the bus's "Open" brings.
        if (const std::string files = SingleInstance::filesField(decision.files); !decision.dumpFolder && !files.empty())
            QTimer::singleShot(0, [&bus, files] {
                (void)bus.deliverCall(std::string(SingleInstance::kConvertFiles), {{"files", files}}, AppBus::Reply(nullptr));
            });
        startMark("launch finished");
        loop.post([&defaults, &loop] { defaults.releaseWrites(loop); });
        if (start_trace::enabled())
            QTimer::singleShot(0, [] { startMark("first loop turn"); });
        // Posted from the first turn, so it runs in a turn of its own after it.
        QTimer::singleShot(0, [&loop] { loop.post([] { after_first_turn::release(); }); });
        status = QApplication::exec();
        QObject::disconnect(quitting);
    }
    SettingsDefaults::setStore(nullptr);
    return status;
}

} // namespace

int runMain(int argc, char** argv) {
    std::vector<std::string> arguments(argv, argv + argc);
    std::error_code error;
    auto cwd = std::filesystem::current_path(error);
    const LaunchDecision decision = decideLaunch(arguments, error ? std::filesystem::path("/") : cwd);

    switch (decision.mode) {
    case LaunchMode::Application:
        return runApplication(argc, argv, decision);
    case LaunchMode::RenderIcon:
        return IconRenderer::runIconsetMode(argc, argv, decision.folder.string());
    case LaunchMode::RenderExtensionIcons:
        return IconRenderer::runExtensionIconsMode(argc, argv, decision.folder.string());
    case LaunchMode::SelfCheck: {
        // The same decision the panel's permissions show.
        ManualRunLoop loop;
        const auto desktop = Desktop::open(loop);
        SelfCheck::run(std::cout, desktop->access(), [&loop, &desktop](SelfCheck::Findings& found) {
            found.facilities = desktopFacilities(*desktop);
            // A device service of the run's own, read once.
            PulseAudioHost host(loop);
            AudioService audio(loop, host);
            audio.reload(true);
            for (const AudioEndpoint& device : audio.outputs())
                found.outputs.push_back(
                    {device.name, device.symbol, device.volume, device.muted, device.id == audio.defaultOutput()});
            for (const AudioEndpoint& device : audio.inputs())
                found.inputs.push_back({device.name, device.symbol, std::nullopt, std::nullopt,
                                        device.id == audio.defaultInput()});
            if (audio.hasBalance())
                found.balance = audio.balance();
            using Facility = SelfCheck::Facility;
            found.facilities.push_back(audio.outputs().empty() && audio.inputs().empty()
                                           ? Facility{"sound server", Facility::State::missing,
                                                      "no PulseAudio or PipeWire sound server answers"}
                                           : Facility{"sound server", Facility::State::real, "PulseAudio protocol"});
            // The assistant's local models run on llama-server; without one it says how to get it.
            const auto server = LocalModels::server();
            found.facilities.push_back(server ? Facility{"local models", Facility::State::real,
                                                         "llama-server at " + server->string()}
                                              : Facility{"local models", Facility::State::missing,
                                                         std::string(MindPhrases::installLlama.en())});
        });
        return 0;
    }
    case LaunchMode::ProbeScreen: {
        ManualRunLoop loop;
        const bool granted = Desktop::open(loop)->access().screen;
        std::printf("%s\n", granted ? "1" : "0");
        return 0;
    }
    case LaunchMode::BrowserHost:
        return browser::BridgeHost::run(argc, argv);
    case LaunchMode::AgentHook:
    case LaunchMode::AgentReport:
    case LaunchMode::AgentWatch:
    case LaunchMode::Help:
    case LaunchMode::Version:
    case LaunchMode::UnknownOption:
        return CommandLineModes::run(decision);
    case LaunchMode::FormatCheck:
        return FormatCheck::run(argc, argv, decision.folder);
    }
    return 2;
}

} // namespace pelmora
