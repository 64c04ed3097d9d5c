// SPDX-License-Identifier: MIT
// The desktop widgets' program: shows the widgets the person placed and, on "--gallery" or when
// none is placed, the gallery to add them. One copy runs per person; a second launch shows the
// running copy's gallery. "--dump-widgets <folder>" draws every widget and the gallery from the
// sample (or from the container's snapshot, when there is one) into the folder and ends, with no
// display.
#include "WidgetHost.h"
#include "WidgetViews.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string_view>

namespace {

constexpr const char* kService = "com.pelmora.widgets";
constexpr const char* kPath = "/com/pelmora/widgets/host";

class GalleryCall final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.pelmora.widgets.Host")
public:
    explicit GalleryCall(pelmora::widgets::WidgetHost& host) : m_host(host) {}

public slots:
    Q_SCRIPTABLE void ShowGallery() {
        if (QWidget* gallery = m_host.gallery()) {
            gallery->show();
            gallery->raise();
            gallery->activateWindow();
        }
    }

private:
    pelmora::widgets::WidgetHost& m_host;
};

} // namespace

int main(int argc, char** argv) {
    std::optional<std::filesystem::path> dumpFolder;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string_view(argv[i]) == "--dump-widgets")
            dumpFolder = argv[i + 1];
    if (dumpFolder)
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    if (dumpFolder) {
        const pelmora::widgets::SnapshotProvider provider(std::string(pelmora::WidgetShared::Kind::music));
        bool written = pelmora::widgets::WidgetViews::dump(*dumpFolder, provider.snapshot(true), provider.systemNow());
        // The gallery too, from the same samples; no placement or login entry is read or kept.
        pelmora::widgets::WidgetHost::Options options;
        options.placements = *dumpFolder / ".no-placements.json";
        options.autostart.clear();
        options.showWindows = false;
        pelmora::widgets::WidgetHost host(std::move(options));
        written = host.drawGallery(*dumpFolder / "widget-gallery.png") && written;
        return written ? 0 : 1;
    }
    app.setApplicationName(QStringLiteral("PELMORAWidgets"));
    app.setDesktopFileName(QStringLiteral("com.pelmora.menu.widgets"));
    app.setQuitOnLastWindowClosed(false);
    const bool askedForGallery = app.arguments().contains(QStringLiteral("--gallery"));

    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected() && !bus.registerService(QString::fromLatin1(kService))) {
        QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                                           QStringLiteral("com.pelmora.widgets.Host"),
                                                           QStringLiteral("ShowGallery"));
        bus.call(call, QDBus::Block, 2000);
        return 0;
    }

    pelmora::widgets::WidgetHost host({});
    GalleryCall calls(host);
    if (bus.isConnected())
        bus.registerObject(QString::fromLatin1(kPath), &calls, QDBusConnection::ExportScriptableSlots);
    host.start();
    if (askedForGallery || host.windows().empty())
        calls.ShowGallery();
    return app.exec();
}

#include "main.moc"
