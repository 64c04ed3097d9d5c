// SPDX-License-Identifier: MIT
#pragma once

#include "phonelink/CloudBase64.h"
#include "phonelink/LinkError.h"
#include "phonelink/SyncKey.h"

#include <Base/Clock.h>
#include <Base/Crypto.h>
#include <OstrelCore/JSONValue.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace pelmora {

// One paired phone as the Mac remembers it.
struct PairPeer {
    std::string device;   // the phone's device id at the relay
    std::string name;     // from its hello
    std::string key;      // its public key, the text of its hello's "key"
    std::string pairwise; // the pairwise key, base64url
    base::WallTime added; // when the person accepted the pairing

    // The pairwise bytes, of whatever length, or nothing when the text is not base64url.
    std::optional<Bytes> pairwiseKey() const;

    // The keychain form: dates in seconds since 2001-01-01T00:00:00Z.
    ostrel::JSONValue toJSON() const;
    static ostrel::Result<PairPeer> fromJSON(const ostrel::JSONValue& value);

    bool operator==(const PairPeer&) const = default;
};

// The Mac's key set: its long-term identity, the current and previous sync keys with their
// epochs, and the paired phones. A value owned by the phone-link service, which saves it after
// every change; every key is held as base64url text.
struct MacKeys {
    std::string identity;                // the Mac's raw X25519 private key
    std::string key;                     // the current sync key
    std::int64_t epoch = 1;              // 1 for a fresh set, one more after each rotation
    std::optional<std::string> previous; // the key of epoch - 1, from the first rotation on
    std::vector<PairPeer> peers;         // in the order they were added
    std::optional<std::string> email;    // the relay account the set belongs to
    std::optional<base::WallTime> since; // when `key` came into use

    // How long a sync key serves before rotation is due: 30 days.
    static constexpr std::chrono::seconds lifetime{2'592'000};

    // Epoch 1, no previous key, no peers, `since` the clock's now (to the microsecond, the
    // finest step a stored date keeps).
    static LinkResult<MacKeys> fresh(std::optional<std::string> email, const base::Clock& clock);

    std::optional<SyncKey> syncKey() const;
    std::optional<SyncKey> previousKey() const;

    bool identityIsSound() const;
    // A damaged identity is replaced, once, by a new key written into `identity`, so the key the
    // link shows and the key the pairing uses stay the same; true when it was replaced (the
    // owner then saves the set).
    LinkResult<bool> mendIdentity();
    // The identity's key pair, mending a damaged identity first.
    LinkResult<base::crypto::X25519KeyPair> identityKey();
    // The Mac's 32-byte raw public key, mending a damaged identity first.
    LinkResult<Bytes> publicKey();

    // `previous` takes the current key, a new random key starts the next epoch at `at`. A set
    // already at the highest epoch is left as it is and the rotation fails.
    LinkResult<void> rotate(base::WallTime at);
    // True once the key has served `lifetime`, and only when a phone is paired.
    bool due(base::WallTime at) const;

    // The keychain form: keys in no promised order, dates since 2001, absent optionals left out.
    ostrel::JSONValue toJSON() const;
    std::string toKeychainText() const;
    // "identity", "key", "epoch" and "peers" are required; a damaged set gives the reader's error.
    static ostrel::Result<MacKeys> fromJSON(const ostrel::JSONValue& value);
    static ostrel::Result<MacKeys> fromKeychainText(std::string_view text);

    bool operator==(const MacKeys&) const = default;
};

// The phone role's key set.
struct PhoneKeys {
    std::string identity;            // the phone's raw X25519 private key
    std::string pairwise;            // the pairwise key
    std::string macKey;              // the Mac's raw public key
    std::optional<std::string> code; // the confirmation code of the pairing

    std::optional<Bytes> pairwiseKey() const;

    bool operator==(const PhoneKeys&) const = default;
};

} // namespace pelmora
