// SPDX-License-Identifier: MIT
#pragma once

#include "phonelink/LinkError.h"

#include <OstrelCore/JSONValue.h>

#include <optional>
#include <string>
#include <string_view>

namespace pelmora {

// A phone's request to pair, sent as "h2." and the base64url of its cloud JSON.
struct PairHello {
    std::string key;   // the phone's 32-byte raw X25519 public key, base64url
    std::string name;  // at most 60 characters in a parsed hello
    std::string proof; // judged by PairCrypto::check, not here

    static constexpr std::size_t maxTextLength = 2047;
    static constexpr std::size_t maxNameCharacters = 60;

    // The writer bounds nothing; "h2." alone when the record cannot be written.
    std::string text() const;
    // Nothing unless the text is a hello: the "h2." prefix, at most 2047 characters, base64url,
    // an object with the text fields "key", "name" and "proof", and a key of exactly 32 bytes.
    // The name is cut to its first 60 user-perceived characters.
    static std::optional<PairHello> fromText(std::string_view text);
    // The same, failing with `damaged` where fromText gives nothing.
    static LinkResult<PairHello> parse(std::string_view text);

    ostrel::JSONValue toJSON() const;
    static ostrel::Result<PairHello> fromJSON(const ostrel::JSONValue& value);

    bool operator==(const PairHello&) const = default;
};

} // namespace pelmora
