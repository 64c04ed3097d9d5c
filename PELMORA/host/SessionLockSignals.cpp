// SPDX-License-Identifier: MIT
#include "host/SessionLockSignals.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

namespace pelmora {

// The signals' receiver: QtDBus delivers to slots of a QObject.
class SessionLockReceiver : public QObject {
    Q_OBJECT
public:
    std::function<void(std::optional<QString>)> changed;

public Q_SLOTS:
    void lockOrUnlock(const QDBusMessage& message) { changed(message.path()); }
    void propertiesChanged(QString interface, QVariantMap values, QStringList invalidated, const QDBusMessage& message) {
        const QString hint = QStringLiteral("LockedHint");
        if (interface == QStringLiteral("org.freedesktop.login1.Session") &&
            (values.contains(hint) || invalidated.contains(hint)))
            changed(message.path());
    }
    void saverActive(bool) { changed(std::nullopt); }
};

SessionLockSignals::SessionLockSignals(QDBusConnection system, QDBusConnection session,
                                       std::function<void(std::optional<QString>)> changed)
    : m_receiver(std::make_unique<SessionLockReceiver>()) {
    m_receiver->changed = std::move(changed);
    // Every session's signals: this process's session may be found only later, and the listener
    // tells its own from the path.
    const QString login = QStringLiteral("org.freedesktop.login1");
    const QString sessionInterface = QStringLiteral("org.freedesktop.login1.Session");
    if (system.isConnected()) {
        system.connect(login, QString(), sessionInterface, QStringLiteral("Lock"), m_receiver.get(),
                       SLOT(lockOrUnlock(QDBusMessage)));
        system.connect(login, QString(), sessionInterface, QStringLiteral("Unlock"), m_receiver.get(),
                       SLOT(lockOrUnlock(QDBusMessage)));
        system.connect(login, QString(), QStringLiteral("org.freedesktop.DBus.Properties"),
                       QStringLiteral("PropertiesChanged"), m_receiver.get(),
                       SLOT(propertiesChanged(QString, QVariantMap, QStringList, QDBusMessage)));
    }
    session.connect(QString(), QStringLiteral("/org/freedesktop/ScreenSaver"), QStringLiteral("org.freedesktop.ScreenSaver"),
                    QStringLiteral("ActiveChanged"), m_receiver.get(), SLOT(saverActive(bool)));
}

SessionLockSignals::~SessionLockSignals() = default;

} // namespace pelmora

#include "SessionLockSignals.moc"
