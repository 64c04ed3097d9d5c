// SPDX-License-Identifier: MIT
#pragma once

#include "phonelink/LinkError.h"
#include "phonelink/PairKeyring.h"
#include "phonelink/SyncKey.h"

#include <Base/Clock.h>
#include <Base/Crypto.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pelmora {

// A 128-bit identifier of a Bluetooth LE service.
struct BeaconID {
    std::array<std::uint8_t, 16> bytes{};
    // Lower-case hexadecimal in the 8-4-4-4-12 groups.
    std::string text() const;
    bool operator==(const BeaconID&) const = default;
};

// The cryptography of pairing the Mac with one phone, for both roles, and the beacon identifier
// by which the two find each other. Pure functions of their arguments and the secure random
// source; safe on any thread.
struct PairCrypto {
    // The stored identity's key pair when the text is the base64url of exactly 32 bytes;
    // otherwise a newly generated key (each call a different one). Fails only when the system's
    // random source does.
    static LinkResult<base::crypto::X25519KeyPair> identity(std::optional<std::string_view> stored);

    // The 32-byte key only the Mac and this phone know: X25519 of `mine` and `theirs`, HKDF with
    // the one-time secret as salt and both public keys in the info. A key that is not 32 bytes
    // or an agreement the library refuses gives the library's error.
    static LinkResult<base::SecretBytes> pairwise(base::ByteView mine, base::ByteView theirs,
                                                  base::ByteView secret, base::ByteView macKey,
                                                  base::ByteView phoneKey);

    // What a phone puts in its hello to show it read the one-time secret: 43 characters.
    static std::string proof(base::ByteView secret, std::string_view device,
                             base::ByteView phoneKey);
    // Compared whole and in constant time; a proof that does not decode or has another length
    // is false.
    static bool check(std::string_view proof, base::ByteView secret, std::string_view device,
                      base::ByteView phoneKey);

    // The six-digit confirmation code both screens show, "123 456".
    static std::string code(base::ByteView pairwise);

    static LinkResult<std::string> sealKeyring(const PairKeyring& keyring, base::ByteView pairwise,
                                               std::string_view device);
    // unknownFormat without "p2." or with a body that is not base64url; damaged for a short box,
    // another key or device, or an altered box; the reader's error for a plaintext that is not
    // a keyring.
    static LinkResult<PairKeyring> openKeyring(std::string_view text, base::ByteView pairwise,
                                               std::string_view device);

    // The identifier of one window: the Mac advertises phone=false and scans for phone=true.
    // Depends on the key's bytes only, not its epoch.
    static BeaconID beacon(const SyncKey& key, std::int64_t window, bool phone);
    static constexpr double beaconWindow = 900.0;
    // Whole windows since 1970, truncated toward zero.
    static std::int64_t window(base::WallTime time);

    // The message that proof and check authenticate.
    static base::Bytes helloBody(std::string_view device, base::ByteView phoneKey);
};

} // namespace pelmora
