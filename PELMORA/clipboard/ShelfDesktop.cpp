// SPDX-License-Identifier: MIT
// The program's shelf: its files in the data folder, opening through the desktop's default
// applications, the file manager's D-Bus service and the clipboard history, and its notice.
#include "clipboard/ClipboardSuite.h"
#include "clipboard/Shelf.h"
#include "host/NearbyShare.h"

#include "host/LinkOpener.h"
#include "host/Paths.h"
#include "island/FeatureHub.h"
#include "platform/kit/Palette.h"
#include "spine/HubPhrases.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QStringList>

namespace pelmora {

namespace {

void shelfShowInFileManager(const std::vector<std::filesystem::path>& files) {
    QStringList uris;
    for (const auto& file : files)
        uris << QUrl::fromLocalFile(QString::fromStdString(file.string())).toString();
    auto message = QDBusMessage::createMethodCall("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                                  "org.freedesktop.FileManager1", "ShowItems");
    message << uris << QString();
    QDBusConnection::sessionBus().asyncCall(message);
}

} // namespace

void Shelf::install() {
    FeatureHub::installFeature([](FeatureHub& hub) -> std::shared_ptr<void> {
        struct Installed {
            std::unique_ptr<Shelf> shelf;
            FeatureHub* hub = nullptr;
            ~Installed() {
                if (hub && hub->shelf() == shelf.get())
                    hub->setShelf(nullptr);
            }
        };
        Hooks hooks;
        hooks.open = [](const QUrl& url) { LinkOpener::open(url.toString(QUrl::FullyEncoded).toStdString()); };
        hooks.reveal = &shelfShowInFileManager;
        // Through the history, which marks its own writes and so does not record them again.
        hooks.write = [](const ClipItem& item) {
            if (ClipboardSuite* clipboard = ClipboardSuite::shared())
                clipboard->history().write(item, true);
        };
        hooks.nearby = std::make_shared<KdeConnectShare>();
        hooks.notify = [&hub](IslandNotice notice) { hub.notify(std::move(notice)); };
        const std::filesystem::path support = Paths::fromEnvironment().applicationSupport;
        auto installed = std::make_shared<Installed>();
        installed->shelf = std::make_unique<Shelf>(hub.loop(), support, dropsIn(support), std::move(hooks));
        installed->hub = &hub;
        installed->shelf->onAdd = [&hub](int count) {
            // The open island shows the shelf itself.
            if (hub.island().mode() == IslandModel::Mode::expanded)
                return;
            IslandNotice notice("tray.and.arrow.down.fill", Palette::accent(), std::string(Phrases::onShelf.text()));
            notice.detail = Phrases::items(count);
            notice.style = IslandNotice::Style::success;
            notice.duration = 2.4;
            hub.notify(std::move(notice));
        };
        hub.setShelf(installed->shelf.get());
        return installed;
    });
}

} // namespace pelmora
