// SPDX-License-Identifier: MIT
#include "host/NearbyShare.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>

namespace pelmora {

namespace {

const QString kService = QStringLiteral("org.kde.kdeconnect");
constexpr int kTimeoutMs = 1500;

QString devicePath(const QString& id) { return QStringLiteral("/modules/kdeconnect/devices/") + id; }

// A device id goes into an object path: only the characters a path may hold.
bool pathSafe(const QString& id) {
    if (id.isEmpty())
        return false;
    for (const QChar c : id)
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('_'))
            return false;
    return true;
}

QDBusMessage call(QDBusMessage message) {
    message.setAutoStartService(false);
    return QDBusConnection::sessionBus().call(message, QDBus::Block, kTimeoutMs);
}

} // namespace

std::optional<std::vector<NearbyDevice>> KdeConnectShare::devices() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(kService).value())
        return std::nullopt;
    QDBusMessage list = QDBusMessage::createMethodCall(kService, QStringLiteral("/modules/kdeconnect"),
                                                       QStringLiteral("org.kde.kdeconnect.daemon"),
                                                       QStringLiteral("devices"));
    list << true << true; // reachable, paired
    const QDBusMessage reply = call(list);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    std::vector<NearbyDevice> found;
    for (const QString& id : reply.arguments().front().toStringList()) {
        if (!pathSafe(id))
            continue;
        QDBusMessage get = QDBusMessage::createMethodCall(kService, devicePath(id),
                                                          QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("Get"));
        get << QStringLiteral("org.kde.kdeconnect.device") << QStringLiteral("name");
        const QDBusMessage named = call(get);
        QString name;
        if (named.type() == QDBusMessage::ReplyMessage && !named.arguments().isEmpty())
            name = named.arguments().front().value<QDBusVariant>().variant().toString();
        found.push_back({id.toStdString(), (name.isEmpty() ? id : name).toStdString()});
    }
    return found;
}

bool KdeConnectShare::send(const std::string& deviceId, const std::string& url) {
    const QString id = QString::fromStdString(deviceId);
    if (!pathSafe(id))
        return false;
    QDBusMessage share = QDBusMessage::createMethodCall(kService, devicePath(id) + QStringLiteral("/share"),
                                                        QStringLiteral("org.kde.kdeconnect.device.share"),
                                                        QStringLiteral("shareUrl"));
    share << QString::fromStdString(url);
    return call(share).type() == QDBusMessage::ReplyMessage;
}

} // namespace pelmora
