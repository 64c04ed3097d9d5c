// SPDX-License-Identifier: MIT
#pragma once

#include "calls/CalendarStore.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pelmora {

class RunLoop;

// The desktop's calendar service over libecal: every enabled calendar of the source registry,
// recurrences expanded by the service, the person known by the calendars' own address and the
// registry's mail identities. Nothing waits for the service: the registry, each calendar's
// connection and each reading are asked for through GLib's default main context, which the
// program's Qt loop dispatches (`pump()` dispatches it where no Qt loop runs); `events()` answers
// from the last reading and the watcher is told when a newer one is in. A question the service
// leaves unanswered for `kAnswerWait` of the loop's time is written to the log and given up:
// the calendar shows what it has without it. A calendar factory that ends has every calendar
// connected anew, which starts it again. Main thread.
class EdsCalendarStore final : public CalendarStore {
public:
    static constexpr std::chrono::seconds kAnswerWait{15};
    using Log = std::function<void(const std::string&)>;

    // `log` takes one line without its end; by default it goes to the standard error.
    explicit EdsCalendarStore(RunLoop& loop, Log log = {});
    ~EdsCalendarStore() override;
    EdsCalendarStore(const EdsCalendarStore&) = delete;
    EdsCalendarStore& operator=(const EdsCalendarStore&) = delete;

    bool reachable() override;
    std::vector<StoreEvent> events(base::WallTime from, base::WallTime to) override;
    void watch(std::function<void()> changed) override;
    void unwatch() override;
    void reset() override;

    // The GSettings schemas the calendar service's library needs that are not installed; without
    // them the store stays away from the service (it would end the program) and says so.
    static std::vector<std::string> missingSchemas();
    // What is said then, naming them.
    static std::string schemasMissingText(const std::vector<std::string>& missing);

    // Dispatches what GLib's default main context holds, without waiting, and at most a bounded
    // number of sources, so one that is always ready cannot hold the caller.
    static void pump();

    struct State;

private:
    std::unique_ptr<State> m_state;
};

} // namespace pelmora
