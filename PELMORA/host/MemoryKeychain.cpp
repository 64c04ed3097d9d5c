// SPDX-License-Identifier: MIT
#include "host/MemoryKeychain.h"

namespace pelmora {

namespace {
std::pair<std::string, std::string> keyOf(std::string_view service, std::string_view account) {
    return {std::string(service), std::string(account)};
}
} // namespace

base::Result<std::string, KeychainStatus> MemoryKeychain::find(std::string_view service,
                                                              std::string_view account) const {
    std::lock_guard lock(m_mutex);
    if (!m_available)
        return base::Failure{KeychainStatus::failed};
    const auto found = m_items.find(keyOf(service, account));
    if (found == m_items.end())
        return base::Failure{KeychainStatus::itemNotFound};
    return found->second;
}

KeychainStatus MemoryKeychain::update(std::string_view service, std::string_view account,
                                      std::string_view bytes) {
    std::lock_guard lock(m_mutex);
    if (!m_available)
        return KeychainStatus::failed;
    const auto found = m_items.find(keyOf(service, account));
    if (found == m_items.end())
        return KeychainStatus::itemNotFound;
    found->second = std::string(bytes);
    return KeychainStatus::success;
}

KeychainStatus MemoryKeychain::add(std::string_view service, std::string_view account,
                                   std::string_view bytes) {
    std::lock_guard lock(m_mutex);
    if (!m_available)
        return KeychainStatus::failed;
    const bool added = m_items.emplace(keyOf(service, account), std::string(bytes)).second;
    return added ? KeychainStatus::success : KeychainStatus::duplicateItem;
}

KeychainStatus MemoryKeychain::remove(std::string_view service, std::string_view account) {
    std::lock_guard lock(m_mutex);
    if (!m_available)
        return KeychainStatus::failed;
    return m_items.erase(keyOf(service, account)) ? KeychainStatus::success
                                                  : KeychainStatus::itemNotFound;
}

base::Result<std::string, KeychainStatus> MemoryKeychain::findWithoutAsking(std::string_view service,
                                                                           std::string_view account) const {
    {
        std::lock_guard lock(m_mutex);
        if (m_locked)
            return base::Failure{KeychainStatus::failed};
    }
    return find(service, account);
}

bool MemoryKeychain::exists(std::string_view service, std::string_view account) const {
    std::lock_guard lock(m_mutex);
    return m_available && m_items.count(keyOf(service, account)) > 0;
}

void MemoryKeychain::setLocked(bool locked) {
    std::lock_guard lock(m_mutex);
    m_locked = locked;
}

void MemoryKeychain::setAvailable(bool available) {
    std::lock_guard lock(m_mutex);
    m_available = available;
}

std::size_t MemoryKeychain::count() const {
    std::lock_guard lock(m_mutex);
    return m_items.size();
}

} // namespace pelmora
