// SPDX-License-Identifier: MIT
#pragma once

#include "phonelink/CloudBase64.h"
#include "phonelink/SyncKey.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelmora {

// The payload of the pairing QR code: "pelmora://pair?" with the relays, the relay's pairing
// code, the Mac's name and either the Mac's public key and a one-time secret (version 2) or,
// in the first form, the sync key itself (version 1).
struct PairLink {
    std::vector<std::string> servers; // relay base addresses, full texts
    std::string code;
    std::optional<SyncKey> key;       // first form only
    std::optional<std::string> mac;   // the Mac's name
    std::optional<Bytes> macKey;      // current form only: the Mac's 32-byte public key
    std::optional<Bytes> secret;      // current form only: the 32-byte one-time secret

    static PairLink current(std::vector<std::string> servers, std::string code, Bytes macKey,
                            Bytes secret, std::optional<std::string> mac);
    static PairLink first(std::vector<std::string> servers, std::string code, SyncKey key,
                          std::optional<std::string> mac);

    int version() const { return macKey ? 2 : 1; }
    // Never fails: every value is percent-encoded.
    std::string url() const;

    // Nothing when the text is not a valid pairing link. Relays of other schemes, without a
    // host, or beyond the third are dropped. Plain "http" relays are kept only on a loopback
    // address or on one of `localRelayHosts` (the addresses of the relay run on this machine):
    // anywhere else they would carry the pairing in the clear.
    static std::optional<PairLink> fromURL(std::string_view text,
                                           const std::vector<std::string>& localRelayHosts = {});

    static constexpr std::size_t maxServers = 3;
    static constexpr std::size_t maxNameCharacters = 60;

    bool operator==(const PairLink&) const = default;
};

} // namespace pelmora
