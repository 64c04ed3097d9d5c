// SPDX-License-Identifier: MIT
#pragma once

#include "phonelink/SyncKey.h"

#include <OstrelCore/JSONValue.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelmora {

// The relay session as the keychain keeps it: one JSON object whose keys are the field names.
struct CloudCredentials {
    std::vector<std::string> servers; // relay base addresses, full texts
    std::string token;                // the session's bearer token
    std::string key;                  // a sync key as base64url; empty when the keys live in the key set
    std::string email;
    std::string device;               // this machine's device id at the relay
    std::optional<std::string> mac;   // kept and given back unchanged
    std::optional<std::int64_t> epoch;

    std::optional<SyncKey> syncKey() const { return SyncKey::fromCloudBase64(key, epoch); }

    // "servers", "token", "key", "email" and "device" are required, each server a well-formed
    // address; "mac" and "epoch" may be missing or null; other keys are ignored.
    ostrel::JSONValue toJSON() const;
    static ostrel::Result<CloudCredentials> fromJSON(const ostrel::JSONValue& value);
    std::string toKeychainText() const;
    static ostrel::Result<CloudCredentials> fromKeychainText(std::string_view text);

    bool operator==(const CloudCredentials&) const = default;
};

} // namespace pelmora
