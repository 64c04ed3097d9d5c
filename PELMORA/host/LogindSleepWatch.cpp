// SPDX-License-Identifier: MIT
#include "host/LogindSleepWatch.h"

#include <QDBusConnection>

namespace pelmora {

void LogindSleepWatch::start() {
    if (m_started)
        return;
    m_started = true;
    QDBusConnection::systemBus().connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                                         QStringLiteral("org.freedesktop.login1.Manager"),
                                         QStringLiteral("PrepareForSleep"), this, SLOT(prepareForSleep(QDBusMessage)));
}

void LogindSleepWatch::prepareForSleep(QDBusMessage message) {
    const QList<QVariant> arguments = message.arguments();
    if (arguments.isEmpty() || !onChange)
        return;
    onChange(arguments.front().toBool());
}

} // namespace pelmora
