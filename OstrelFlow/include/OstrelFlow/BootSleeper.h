// SPDX-License-Identifier: MIT
#pragma once

#include <OstrelCore/Sleeper.h>

namespace ostrel {

// Waits on the clock that keeps counting while the computer is suspended (CLOCK_BOOTTIME), so
// a flow due every hour comes due after an hour of wall time even across a suspend. Its
// clock's monotonic reading is that boot-time clock; its wall time is the system's.
class BootSleeper final : public Sleeper {
public:
    const base::Clock& clock() const override;
    bool sleepUntil(base::MonoTime until, std::stop_token stop) override;
    // One instance for the whole process; it has no state.
    static BootSleeper& shared();
};

} // namespace ostrel
