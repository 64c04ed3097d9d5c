// SPDX-License-Identifier: MIT
#pragma once

#include <OstrelCore/Result.h>

#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

namespace ostrel {

// Parallel child jobs of one piece of work. Each child runs on a thread of its own with a stop
// token that fires when the group is cancelled, when the parent's token fires, or when a
// sibling fails. wait() joins every child and reports the first failure. Dropping the group
// cancels and joins what is still running. spawn, cancel and wait are for the owning thread.
class TaskGroup {
public:
    using Job = std::function<Result<void>(std::stop_token)>;

    explicit TaskGroup(std::stop_token parent = {});
    ~TaskGroup();
    TaskGroup(const TaskGroup&) = delete;
    TaskGroup& operator=(const TaskGroup&) = delete;

    // A job that throws fails with the exception mapped to an OstrelError.
    void spawn(Job job);
    void cancel();
    // Waits for every child spawned so far. Success when all succeeded; otherwise the failure
    // that came first (a child that gave up because a sibling failed does not hide the cause).
    Result<void> wait();

private:
    void record(const OstrelError& error);

    std::stop_source m_stop;
    std::optional<std::stop_callback<std::function<void()>>> m_parentLink;
    std::mutex m_mutex;
    std::optional<OstrelError> m_firstFailure;
    std::vector<std::thread> m_children;
};

} // namespace ostrel
