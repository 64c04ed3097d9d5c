// SPDX-License-Identifier: MIT
#include "host/LogindSleepWatch.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>

namespace pelmora {

// The signal's receiver: QtDBus delivers to a slot of a QObject.
class LogindSleepReceiver : public QObject {
    Q_OBJECT
public:
    explicit LogindSleepReceiver(LogindSleepWatch& owner) : m_owner(owner) {}

public Q_SLOTS:
    void prepareForSleep(QDBusMessage message) {
        const QList<QVariant> arguments = message.arguments();
        if (!arguments.isEmpty() && m_owner.onChange)
            m_owner.onChange(arguments.front().toBool());
    }

private:
    LogindSleepWatch& m_owner;
};

LogindSleepWatch::LogindSleepWatch() = default;
LogindSleepWatch::~LogindSleepWatch() = default;

void LogindSleepWatch::start() {
    if (m_receiver)
        return;
    m_receiver = std::make_unique<LogindSleepReceiver>(*this);
    QDBusConnection::systemBus().connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                                         QStringLiteral("org.freedesktop.login1.Manager"),
                                         QStringLiteral("PrepareForSleep"), m_receiver.get(),
                                         SLOT(prepareForSleep(QDBusMessage)));
}

} // namespace pelmora

#include "LogindSleepWatch.moc"
