// SPDX-License-Identifier: MIT
#pragma once

#include "phonelink/CloudBase64.h"
#include "phonelink/LinkError.h"

#include <OstrelCore/JSONValue.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pelmora {

// The shared key of the phone link and its generation. A key with an epoch writes and reads
// "k2." texts (padded plaintext); a key without one is of the first form and writes and reads
// only "k1." texts. A sealed text opens only under the key, epoch, record kind and record id
// it was sealed for. A plain value; every operation may run on any thread.
class SyncKey {
public:
    static constexpr std::size_t size = 32;
    using Data = std::array<std::uint8_t, size>;

    SyncKey(const Data& data, std::optional<std::int64_t> epoch) : m_data(data), m_epoch(epoch) {}

    // A new random key; fails only when the system's random source does.
    static LinkResult<SyncKey> generate(std::optional<std::int64_t> epoch);
    // Nothing unless the text decodes to exactly 32 bytes.
    static std::optional<SyncKey> fromCloudBase64(std::string_view text,
                                                  std::optional<std::int64_t> epoch);

    const Data& data() const { return m_data; }
    std::optional<std::int64_t> epoch() const { return m_epoch; }
    std::string cloudBase64() const;
    // The first 6 bytes of the key's SHA-256 as base64url: 8 characters, whatever the epoch.
    std::string id() const;

    // The record's JSON in the cloud form, padded when the key has an epoch, sealed.
    LinkResult<std::string> seal(const ostrel::JSONValue& value, std::string_view kind,
                                 std::string_view id) const;
    // The same for a record already written as JSON text.
    LinkResult<std::string> sealText(std::string_view json, std::string_view kind,
                                     std::string_view id) const;

    LinkResult<ostrel::JSONValue> open(std::string_view text, std::string_view kind,
                                       std::string_view id) const;
    // The plaintext, padding included.
    LinkResult<std::string> openText(std::string_view text, std::string_view kind,
                                     std::string_view id) const;

    // A record type R with `static ostrel::Result<R> fromJSON(const ostrel::JSONValue&)`.
    template <class R>
    LinkResult<R> open(std::string_view text, std::string_view kind, std::string_view id) const {
        auto value = open(text, kind, id);
        if (!value)
            return base::Failure{value.error()};
        auto record = R::fromJSON(*value);
        if (!record)
            return base::Failure{LinkError(record.error())};
        return std::move(*record);
    }

    // The epoch written in a "k2." text, or nothing.
    static std::optional<std::int64_t> epochOf(std::string_view text);
    // The padded plaintext length: the Padme rule with a floor of 256 bytes.
    static std::size_t padded(std::size_t length);
    // The associated data that binds a box to its record kind, record id and epoch.
    static std::string context(std::string_view kind, std::string_view id,
                               std::optional<std::int64_t> epoch);

    bool operator==(const SyncKey&) const = default;

private:
    Data m_data;
    std::optional<std::int64_t> m_epoch;
};

} // namespace pelmora
