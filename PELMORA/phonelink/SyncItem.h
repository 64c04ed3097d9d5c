// SPDX-License-Identifier: MIT
#pragma once

#include "phonelink/LinkError.h"
#include "phonelink/PairHello.h"
#include "phonelink/PairKeyring.h"
#include "phonelink/SyncKey.h"
#include "phonelink/SyncRecords.h"

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

namespace pelmora {

// One synced record by its kind: the payload together with the kind string and record id it is
// stored under, and how it becomes a record text and back. The seven one-per-account reports
// live under "mac"; entries under their own `id`; hello and keyring under the empty text (the
// writer addresses their records by a phone's device id).
class SyncItem {
public:
    using Payload = std::variant<MacStatus, ClipEntry, InboxMessage, AgentsReport, MediaNow,
                                 WorkReport, LiveReport, LyricsReport, CoverReport, RemoteCommand,
                                 BeamItem, BeamTouch, AgentResult, PairHello, PairKeyring>;

    // Any payload record becomes the item of its kind.
    template <class T>
        requires(!std::is_same_v<std::remove_cvref_t<T>, SyncItem> && std::is_constructible_v<Payload, T>)
    SyncItem(T&& payload) : m_payload(std::forward<T>(payload)) {}

    const Payload& payload() const { return m_payload; }
    template <class T> const T* as() const { return std::get_if<T>(&m_payload); }

    std::string kind() const;
    std::string id() const;

    // The record text under `key`: a hello's plain "h2." text whatever the key; a keyring fails
    // with unknownFormat (its text is made for one phone, never here); every other payload
    // sealed for its own kind and id. A number that JSON cannot carry fails before sealing.
    LinkResult<std::string> sealed(const SyncKey& key) const;

    // The payload of a record text of `kind`, compared exactly. Nothing for a kind this side
    // does not read ("keyring" among them), without looking at the text. `id` is only bound
    // into the seal here; whether the payload names the same id is the engine's check.
    static LinkResult<std::optional<SyncItem>> open(std::string_view kind, std::string_view id,
                                                    std::string_view sealed, const SyncKey& key);

    bool operator==(const SyncItem&) const = default;

private:
    Payload m_payload;
};

// One record as a pull reports it. No item means the record was removed.
struct SyncChange {
    std::string kind;
    std::string id;
    std::optional<SyncItem> item{};
    std::optional<std::string> device{}; // the writer, when the relay names one

    bool operator==(const SyncChange&) const = default;
};

} // namespace pelmora
