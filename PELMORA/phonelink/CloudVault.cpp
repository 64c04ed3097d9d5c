// SPDX-License-Identifier: MIT
#include "phonelink/CloudVault.h"

#include "phonelink/OstrelCloudAddress.h"

namespace pelmora {

std::optional<std::string> CloudVault::read(std::string_view account, std::string_view service) const {
    if (!m_keychain)
        return std::nullopt;
    auto found = m_keychain->find(service, account);
    if (!found)
        return std::nullopt;
    return std::move(*found);
}

bool CloudVault::write(std::string_view bytes, std::string_view account, std::string_view service) const {
    if (!m_keychain)
        return false;
    const auto status = m_keychain->update(service, account, bytes);
    if (status == KeychainStatus::itemNotFound)
        return m_keychain->add(service, account, bytes) == KeychainStatus::success;
    return status == KeychainStatus::success;
}

void CloudVault::remove(std::string_view service, std::string_view account) const {
    if (m_keychain)
        (void)m_keychain->remove(service, account);
}

template <class T, class Reader>
VaultLoad<T> CloudVault::loadRecord(std::string_view service, std::string_view account, Reader decode) const {
    if (!m_keychain)
        return {VaultState::unavailable, std::nullopt};
    auto found = m_keychain->find(service, account);
    if (!found)
        return {found.error() == KeychainStatus::itemNotFound ? VaultState::missing
                                                              : VaultState::unavailable,
                std::nullopt};
    auto record = decode(*found);
    if (record)
        return {VaultState::stored, std::move(*record)};
    // The owner will write a new item in its place; keep the old bytes where a person can find
    // them rather than lose, say, the keys every paired phone depends on.
    const std::string aside = std::string(account) + std::string(damagedSuffix);
    if (read(aside, service) != *found)
        (void)write(*found, aside, service);
    return {VaultState::damaged, std::nullopt};
}

VaultLoad<CloudCredentials> CloudVault::loadChecked(std::string_view service,
                                                    std::string_view account) const {
    auto loaded = loadRecord<CloudCredentials>(service, account, [](const std::string& text) {
        return CloudCredentials::fromKeychainText(text);
    });
    if (loaded.value)
        for (auto& server : loaded.value->servers)
            server = OstrelCloudAddress::moved(server);
    return loaded;
}

std::optional<CloudCredentials> CloudVault::load(std::string_view service, std::string_view account) const {
    return loadChecked(service, account).value;
}

bool CloudVault::save(const CloudCredentials& credentials, std::string_view service,
                      std::string_view account) const {
    return write(credentials.toKeychainText(), account, service);
}

VaultLoad<MacKeys> CloudVault::loadKeysChecked() const {
    return loadRecord<MacKeys>(service, keysAccount,
                               [](const std::string& text) { return MacKeys::fromKeychainText(text); });
}

std::optional<MacKeys> CloudVault::loadKeys() const { return loadKeysChecked().value; }

bool CloudVault::saveKeys(const MacKeys& keys) const {
    return write(keys.toKeychainText(), keysAccount, service);
}

} // namespace pelmora
