// SPDX-License-Identifier: MIT
#include "browser/ShowFile.h"

#include "host/LinkOpener.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QStringList>
#include <QUrl>

namespace pelmora {

std::string fileUri(const std::filesystem::path& path) {
    return QUrl::fromLocalFile(QString::fromStdString(path.string())).toString(QUrl::FullyEncoded).toStdString();
}

void showInFileManager(const std::filesystem::path& file) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString manager = QStringLiteral("org.freedesktop.FileManager1");
    if (bus.isConnected() && bus.interface() && bus.interface()->isServiceRegistered(manager)) {
        QDBusMessage call = QDBusMessage::createMethodCall(manager, QStringLiteral("/org/freedesktop/FileManager1"),
                                                           manager, QStringLiteral("ShowItems"));
        call << QStringList{QString::fromStdString(fileUri(file))} << QString();
        bus.asyncCall(call);
        return;
    }
    LinkOpener::openFolder(fileUri(file.parent_path()));
}

} // namespace pelmora
