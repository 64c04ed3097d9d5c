// SPDX-License-Identifier: MIT
#pragma once

#include "phonelink/CloudCredentials.h"
#include "phonelink/MacKeys.h"

#include "host/KeychainHost.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace pelmora {

// What a checked load found.
enum class VaultState {
    stored,     // the item read as its record
    missing,    // no item
    damaged,    // an item that does not read; it stays as it was, and a copy is set aside
    unavailable // the keychain could not be asked
};

template <class T> struct VaultLoad {
    VaultState state = VaultState::missing;
    std::optional<T> value;
};

// The phone link's items in the keychain: the relay session under the account "session" and the
// Mac's key set under "keys", both of the service "com.pelmora.cloud". Keeps no state beyond the
// keychain it is given; any thread may call it. Failures are results only (nothing, false),
// never errors, and no secret is logged.
class CloudVault {
public:
    static constexpr std::string_view service = "com.pelmora.cloud";
    static constexpr std::string_view sessionAccount = "session";
    static constexpr std::string_view keysAccount = "keys";
    // A damaged item's bytes are copied under its account followed by this, before anything can
    // replace them.
    static constexpr std::string_view damagedSuffix = ".damaged";

    explicit CloudVault(std::shared_ptr<KeychainHost> keychain) : m_keychain(std::move(keychain)) {}

    // The stored credentials, their relay addresses moved off the cloud's former host (the item
    // itself is not rewritten); nothing when there are none or they do not read.
    std::optional<CloudCredentials> load(std::string_view service = CloudVault::service,
                                         std::string_view account = sessionAccount) const;
    VaultLoad<CloudCredentials> loadChecked(std::string_view service = CloudVault::service,
                                            std::string_view account = sessionAccount) const;
    bool save(const CloudCredentials& credentials, std::string_view service = CloudVault::service,
              std::string_view account = sessionAccount) const;
    void remove(std::string_view service = CloudVault::service,
                std::string_view account = sessionAccount) const;

    // The byte-level calls under the others.
    std::optional<std::string> read(std::string_view account,
                                    std::string_view service = CloudVault::service) const;
    // Updates the item, or adds it when there is none.
    bool write(std::string_view bytes, std::string_view account,
               std::string_view service = CloudVault::service) const;

    std::optional<MacKeys> loadKeys() const;
    VaultLoad<MacKeys> loadKeysChecked() const;
    bool saveKeys(const MacKeys& keys) const;

private:
    template <class T, class Reader>
    VaultLoad<T> loadRecord(std::string_view service, std::string_view account, Reader decode) const;

    std::shared_ptr<KeychainHost> m_keychain;
};

} // namespace pelmora
