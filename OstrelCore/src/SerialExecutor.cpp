// SPDX-License-Identifier: MIT
#include <OstrelCore/SerialExecutor.h>

namespace ostrel {

SerialExecutor::SerialExecutor() : m_worker([this] { run(); }) {}

SerialExecutor::~SerialExecutor()
{
    {
        std::lock_guard lock(m_mutex);
        m_closing = true;
    }
    m_wake.notify_one();
    m_worker.join();
}

bool SerialExecutor::post(std::function<void()> job)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_closing)
            return false;
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
    return true;
}

void SerialExecutor::run()
{
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [&] { return m_closing || !m_jobs.empty(); });
            if (m_jobs.empty())
                return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        try {
            job();
        } catch (...) {
            // Errors are values in this engine; a job that throws anyway must not end the worker.
        }
    }
}

} // namespace ostrel
