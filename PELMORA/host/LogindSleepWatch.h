// SPDX-License-Identifier: MIT
#pragma once

#include "host/SleepWatch.h"

#include <QDBusMessage>
#include <QObject>

namespace pelmora {

// logind's PrepareForSleep signal on the system bus: true before suspend or hibernation,
// false after the resume. Without a system bus nothing is ever announced.
class LogindSleepWatch final : public QObject, public SleepWatch {
    Q_OBJECT
public:
    LogindSleepWatch() = default;
    void start() override;

private slots:
    void prepareForSleep(QDBusMessage message);

private:
    bool m_started = false;
};

} // namespace pelmora
