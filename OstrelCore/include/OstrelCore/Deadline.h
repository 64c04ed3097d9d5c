// SPDX-License-Identifier: MIT
#pragma once

#include <OstrelCore/Result.h>
#include <OstrelCore/Sleeper.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <system_error>
#include <thread>

namespace ostrel {

// Runs one piece of work with a time limit. The work and a timer run on threads of their own
// and race; whichever delivers first decides, and the caller is answered exactly once:
// - the work's own result when it finishes first;
// - OstrelError::timeout(name) when the limit passes first; the work's stop token fires;
// - OstrelError::cancelled() at once when the caller's token fires first.
// The wait ends at the limit even when the work ignores its stop token. Such work keeps running
// until it returns; it owns what it uses (the race state is shared, never freed under it), and
// waitForStragglers() bounds the wait for it at shutdown. A limit of zero or less is allowed:
// the timeout then races the work.
class Deadline {
public:
    template <typename T>
    using Work = std::function<Result<T>(std::stop_token)>;

    template <typename T>
    static Result<T> run(std::chrono::nanoseconds limit, std::string name, Work<T> work, std::stop_token caller = {},
                         Sleeper& sleeper = SystemSleeper::shared());

    // Work threads still running, whether or not their run() has returned.
    static int stragglers();
    // Waits up to `limit` of real time for every straggler to end; true when none is left.
    static bool waitForStragglers(std::chrono::milliseconds limit);

private:
    // now + limit, held at the ends of the clock's range: a limit too long to represent is no
    // limit, not one that wrapped round into the past.
    static base::MonoTime after(base::MonoTime now, std::chrono::nanoseconds limit)
    {
        const auto step = std::chrono::duration_cast<base::MonoTime::duration>(limit).count();
        base::MonoTime::rep sum = 0;
        if (__builtin_add_overflow(now.time_since_epoch().count(), step, &sum))
            return step > 0 ? base::MonoTime::max() : base::MonoTime::min();
        return base::MonoTime(base::MonoTime::duration(sum));
    }

    static void workStarted();
    static void workEnded();

    template <typename T>
    struct Race {
        std::mutex mutex;
        std::condition_variable decided;
        std::optional<Result<T>> result;
        std::stop_source workStop;
        std::stop_source timerStop;

        // True when this outcome was the first.
        bool finish(Result<T> outcome)
        {
            {
                std::lock_guard lock(mutex);
                if (result)
                    return false;
                result.emplace(std::move(outcome));
            }
            decided.notify_all();
            return true;
        }
    };
};

template <typename T>
Result<T> Deadline::run(std::chrono::nanoseconds limit, std::string name, Work<T> work, std::stop_token caller,
                        Sleeper& sleeper)
{
    const base::MonoTime until = after(sleeper.clock().monotonic(), limit);
    auto race = std::make_shared<Race<T>>();
    // Work for a caller that has already given up must see that from its first look, or it
    // could finish (and leave its effects behind) before the cancellation below reaches it;
    // the answer is the cancellation whatever the work returns.
    if (caller.stop_requested()) {
        race->workStop.request_stop();
        race->finish(OstrelError::cancelled());
    }

    workStarted();
    try {
        std::thread([race, work = std::move(work)]() mutable {
            std::optional<Result<T>> outcome;
            try {
                outcome.emplace(work(race->workStop.get_token()));
            } catch (...) {
                outcome.emplace(OstrelError::from(std::current_exception()));
            }
            race->finish(std::move(*outcome));
            work = nullptr; // release what the work captured before counting it as ended
            workEnded();
        }).detach();
    } catch (const std::system_error& error) {
        workEnded();
        return OstrelError::failed(std::string("Could not start the work: ") + error.what(), true);
    }

    // Joined before returning, so the sleeper need only outlive the call.
    std::thread timer;
    try {
        timer = std::thread([race, until, name, &sleeper] {
            sleeper.sleepUntil(until, race->timerStop.get_token());
            if (race->finish(OstrelError::timeout(name)))
                race->workStop.request_stop();
        });
    } catch (const std::system_error&) {
        // Without a timer the limit cannot be kept: stop the work and say so.
        race->workStop.request_stop();
        race->finish(OstrelError::timeout(name));
    }

    {
        std::stop_callback onCancel(caller, [&race] {
            race->workStop.request_stop();
            race->finish(OstrelError::cancelled());
        });
        std::unique_lock lock(race->mutex);
        race->decided.wait(lock, [&] { return race->result.has_value(); });
    }
    race->timerStop.request_stop();
    if (timer.joinable())
        timer.join();
    std::lock_guard lock(race->mutex);
    return *race->result;
}

} // namespace ostrel
