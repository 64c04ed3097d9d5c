// SPDX-License-Identifier: MIT
// The hub's engine: made when the hub starts, wired to its switch, notices, island, agents and
// power sources and to the desktop's applications, folders and programs.
#include "automations/AutomationEngine.h"

#include "Base/ChildProcess.h"
#include "actions/Clipboard.h"
#include "host/DesktopEntries.h"
#include "host/LinkOpener.h"
#include "host/SoundTheme.h"
#include "island/FeatureHub.h"
#include "island/ShelfStore.h"
#include "platform/AX.h"
#include "platform/PlatformHosts.h"
#include "spine/SettingsDefaults.h"

#include <OstrelMac/MacSystem.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QUrl>

#include <signal.h>

#include <thread>

namespace pelmora {

namespace {

// Where a person may point the shortcut step at another program.
constexpr const char* kShortcutsKey = "automations.shortcutsProgram";

// The desktop entry of an application id, in the data folders' order.
std::optional<std::filesystem::path> automationDesktopEntry(const std::string& id) {
    if (id.empty() || id.find('/') != std::string::npos || id.starts_with('.'))
        return std::nullopt;
    for (const auto& dir : DesktopEntries::dataDirsFromEnvironment()) {
        std::error_code error;
        std::filesystem::path file = dir / "applications" / (id + ".desktop");
        if (std::filesystem::is_regular_file(file, error))
            return file;
        // An id made of a subfolder's name and the file's ("kde-konsole").
        if (const auto dash = id.find('-'); dash != std::string::npos) {
            file = dir / "applications" / id.substr(0, dash) / (id.substr(dash + 1) + ".desktop");
            if (std::filesystem::is_regular_file(file, error))
                return file;
        }
    }
    return std::nullopt;
}

void automationDetached(std::vector<std::string> arguments) {
    base::ChildProcess child(std::move(arguments));
    child.timeLimit = std::chrono::seconds(30);
    child.drainAfterExit = std::chrono::milliseconds(0);
    std::thread([child = std::move(child)] { (void)child.run(); }).detach();
}

struct InstalledAutomations {
    std::unique_ptr<AutomationEngine> engine;
    FeatureHub* hub = nullptr;
    ~InstalledAutomations() {
        if (hub)
            hub->onAgentFinished = nullptr;
    }
};

} // namespace

std::filesystem::path AutomationEngine::shortcutsProgram() {
    if (auto chosen = SettingsDefaults::store().text(kShortcutsKey); chosen && !chosen->empty())
        return *chosen;
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : self.parent_path() / "pelmora-shortcuts";
}

void AutomationEngine::install() {
    FeatureHub::installFeature([](FeatureHub& hub) -> std::shared_ptr<void> {
        auto installed = std::make_shared<InstalledAutomations>();
        std::shared_ptr<ostrel::Workspace> workspace = platformHosts().workspace;
        Hosts hosts{hub.loop()};
        hosts.switchedOn = [&hub] { return hub.settings.automations.get(); };
        hosts.workspace = workspace;
        hosts.power = hub.powerSources();
        if (QCoreApplication::instance())
            hosts.watchDescriptor = [](int fd, std::function<void()> readable) -> std::shared_ptr<void> {
                auto notifier = std::make_shared<QSocketNotifier>(fd, QSocketNotifier::Read);
                QObject::connect(notifier.get(), &QSocketNotifier::activated, [readable] { readable(); });
                return notifier;
            };
        hosts.notify = [&hub](IslandNotice notice) { hub.notify(std::move(notice)); };
        hosts.live = &hub.live();
        hosts.settings = &hub.settings;
        hosts.sounds = &hub.sounds();
        hosts.soundFile = [](std::string_view name) { return SoundTheme::find(name); };
        hosts.micMuted = [&hub] { return hub.micMuted(); };
        hosts.setMicMuted = [&hub](bool muted) { hub.setMicMuted(muted); };
        hosts.openApp = [](const std::string& id) {
            const auto entry = automationDesktopEntry(id);
            if (!entry)
                return false;
            automationDetached({"gio", "launch", entry->string()});
            return true;
        };
        hosts.quitApp = [workspace](const std::string& id) {
            if (!workspace)
                return;
            for (const auto& app : workspace->runningApplications()) {
                if (!app.bundleID || *app.bundleID != id || app.pid <= 0 || app.pid == ::getpid())
                    continue;
                // Its windows are asked to close as a person would; a process without one is asked to end.
                const auto windows = AX::windows(app.pid);
                for (const auto& window : windows)
                    AX::close(window);
                if (windows.empty())
                    ::kill(app.pid, SIGTERM);
            }
        };
        hosts.openLink = [](const std::string& url) { LinkOpener::open(url); };
        hosts.copyText = [](const std::string& text) { Clipboard::copy(text); };
        hosts.shortcuts = shortcutsProgram();
        // The sound feature's outputs, looked up at each use: none while it does not run.
        hosts.outputs = [&hub]() -> std::optional<std::vector<std::string>> {
            return hub.soundOutputs ? std::optional(hub.soundOutputs->names()) : std::nullopt;
        };
        hosts.currentOutput = [&hub]() -> std::optional<std::string> {
            return hub.soundOutputs ? hub.soundOutputs->current() : std::nullopt;
        };
        hosts.selectOutput = [&hub](const std::string& name) {
            if (hub.soundOutputs)
                hub.soundOutputs->select(name);
        };
        hosts.setVolume = [&hub](double volume) {
            if (hub.soundOutputs)
                hub.soundOutputs->setVolume(volume);
        };
        hosts.reloadOutputs = [&hub] {
            if (hub.soundOutputs)
                hub.soundOutputs->reload();
        };
        // The hub's shelf, looked up at each run: it may come and go with its switch.
        hosts.shelveFiles = [&hub](const std::vector<std::filesystem::path>& files) {
            ShelfStore* shelf = hub.shelf();
            if (!shelf || files.empty())
                return;
            std::vector<QUrl> urls;
            for (const auto& file : files)
                urls.push_back(QUrl::fromLocalFile(QString::fromStdString(file.string())));
            shelf->add(urls);
        };
        hosts.shelveText = [&hub](const std::string& text) {
            if (ShelfStore* shelf = hub.shelf())
                shelf->add(text);
        };
        installed->engine = std::make_unique<AutomationEngine>(std::move(hosts));
        installed->hub = &hub;
        AutomationEngine* engine = installed->engine.get();
        setShared(engine);
        hub.onAgentFinished = [engine](const AgentFinish& finish) { engine->agentFinished(finish); };
        engine->start();
        return installed;
    });
}

} // namespace pelmora
