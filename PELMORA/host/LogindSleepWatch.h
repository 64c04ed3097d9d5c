// SPDX-License-Identifier: MIT
#pragma once

#include "host/SleepWatch.h"

#include <memory>

namespace pelmora {

class LogindSleepReceiver;

// logind's PrepareForSleep signal on the system bus: true before suspend or hibernation,
// false after the resume. Without a system bus nothing is ever announced.
class LogindSleepWatch final : public SleepWatch {
public:
    LogindSleepWatch();
    ~LogindSleepWatch() override;
    void start() override;

private:
    std::unique_ptr<LogindSleepReceiver> m_receiver;
};

} // namespace pelmora
