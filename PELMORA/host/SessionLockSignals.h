// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace pelmora {

class SessionLockReceiver;

// The announcements of a lock or an unlock: logind's Lock and Unlock signals and changes of
// LockedHint for one session on the system bus, and the desktop screen saver's ActiveChanged on
// the session bus. Each calls `changed`. Main thread, with a Qt application.
class SessionLockSignals {
public:
    // The session's object path; none: only the screen saver is heard.
    SessionLockSignals(std::optional<QString> sessionPath, std::function<void()> changed);
    ~SessionLockSignals();
    SessionLockSignals(const SessionLockSignals&) = delete;
    SessionLockSignals& operator=(const SessionLockSignals&) = delete;
    void setChanged(std::function<void()> changed);

private:
    std::unique_ptr<SessionLockReceiver> m_receiver;
};

} // namespace pelmora
