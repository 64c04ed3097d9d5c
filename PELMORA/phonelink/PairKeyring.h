// SPDX-License-Identifier: MIT
#pragma once

#include <OstrelCore/JSONValue.h>

#include <cstdint>
#include <string>

namespace pelmora {

// What the Mac hands a newly paired phone, sealed under their pairwise key ("p2." text).
struct PairKeyring {
    std::string key;         // the current sync key, base64url of 32 bytes
    std::int64_t epoch = 0;  // that key's epoch
    std::string mac;         // the Mac's name

    ostrel::JSONValue toJSON() const;
    static ostrel::Result<PairKeyring> fromJSON(const ostrel::JSONValue& value);

    bool operator==(const PairKeyring&) const = default;
};

} // namespace pelmora
