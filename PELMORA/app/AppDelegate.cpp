// SPDX-License-Identifier: MIT
#include "app/AppDelegate.h"

#include "app/SingleInstance.h"
#include "host/StartTrace.h"
#include "browser/BrowserIntegration.h"
#include "tools/LiveWallpaper.h"
#include "updates/WidgetFeed.h"

#include "island/Panda3D.h"

namespace pelmora {

AppDelegate::AppDelegate(Hosts hosts, std::optional<std::filesystem::path> dumpFolder, bool background)
    : m_hosts(std::move(hosts)), m_dumpFolder(std::move(dumpFolder)), m_background(background) {}

AppDelegate::~AppDelegate() {
    // The renderer's preparation posts to the loop, which ends with this delegate.
    Panda3D::shared().settle();
    if (m_bridge && m_model)
        m_model->hub().setBrowserPages(nullptr);
    if (m_hosts.bus)
        for (int id : m_listeners)
            m_hosts.bus->unobserve(id);
}

bool AppDelegate::isLoginLaunch(const std::vector<std::string>& arguments) {
    for (std::size_t i = 1; i < arguments.size(); ++i)
        if (arguments[i] == kLoginLaunchFlag)
            return true;
    return false;
}

void AppDelegate::willFinishLaunching() {
    // Whether this is a login launch and whether the program ran before are noted here,
    // before the hub creates the settings (which stamp the settings version).
    m_loginLaunch = isLoginLaunch(m_hosts.arguments);
    WhatsNew::noteLaunch(m_hosts.defaults);
}

void AppDelegate::didFinishLaunching() {
    if (m_model)
        return;
    m_model = std::make_unique<AppModel>(
        AppModel::Hosts{.loop = m_hosts.loop,
                        .defaults = m_hosts.defaults,
                        .bus = m_hosts.bus,
                        .arguments = m_hosts.arguments,
                        .version = m_hosts.version,
                        .sounds = m_hosts.sounds,
                        .permissions = m_hosts.permissions,
                        .syncClaudeHooks = m_hosts.syncClaudeHooks,
                        .system = m_dumpFolder ? std::nullopt : m_hosts.system,
                        .keychain = m_hosts.keychain,
                        .bluetooth = m_dumpFolder ? nullptr : m_hosts.bluetooth,
                        .audio = m_dumpFolder ? nullptr : m_hosts.audio,
                        .utilityDesktop = m_dumpFolder ? nullptr : m_hosts.utilities},
        m_dumpFolder.has_value());
    startMark("model made");
    // The updater comes before the panel, whose settings tab shows its card; its notice goes
    // through the hub. Its checks start with the program, never while drawing pictures.
    UpdaterOptions updates = Updater::buildOptions();
    updates.notify = [model = m_model.get()](IslandNotice notice) { model->hub().notify(std::move(notice)); };
    updates.quit = m_hosts.quit;
    m_updater = std::make_unique<Updater>(m_hosts.loop, m_hosts.defaults, std::move(updates));
    m_whatsNew = std::make_unique<WhatsNew>(m_hosts.loop, Updater::current());
    if (const auto& maker = MainPanel::maker())
        m_panel = maker(*m_model, m_hosts.quit);

    if (m_dumpFolder) {
        // Still mascots in the pictures want a renderer that is ready before they are drawn.
        Panda3D::shared().prepareNow();
        // Every panel is rendered into the folder; then the application ends.
        std::weak_ptr<int> alive = m_alive;
        m_hosts.loop.post([alive, this] {
            if (alive.expired())
                return;
            const auto finish = [this](int status) {
                if (m_hosts.exit)
                    m_hosts.loop.post([exit = m_hosts.exit, status] { exit(status); });
                else if (m_hosts.quit)
                    m_hosts.loop.post(m_hosts.quit);
            };
            if (m_panel)
                m_panel->dumpPanels(*m_dumpFolder, finish);
            else
                finish(0);
        });
        return;
    }

    startMark("panel made");
    // The mascot's renderer checks itself in the background while the panel comes up.
    Panda3D::shared().prepare(m_hosts.loop);
    // The panel controller starts the model first, then builds the tray icon and the panel.
    if (m_panel)
        m_panel->start(!m_loginLaunch && !m_background);
    else
        m_model->start();
    startMark("panel started");
    // The live wallpaper follows its stored target once the panel is up (the desktop windows).
    if (LiveWallpaper* wallpaper = LiveWallpaper::shared())
        wallpaper->start();
    startMark("wallpaper started");
    // The browser bridge comes up once the panel has started; "open" shows the panel.
    if (m_hosts.bus) {
        m_bridge = std::make_unique<browser::BridgeServer>(m_model->bridgeModel(*m_hosts.bus));
        std::weak_ptr<int> alive = m_alive;
        m_bridge->onOpen = [alive, this] {
            if (!alive.expired())
                showPanel();
        };
        m_bridge->start();
        m_model->hub().setBrowserPages(m_bridge.get());
        m_prepareBrowsers = std::jthread([] { browser::BrowserIntegration::prepare(); });
        m_manifests = browser::ManifestWatch::forProgram(m_hosts.loop);
        m_manifests->start();
    }
    startMark("browser bridge started");
    // The updater's quiet checks begin 30 s from now.
    m_updater->start();
    // The release notes due after an update open a moment after the rest has come up.
    m_whatsNew->launched(m_hosts.defaults);
    if (m_hosts.bus) {
        std::weak_ptr<int> alive = m_alive;
        m_listeners.push_back(SingleInstance::listen(*m_hosts.bus, [alive, this] {
            if (!alive.expired())
                showPanel();
        }));
        m_listeners.push_back(SingleInstance::listenForLinks(*m_hosts.bus, [alive, this](const std::string& link) {
            if (!alive.expired())
                open({link});
        }));
    }
    if (m_hosts.handleTermination)
        m_hosts.handleTermination();
    if (auto links = SingleInstance::linksIn(m_hosts.arguments); !links.empty())
        open(links);
}

void AppDelegate::open(const std::vector<std::string>& links) {
    // A link that names no command, or one that comes while no hub has a feed, is dropped.
    for (const std::string& link : links)
        if (const auto command = WidgetShared::command(link))
            if (WidgetFeed* feed = WidgetFeed::shared())
                feed->perform(*command);
}

bool AppDelegate::shouldHandleReopen() {
    showPanel();
    return false;
}

void AppDelegate::willTerminate() {
    if (m_dumpFolder || !m_model)
        return;
    if (m_panel)
        m_panel->shutdown();
    else
        m_model->shutdown();
}

void AppDelegate::showPanel() {
    if (m_panel) {
        m_panel->show();
        return;
    }
    if (m_model && m_model->onShow)
        m_model->onShow();
}

} // namespace pelmora
