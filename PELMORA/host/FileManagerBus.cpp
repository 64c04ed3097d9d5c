// SPDX-License-Identifier: MIT
#include "host/FileManagerBus.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>

namespace pelmora {

std::optional<FileManagerWindows> readFileManagerWindows(int timeoutMs) {
    static const QString service = QStringLiteral("org.freedesktop.FileManager1");
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Asking the bus first spares a call that would start a file manager by activation.
    if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(service).value())
        return std::nullopt;
    QDBusMessage get = QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/FileManager1"),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << service << QStringLiteral("OpenWindowsWithLocations");
    get.setAutoStartService(false);
    const QDBusMessage reply = bus.call(get, QDBus::Block, timeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    QVariant value = reply.arguments().front();
    if (value.canConvert<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    if (!value.canConvert<QDBusArgument>())
        return std::nullopt;
    const QDBusArgument argument = value.value<QDBusArgument>();
    if (argument.currentSignature() != QLatin1String("a{sas}"))
        return std::nullopt;
    FileManagerWindows windows;
    argument.beginMap();
    while (!argument.atEnd()) {
        QString window;
        QStringList locations;
        argument.beginMapEntry();
        argument >> window >> locations;
        argument.endMapEntry();
        auto& kept = windows[window.toStdString()];
        for (const QString& location : locations)
            kept.push_back(location.toStdString());
    }
    argument.endMap();
    return windows;
}

} // namespace pelmora
