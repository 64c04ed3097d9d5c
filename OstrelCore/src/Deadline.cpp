// SPDX-License-Identifier: MIT
#include <OstrelCore/Deadline.h>

namespace ostrel {

namespace {

struct Census {
    std::mutex mutex;
    std::condition_variable changed;
    int running = 0;
};

Census& census()
{
    // Never destroyed: detached work may end after static destruction has begun.
    static Census* instance = new Census;
    return *instance;
}

} // namespace

void Deadline::workStarted()
{
    std::lock_guard lock(census().mutex);
    ++census().running;
}

void Deadline::workEnded()
{
    {
        std::lock_guard lock(census().mutex);
        --census().running;
    }
    census().changed.notify_all();
}

int Deadline::stragglers()
{
    std::lock_guard lock(census().mutex);
    return census().running;
}

bool Deadline::waitForStragglers(std::chrono::milliseconds limit)
{
    std::unique_lock lock(census().mutex);
    return census().changed.wait_for(lock, limit, [] { return census().running == 0; });
}

} // namespace ostrel
