// SPDX-License-Identifier: MIT
#include "browser/BrowserFeature.h"

#include "browser/DownloadWatcher.h"
#include "browser/ShowFile.h"

#include "island/FeatureHub.h"
#include "platform/kit/Palette.h"
#include "spine/HubPhrases.h"
#include "spine/Phrases.h"

#include "host/LinkOpener.h"
#include "host/UserFolders.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QMimeDatabase>
#include <QSocketNotifier>
#include <QUrl>

namespace pelmora {

namespace {

// The icon the desktop's theme gives the file's type; none without one.
QImage typeIcon(const std::filesystem::path& file) {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return {};
    const QMimeType type = QMimeDatabase().mimeTypeForFile(QString::fromStdString(file.string()));
    const QIcon icon = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
    return icon.isNull() ? QImage() : icon.pixmap(64, 64).toImage();
}

} // namespace

IslandNotice BrowserFeature::finishedNotice(browser::DownloadWatcher& watcher, const std::filesystem::path& file) {
    IslandNotice notice("arrow.down.circle.fill", Palette::positive(), std::string(Phrases::downloaded.text()));
    notice.detail = file.filename().string();
    notice.style = IslandNotice::Style::success;
    notice.image = typeIcon(file);
    notice.actionTitle = std::string(Phrases::open.text());
    const QUrl url = QUrl::fromLocalFile(QString::fromStdString(file.string()));
    notice.action = [&watcher, url] { watcher.open(url); };
    return notice;
}

std::shared_ptr<void> BrowserFeature::make(FeatureHub& hub, const std::filesystem::path& folder) {
    struct Installed {
        std::unique_ptr<browser::DownloadWatcher> downloads;
        FeatureHub* hub = nullptr;
        ~Installed() {
            if (hub && hub->downloads() == downloads.get())
                hub->setDownloads(nullptr);
        }
    };
    browser::DownloadWatcher::Hosts hosts{hub.loop()};
    hosts.folder = folder.empty() ? UserFolders::downloads() : folder;
    if (QCoreApplication::instance())
        hosts.watch = [](int fd, std::function<void()> readable) -> std::shared_ptr<void> {
            auto notifier = std::make_shared<QSocketNotifier>(fd, QSocketNotifier::Read);
            QObject::connect(notifier.get(), &QSocketNotifier::activated, [readable] { readable(); });
            return notifier;
        };
    hosts.openPath = [](const std::filesystem::path& path) { LinkOpener::open(fileUri(path)); };
    hosts.showFile = showInFileManager;
    auto installed = std::make_shared<Installed>();
    installed->downloads = std::make_unique<browser::DownloadWatcher>(std::move(hosts));
    installed->hub = &hub;
    browser::DownloadWatcher* watcher = installed->downloads.get();
    // The island's views read the slot when they are made, after the makers ran.
    hub.setDownloads(watcher);
    watcher->onFinished = [&hub, watcher](const pelmora::DownloadWatcher::Finished& file) {
        hub.notify(finishedNotice(*watcher, file.url.toLocalFile().toStdString()));
    };
    hub.addApplyStep({"downloads", [watcher](const SuiteSettings& settings) {
                          if (settings.island.get() && settings.islandDownloads.get())
                              watcher->start();
                          else
                              watcher->stop();
                      }});
    return installed;
}

void BrowserFeature::install() {
    FeatureHub::installFeature([](FeatureHub& hub) { return make(hub); });
}

} // namespace pelmora
