// SPDX-License-Identifier: MIT
#include <OstrelCore/TaskGroup.h>

namespace ostrel {

TaskGroup::TaskGroup(std::stop_token parent)
{
    if (parent.stop_possible())
        m_parentLink.emplace(parent, std::function<void()>([this] { m_stop.request_stop(); }));
}

TaskGroup::~TaskGroup()
{
    cancel();
    for (auto& child : m_children)
        child.join();
    m_parentLink.reset();
}

void TaskGroup::spawn(Job job)
{
    m_children.emplace_back([this, job = std::move(job), token = m_stop.get_token()] {
        Result<void> result;
        try {
            result = job(token);
        } catch (...) {
            result = OstrelError::from(std::current_exception());
        }
        if (!result.ok())
            record(result.error());
    });
}

void TaskGroup::record(const OstrelError& error)
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_firstFailure)
            m_firstFailure = error;
    }
    m_stop.request_stop();
}

void TaskGroup::cancel() { m_stop.request_stop(); }

Result<void> TaskGroup::wait()
{
    for (auto& child : m_children)
        child.join();
    m_children.clear();
    std::lock_guard lock(m_mutex);
    if (m_firstFailure)
        return *m_firstFailure;
    return {};
}

} // namespace ostrel
