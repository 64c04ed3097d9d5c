// SPDX-License-Identifier: MIT
#include "host/ComputerName.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QThread>

#include <unistd.h>

namespace pelmora {

std::string ComputerName::current() {
    // QtDBus needs the application object and its thread.
    if (auto* app = QCoreApplication::instance(); app && app->thread() == QThread::currentThread()) {
        auto call = QDBusMessage::createMethodCall("org.freedesktop.hostname1", "/org/freedesktop/hostname1",
                                                   "org.freedesktop.DBus.Properties", "Get");
        call << QString("org.freedesktop.hostname1") << QString("PrettyHostname");
        const QDBusMessage reply = QDBusConnection::systemBus().call(call, QDBus::Block, 500);
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
            const QString pretty = reply.arguments().first().value<QDBusVariant>().variant().toString().trimmed();
            if (!pretty.isEmpty())
                return pretty.toStdString();
        }
    }
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) == 0 && host[0])
        return host;
    return {};
}

} // namespace pelmora
