// SPDX-License-Identifier: MIT
#include "clipboard/ClipboardSuite.h"

#include "actions/SelectionReader.h"
#include "clipboard/ClipboardPanel.h"
#include "clipboard/DiskImageInstaller.h"
#include "clipboard/FinderTweaks.h"
#include "clipboard/ShelfPanel.h"
#include "host/Beep.h"
#include "clipboard/ClipPhrases.h"
#include "host/FileManagerBus.h"
#include "host/FileManagerHost.h"
#include "host/Paths.h"
#include "host/ProcMountSource.h"
#include "host/X11Pasteboard.h"
#include "island/FeatureHub.h"
#include "platform/HotKeyCenter.h"
#include "platform/InputTap.h"
#include "platform/KeyCombo.h"
#include "spine/FeatureRows.h"
#include "spine/SuiteSettings.h"

#include <OstrelMac/Trash.h>

#include <QStandardPaths>

#include <algorithm>

namespace pelmora {

namespace {

ClipboardSuite* g_sharedClipboard = nullptr;
// The key that carries V, as a key position.
constexpr std::uint32_t kKeyV = 9;

} // namespace

ClipboardSuite::ClipboardSuite(RunLoop& loop, std::unique_ptr<Pasteboard> board, const std::filesystem::path& folder,
                               ClipboardHistory::Hooks hooks, HotKeyCenter& keys)
    : m_board(std::move(board)), m_keys(keys), m_history(loop, *m_board, folder, std::move(hooks)) {
    g_sharedClipboard = this;
}

ClipboardSuite::~ClipboardSuite() {
    m_keys.unregister(panelKey);
    m_keys.unregister(plainKey);
    finder.reset();
    installer.reset();
    shelfPanel.reset();
    if (g_sharedClipboard == this)
        g_sharedClipboard = nullptr;
}

ClipboardSuite* ClipboardSuite::shared() { return g_sharedClipboard; }

void ClipboardSuite::install() {
    // A picture is pasted as a file only where a file manager tells the folder it shows.
    FeatureRows::setUnavailable("finderImages", [] {
        return readFileManagerWindows() ? std::string() : std::string(ClipPhrases::noFolderShown.text());
    });
    FeatureHub::installFeature([](FeatureHub& hub) -> std::shared_ptr<void> {
        struct Installed {
            // The desktop behind the tweaks and the installer; they go after the suite.
            // The folder a picture is pasted into is the one the file manager publishes on the bus.
            LinuxFileManagers fileManagers{[] { return readFileManagerWindows(); }};
            DesktopBeep beep;
            std::unique_ptr<ProcMountSource> mounts;
            std::unique_ptr<ClipboardSuite> suite;
            // Goes before the suite, whose history it browses.
            std::unique_ptr<ClipboardPanel> panel;
            FeatureHub* hub = nullptr;
            ~Installed() {
                panel.reset();
                if (hub && hub->clipboard() == &suite->history()) {
                    hub->setClipboard(nullptr);
                    hub->openClipboard = nullptr;
                    hub->toggleShelf = nullptr;
                }
            }
        };
        ClipboardHistory::Hooks hooks;
        hooks.keepClipboard = [] {
            return [snapshot = PasteboardSnapshot::take()] { snapshot.restore(); };
        };
        auto installed = std::make_shared<Installed>();
        installed->suite = std::make_unique<ClipboardSuite>(
            hub.loop(), std::make_unique<X11Pasteboard>(hub.loop()),
            ClipboardHistory::folderIn(Paths::fromEnvironment().applicationSupport), std::move(hooks),
            HotKeyCenter::shared());
        installed->hub = &hub;
        ClipboardSuite* suite = installed->suite.get();
        suite->history().prepareAside = true;
        installed->panel = ClipboardPanel::onDesktop(hub.loop(), suite->history());
        ClipboardPanel* panel = installed->panel.get();
        suite->panel.toggle = [panel] { panel->toggle(); };
        suite->panel.open = [panel] { panel->open(); };
        suite->panel.close = [panel] { panel->close(); };
        suite->shelfPanel = ShelfPanel::onDesktop(hub.loop());
        suite->finder = std::make_unique<FinderTweaks>(hub.loop(), InputTap::shared(), suite->board(),
                                                       installed->fileManagers, installed->beep, FinderTweaks::Hooks{});
        installed->mounts = std::make_unique<ProcMountSource>(hub.loop());
        DiskImageInstaller::Places places;
        places.applications = Paths::fromEnvironment().home / "Applications";
        for (auto location : {QStandardPaths::DownloadLocation, QStandardPaths::DesktopLocation})
            if (const QString folder = QStandardPaths::writableLocation(location); !folder.isEmpty())
                places.downloads.emplace_back(folder.toStdString());
        suite->installer = std::make_unique<DiskImageInstaller>(
            hub.loop(), *installed->mounts,
            std::make_shared<ostrel::FreedesktopTrash>(ostrel::FreedesktopTrash::homeTrashFolder()), std::move(places));
        hub.toggleShelf = [] {
            if (ClipboardSuite* current = shared(); current && current->shelfPanel)
                current->shelfPanel->toggle();
        };
        hub.setClipboard(&suite->history());
        // Looked up when the action runs, so it follows whatever panel the suite holds then.
        hub.openClipboard = [] {
            if (ClipboardSuite* current = shared(); current && current->panel.open)
                current->panel.open();
        };
        hub.addApplyStep({"clipboard", [suite](const SuiteSettings& settings) { suite->apply(settings); }});
        hub.addShutdownStep({"clipboard", [suite] { suite->shutdown(); }});
        return installed;
    });
}

void ClipboardSuite::apply(const SuiteSettings& settings) {
    if (shelfPanel)
        shelfPanel->enable(settings.shelf.get() && settings.shelfShake.get());
    m_history.limit = static_cast<int>(std::clamp<std::int64_t>(settings.clipboardLimit.get(), 50, 1'000'000));
    if (settings.clipboard.get()) {
        m_history.start();
        if (!m_keys.isRegistered(panelKey))
            m_keys.registerHotKey(panelKey, KeyCombo::control(kKeyV, true, false), [] {
                if (ClipboardSuite* suite = shared(); suite && suite->panel.toggle)
                    suite->panel.toggle();
            });
    } else {
        m_history.stop();
        m_keys.unregister(panelKey);
        if (panel.close)
            panel.close();
    }
    if (settings.plainPaste.get()) {
        if (!m_keys.isRegistered(plainKey))
            m_keys.registerHotKey(plainKey, KeyCombo::control(kKeyV, true, true), [] {
                if (ClipboardSuite* suite = shared())
                    suite->history().pastePlain();
            });
    } else {
        m_keys.unregister(plainKey);
    }
    if (finder)
        finder->apply(settings);
    if (installer)
        installer->enable(settings.dmgInstaller.get());
}

void ClipboardSuite::shutdown() {
    m_history.stop();
    m_history.flushFiles();
}

} // namespace pelmora
