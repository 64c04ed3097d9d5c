// SPDX-License-Identifier: MIT
#include "host/WidgetCenter.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>

namespace pelmora {

void DBusWidgetCenter::reloadTimelines(std::string_view kind) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/com/pelmora/widgets"),
                                                     QStringLiteral("com.pelmora.widgets"), QStringLiteral("Reload"));
    signal << QString::fromUtf8(kind.data(), qsizetype(kind.size()));
    bus.send(signal);
}

} // namespace pelmora
