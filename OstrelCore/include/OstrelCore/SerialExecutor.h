// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>

namespace ostrel {

// Runs jobs one at a time, in the order they were posted, on a worker thread of its own: for
// services that must run one operation at a time. Thread-safe. The worker starts with the first
// job and leaves after `idle` without one (the next job starts a new one), so a service that
// waits for rare work holds no thread meanwhile; it carries `name` (at most 15 bytes) in the
// process's thread list. Dropping the executor runs the jobs already posted, then joins the
// worker; jobs posted after that are refused. It must not be dropped from one of its own jobs.
class SerialExecutor {
public:
    explicit SerialExecutor(std::string name = "ostrel-serial", std::chrono::milliseconds idle = std::chrono::seconds(10));
    ~SerialExecutor();
    SerialExecutor(const SerialExecutor&) = delete;
    SerialExecutor& operator=(const SerialExecutor&) = delete;

    // False when the executor is shutting down and the job will not run. A job that throws
    // is ended there; the executor goes on with the next.
    bool post(std::function<void()> job);

    // Runs the job in turn and hands back its result (or its exception) through a future.
    template <typename Job>
    auto submit(Job job) -> std::future<std::invoke_result_t<Job&>>
    {
        using R = std::invoke_result_t<Job&>;
        auto task = std::make_shared<std::packaged_task<R()>>(std::move(job));
        auto future = task->get_future();
        if (!post([task] { (*task)(); }))
            return {}; // not valid(): refused
        return future;
    }

    // Runs the job in turn and waits for its result; called from one of this executor's own jobs
    // it runs at once, since waiting there would never end. A refused job, or one that throws,
    // gives a default-made result.
    template <typename Job>
    auto runAndWait(Job job) -> std::invoke_result_t<Job&>
    {
        using R = std::invoke_result_t<Job&>;
        if (isCurrent())
            return job();
        auto future = submit(std::move(job));
        if (!future.valid())
            return R();
        try {
            return future.get();
        } catch (...) {
            return R(); // out of memory, say: the callers' jobs throw nothing else
        }
    }

    // True when called from a job of this executor.
    bool isCurrent() const { return std::this_thread::get_id() == m_current.load(); }

private:
    void run();

    std::string m_name;
    const std::chrono::milliseconds m_idle;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    bool m_closing = false;
    bool m_running = false; // a worker is on its way or waiting for jobs
    std::thread m_worker;   // the last worker started; joined before the next starts
    std::atomic<std::thread::id> m_current{};
};

} // namespace ostrel
