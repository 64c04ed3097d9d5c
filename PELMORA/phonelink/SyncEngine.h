// SPDX-License-Identifier: MIT
#pragma once

#include "phonelink/CloudClient.h"
#include "phonelink/SyncItem.h"

#include <Base/Crypto.h>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <variant>
#include <vector>

namespace pelmora {

// A push fails either on a record text or at the relay.
using SyncFailure = std::variant<LinkError, CloudError>;
template <class T>
using SyncResult = base::Result<T, SyncFailure>;

// Moves records between this machine and the relay for one start of syncing: seals items with
// the current sync key and uploads them in slices, uploads removals and ready-made records, and
// pulls what changed after its cursor, opening each record with the key of its epoch. Nothing
// of it is saved: a new engine starts again at revision 0.
//
// Operations run on the caller's thread and may run at once from several threads; the engine's
// state is touched under its lock only, never while a request waits, so pushes go on while a
// pull waits in its long poll. The engine never retries; its callers decide.
class SyncEngine {
public:
    struct Stale {
        std::string kind;
        std::string id;
        bool operator==(const Stale&) const = default;
    };

    static constexpr std::size_t sliceSize = 100;

    // `device` and `pairwise` are set only where a keyring addressed to this device should be
    // opened (a phone's side); without them every keyring record is passed over.
    SyncEngine(CloudClient client, SyncKey key, std::vector<SyncKey> older,
               std::optional<std::string> device, std::optional<base::Bytes> pairwise,
               std::int64_t cursor = 0);

    // The highest relay revision read; it only grows.
    std::int64_t cursor() const;
    // Records in the older "k1." form that no key here opens while the current key has an epoch.
    std::vector<Stale> stale() const;
    // The stale list, emptied at once.
    std::vector<Stale> takeStale();

    // Seals every item first; a failure there ends the push before any request.
    SyncResult<void> push(const std::vector<SyncItem>& items, std::stop_token stop = {});
    // One removal record (no body) of `kind` for each id.
    CloudResult<void> remove(const std::string& kind, const std::vector<std::string>& ids,
                             std::stop_token stop = {});
    // The records as given.
    CloudResult<void> put(const std::vector<CloudRecord>& records, std::stop_token stop = {});

    // The changes after the cursor, in the relay's order. Only the first request waits up to
    // `wait` seconds; further pages, while the relay says there are more, ask with no wait.
    // A failed first page fails the pull. A later page that fails ends the pull with the changes
    // of the pages before it, and the cursor stands just past them, so nothing read is lost and
    // the next pull asks again from there.
    CloudResult<std::vector<SyncChange>> pull(std::int64_t wait = 0, std::stop_token stop = {});

private:
    // In slices of at most `sliceSize`, each sent after the previous one was answered; the first
    // failing slice ends the upload, leaving those before it accepted and sending none after.
    CloudResult<void> upload(const std::vector<CloudRecord>& records, std::stop_token stop);
    std::optional<SyncChange> open(const CloudRecord& record);

    const CloudClient m_client;
    const SyncKey m_key;
    const std::vector<SyncKey> m_older;
    const std::optional<std::string> m_device;
    const std::optional<base::Bytes> m_pairwise;

    mutable std::mutex m_mutex;
    std::int64_t m_cursor = 0;
    std::vector<Stale> m_stale;
};

} // namespace pelmora
