// SPDX-License-Identifier: MIT
#pragma once

#include "host/KeychainHost.h"

#include <mutex>

namespace pelmora {

// The keychain on the freedesktop Secret Service (GNOME Keyring, KWallet), through libsecret:
// items of the schema "com.pelmora.GenericPassword" with the attributes "service" and "account",
// stored in the default collection. With no Secret Service on the session bus every call fails;
// nothing falls back to a file.
class SecretServiceKeychain final : public KeychainHost {
public:
    base::Result<std::string, KeychainStatus> find(std::string_view service,
                                                  std::string_view account) const override;
    KeychainStatus update(std::string_view service, std::string_view account,
                          std::string_view bytes) override;
    KeychainStatus add(std::string_view service, std::string_view account,
                       std::string_view bytes) override;
    KeychainStatus remove(std::string_view service, std::string_view account) override;
    base::Result<std::string, KeychainStatus> findWithoutAsking(std::string_view service,
                                                               std::string_view account) const override;
    bool exists(std::string_view service, std::string_view account) const override;
    KeychainStatus addLabelled(std::string_view service, std::string_view account, std::string_view bytes,
                               std::string_view label) override;

    // Whether a Secret Service answers on the session bus.
    bool reachable() const;

private:
    base::Result<std::string, KeychainStatus> read(std::string_view service, std::string_view account,
                                                   bool mayUnlock) const;
    mutable std::mutex m_mutex; // one conversation with the service at a time
};

} // namespace pelmora
