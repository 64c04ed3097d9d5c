// SPDX-License-Identifier: MIT
#include "actions/ActionsKeychain.h"

namespace pelmora {

ActionsKeychain::ActionsKeychain(std::shared_ptr<KeychainHost> real, std::function<bool()> reachable,
                                 std::shared_ptr<KeychainHost> memory)
    : m_real(std::move(real)), m_reachable(std::move(reachable)), m_memory(std::move(memory)) {}

KeychainHost& ActionsKeychain::chosen() const {
    std::call_once(m_once, [this] {
        const bool real = m_real && m_reachable && m_reachable();
        std::lock_guard lock(m_mutex);
        m_chosen = real ? m_real.get() : m_memory.get();
    });
    return *m_chosen;
}

std::optional<bool> ActionsKeychain::remembered() const {
    std::lock_guard lock(m_mutex);
    if (!m_chosen)
        return std::nullopt;
    return m_chosen == m_real.get();
}

base::Result<std::string, KeychainStatus> ActionsKeychain::find(std::string_view service, std::string_view account) const {
    return chosen().find(service, account);
}

KeychainStatus ActionsKeychain::update(std::string_view service, std::string_view account, std::string_view bytes) {
    return chosen().update(service, account, bytes);
}

KeychainStatus ActionsKeychain::add(std::string_view service, std::string_view account, std::string_view bytes) {
    return chosen().add(service, account, bytes);
}

KeychainStatus ActionsKeychain::remove(std::string_view service, std::string_view account) {
    return chosen().remove(service, account);
}

} // namespace pelmora
