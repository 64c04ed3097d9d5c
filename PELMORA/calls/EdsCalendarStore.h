// SPDX-License-Identifier: MIT
#pragma once

#include "calls/CalendarStore.h"

#include <memory>

namespace pelmora {

class RunLoop;

// The desktop's calendar service over libecal: every enabled calendar of the source registry,
// recurrences expanded by the service, the person known by the calendars' own address and the
// registry's mail identities. Nothing waits for the service: the registry, each calendar's
// connection and each reading are asked for through GLib's default main context, which the
// program's Qt loop dispatches (`pump()` dispatches it where no Qt loop runs); `events()` answers
// from the last reading and the watcher is told when a newer one is in. Main thread.
class EdsCalendarStore final : public CalendarStore {
public:
    explicit EdsCalendarStore(RunLoop& loop);
    ~EdsCalendarStore() override;
    EdsCalendarStore(const EdsCalendarStore&) = delete;
    EdsCalendarStore& operator=(const EdsCalendarStore&) = delete;

    bool reachable() override;
    std::vector<StoreEvent> events(base::WallTime from, base::WallTime to) override;
    void watch(std::function<void()> changed) override;
    void unwatch() override;
    void reset() override;

    // Dispatches what GLib's default main context holds, without waiting.
    static void pump();

    struct State;

private:
    std::unique_ptr<State> m_state;
};

} // namespace pelmora
