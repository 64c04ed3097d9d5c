// SPDX-License-Identifier: MIT
#include <OstrelCore/SerialExecutor.h>

#include <pthread.h>

namespace ostrel {

SerialExecutor::SerialExecutor(std::string name, std::chrono::milliseconds idle)
    : m_name(std::move(name)), m_idle(idle)
{
    if (m_name.size() > 15)
        m_name.resize(15); // the kernel's limit for a thread's name
}

SerialExecutor::~SerialExecutor()
{
    {
        std::lock_guard lock(m_mutex);
        m_closing = true;
    }
    m_wake.notify_one();
    if (m_worker.joinable())
        m_worker.join();
}

bool SerialExecutor::post(std::function<void()> job)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_closing)
            return false;
        m_jobs.push_back(std::move(job));
        if (!m_running) {
            // A worker that left for want of jobs has nothing more to do under the lock.
            if (m_worker.joinable())
                m_worker.join();
            try {
                m_worker = std::thread([this] { run(); });
            } catch (...) {
                m_jobs.pop_back(); // no thread to be had: the job is refused, not lost silently
                return false;
            }
            m_running = true;
            return true;
        }
    }
    m_wake.notify_one();
    return true;
}

void SerialExecutor::run()
{
    ::pthread_setname_np(::pthread_self(), m_name.c_str());
    m_current = std::this_thread::get_id();
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait_for(lock, m_idle, [&] { return m_closing || !m_jobs.empty(); });
            if (m_jobs.empty()) {
                m_running = false;
                m_current = std::thread::id();
                return;
            }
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
