// SPDX-License-Identifier: MIT
#include <OstrelCore/Sleeper.h>

namespace ostrel {

bool SystemSleeper::sleepUntil(base::MonoTime until, std::stop_token stop)
{
    std::mutex mutex;
    std::condition_variable_any never;
    std::unique_lock lock(mutex);
    never.wait_until(lock, stop, until, [] { return false; });
    return !stop.stop_requested();
}

SystemSleeper& SystemSleeper::shared()
{
    static SystemSleeper sleeper;
    return sleeper;
}

bool ManualSleeper::sleepUntil(base::MonoTime until, std::stop_token stop)
{
    std::unique_lock lock(m_mutex);
    return m_moved.wait(lock, stop, [&] { return m_clock.monotonic() >= until; });
}

void ManualSleeper::advance(std::chrono::nanoseconds by)
{
    {
        std::lock_guard lock(m_mutex);
        m_clock.advance(by);
    }
    m_moved.notify_all();
}

} // namespace ostrel
