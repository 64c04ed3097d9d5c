// SPDX-License-Identifier: MIT
#pragma once

#include <functional>

namespace pelmora {

// The machine about to sleep and woken again. Main thread.
class SleepWatch {
public:
    virtual ~SleepWatch() = default;
    // Called with true before the machine sleeps and with false once it woke.
    std::function<void(bool asleep)> onChange;
    // Starts listening; once.
    virtual void start() = 0;
};

// Sleep and wake that tests announce by hand.
class MemorySleepWatch final : public SleepWatch {
public:
    void start() override { started = true; }
    void announce(bool asleep) {
        if (onChange)
            onChange(asleep);
    }
    bool started = false;
};

} // namespace pelmora
