// SPDX-License-Identifier: MIT
#pragma once

#include <Base/Result.h>

#include <string>
#include <string_view>

namespace pelmora {

enum class KeychainStatus {
    success,
    itemNotFound,
    duplicateItem,
    failed, // no keychain service, a locked keychain, or a refusal
};

// The person's keychain of generic-password items: secret bytes stored under a service name and
// an account name, which together identify one item. Calls are synchronous and may come from any
// thread. Failures are statuses only; no implementation logs or writes a secret anywhere else.
class KeychainHost {
public:
    virtual ~KeychainHost() = default;

    // The bytes of the item; itemNotFound when there is none.
    virtual base::Result<std::string, KeychainStatus> find(std::string_view service,
                                                          std::string_view account) const = 0;
    // Replaces the bytes of every matching item; itemNotFound when there is none.
    virtual KeychainStatus update(std::string_view service, std::string_view account,
                                  std::string_view bytes) = 0;
    // Adds a new item; duplicateItem when one is there already.
    virtual KeychainStatus add(std::string_view service, std::string_view account,
                               std::string_view bytes) = 0;
    // Deletes every matching item; itemNotFound when there was none.
    virtual KeychainStatus remove(std::string_view service, std::string_view account) = 0;

    // find() that never asks the person: an item that would need the keychain unlocked first
    // gives failed.
    virtual base::Result<std::string, KeychainStatus> findWithoutAsking(std::string_view service,
                                                                       std::string_view account) const {
        return find(service, account);
    }
    // Whether the item is there, without reading its bytes or asking the person.
    virtual bool exists(std::string_view service, std::string_view account) const {
        return find(service, account).ok();
    }
    // add() under a label the person sees in the keyring's manager.
    virtual KeychainStatus addLabelled(std::string_view service, std::string_view account, std::string_view bytes,
                                       std::string_view label) {
        (void)label;
        return add(service, account, bytes);
    }
};

} // namespace pelmora
