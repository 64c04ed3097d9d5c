// SPDX-License-Identifier: MIT
#pragma once

#include <QDBusConnection>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace pelmora {

class SessionLockReceiver;

// The announcements of a lock or an unlock: logind's Lock and Unlock signals and changes of
// LockedHint of any session on the system bus (each with the session's object path), and the
// desktop screen saver's ActiveChanged on the session bus (with none), on the connections given. Each calls `changed` on
// the thread the object was made on, which runs an event loop; the connections are in place when
// the constructor returns.
class SessionLockSignals {
public:
    SessionLockSignals(QDBusConnection system, QDBusConnection session,
                       std::function<void(std::optional<QString> sessionPath)> changed);
    ~SessionLockSignals();
    SessionLockSignals(const SessionLockSignals&) = delete;
    SessionLockSignals& operator=(const SessionLockSignals&) = delete;

private:
    std::unique_ptr<SessionLockReceiver> m_receiver;
};

} // namespace pelmora
