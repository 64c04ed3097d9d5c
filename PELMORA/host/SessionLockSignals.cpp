// SPDX-License-Identifier: MIT
#include "host/SessionLockSignals.h"

#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

namespace pelmora {

// The signals' receiver: QtDBus delivers to slots of a QObject.
class SessionLockReceiver : public QObject {
    Q_OBJECT
public:
    std::function<void()> changed;

public Q_SLOTS:
    void lockOrUnlock() {
        if (changed)
            changed();
    }
    void propertiesChanged(QString interface, QVariantMap values, QStringList invalidated) {
        const QString hint = QStringLiteral("LockedHint");
        if (interface == QStringLiteral("org.freedesktop.login1.Session") &&
            (values.contains(hint) || invalidated.contains(hint)))
            lockOrUnlock();
    }
    void saverActive(bool) { lockOrUnlock(); }
};

SessionLockSignals::SessionLockSignals(std::optional<QString> sessionPath, std::function<void()> changed)
    : m_receiver(std::make_unique<SessionLockReceiver>()) {
    m_receiver->changed = std::move(changed);
    const QString login = QStringLiteral("org.freedesktop.login1");
    if (sessionPath) {
        QDBusConnection system = QDBusConnection::systemBus();
        const QString session = QStringLiteral("org.freedesktop.login1.Session");
        system.connect(login, *sessionPath, session, QStringLiteral("Lock"), m_receiver.get(), SLOT(lockOrUnlock()));
        system.connect(login, *sessionPath, session, QStringLiteral("Unlock"), m_receiver.get(), SLOT(lockOrUnlock()));
        system.connect(login, *sessionPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                       QStringLiteral("PropertiesChanged"), m_receiver.get(),
                       SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
    }
    QDBusConnection::sessionBus().connect(QString(), QStringLiteral("/org/freedesktop/ScreenSaver"),
                                          QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("ActiveChanged"),
                                          m_receiver.get(), SLOT(saverActive(bool)));
}

SessionLockSignals::~SessionLockSignals() = default;

void SessionLockSignals::setChanged(std::function<void()> changed) { m_receiver->changed = std::move(changed); }

} // namespace pelmora

#include "SessionLockSignals.moc"
