// SPDX-License-Identifier: MIT
#include <OstrelCore/CancellationRegistry.h>

namespace ostrel {

CancellationRegistry::CancellationRegistry() : m_entries(std::make_shared<Entries>()) {}

CancellationRegistry::Ticket CancellationRegistry::enroll(std::string taskID)
{
    Ticket ticket;
    ticket.m_token = m_entries->with([&](auto& entries) {
        Entry& entry = entries[taskID];
        if (entry.holders == 0)
            entry.source = std::stop_source();
        ++entry.holders;
        return entry.source.get_token();
    });
    ticket.m_entries = m_entries;
    ticket.m_taskID = std::move(taskID);
    return ticket;
}

bool CancellationRegistry::cancel(std::string_view taskID)
{
    std::stop_source source;
    const bool found = m_entries->with([&](auto& entries) {
        auto it = entries.find(taskID);
        if (it == entries.end())
            return false;
        source = it->second.source;
        return true;
    });
    // Stop callbacks run here, outside the lock, so they may use the registry.
    if (found)
        source.request_stop();
    return found;
}

bool CancellationRegistry::isRunning(std::string_view taskID) const
{
    return m_entries->with([&](const auto& entries) { return entries.find(taskID) != entries.end(); });
}

CancellationRegistry::Ticket::Ticket(Ticket&& other) noexcept
    : m_entries(std::move(other.m_entries)), m_taskID(std::move(other.m_taskID)), m_token(std::move(other.m_token))
{
}

CancellationRegistry::Ticket& CancellationRegistry::Ticket::operator=(Ticket&& other) noexcept
{
    if (this != &other) {
        release();
        m_entries = std::move(other.m_entries);
        m_taskID = std::move(other.m_taskID);
        m_token = std::move(other.m_token);
    }
    return *this;
}

CancellationRegistry::Ticket::~Ticket() { release(); }

void CancellationRegistry::Ticket::release()
{
    if (!m_entries)
        return;
    m_entries->with([&](auto& entries) {
        auto it = entries.find(m_taskID);
        if (it != entries.end() && --it->second.holders == 0)
            entries.erase(it);
    });
    m_entries.reset();
}

} // namespace ostrel
