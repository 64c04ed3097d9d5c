// SPDX-License-Identifier: MIT
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <type_traits>

namespace ostrel {

// Runs jobs one at a time, in the order they were posted, on a worker thread of its own: for
// services that must run one operation at a time. Thread-safe. Dropping the executor runs the
// jobs already posted, then joins the worker; jobs posted after that are refused. It must not be dropped from one of its own jobs.
class SerialExecutor {
public:
    SerialExecutor();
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
    bool isCurrent() const { return std::this_thread::get_id() == m_worker.get_id(); }

private:
    void run();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    bool m_closing = false;
    std::thread m_worker;
};

} // namespace ostrel
