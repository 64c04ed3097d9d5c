// SPDX-License-Identifier: MIT
#include "phonelink/SyncEngine.h"

#include "phonelink/PairCrypto.h"

#include <algorithm>

namespace pelmora {

SyncEngine::SyncEngine(CloudClient client, SyncKey key, std::vector<SyncKey> older,
                       std::optional<std::string> device, std::optional<base::Bytes> pairwise,
                       std::int64_t cursor)
    : m_client(std::move(client)), m_key(std::move(key)), m_older(std::move(older)),
      m_device(std::move(device)), m_pairwise(std::move(pairwise)), m_cursor(cursor) {}

std::int64_t SyncEngine::cursor() const {
    std::lock_guard lock(m_mutex);
    return m_cursor;
}

std::vector<SyncEngine::Stale> SyncEngine::stale() const {
    std::lock_guard lock(m_mutex);
    return m_stale;
}

std::vector<SyncEngine::Stale> SyncEngine::takeStale() {
    std::lock_guard lock(m_mutex);
    return std::exchange(m_stale, {});
}

SyncResult<void> SyncEngine::push(const std::vector<SyncItem>& items, std::stop_token stop) {
    std::vector<CloudRecord> records;
    records.reserve(items.size());
    for (const auto& item : items) {
        auto sealed = item.sealed(m_key);
        if (!sealed)
            return base::Failure{SyncFailure(sealed.error())};
        records.push_back(CloudRecord{item.kind(), item.id(), std::move(*sealed), std::nullopt, std::nullopt, std::nullopt});
    }
    auto sent = upload(records, std::move(stop));
    if (!sent)
        return base::Failure{SyncFailure(sent.error())};
    return {};
}

CloudResult<void> SyncEngine::remove(const std::string& kind, const std::vector<std::string>& ids,
                                     std::stop_token stop) {
    std::vector<CloudRecord> records;
    records.reserve(ids.size());
    for (const auto& id : ids)
        records.push_back(CloudRecord{kind, id, std::nullopt, std::nullopt, std::nullopt, std::nullopt});
    return upload(records, std::move(stop));
}

CloudResult<void> SyncEngine::put(const std::vector<CloudRecord>& records, std::stop_token stop) {
    return upload(records, std::move(stop));
}

CloudResult<void> SyncEngine::upload(const std::vector<CloudRecord>& records, std::stop_token stop) {
    for (std::size_t start = 0; start < records.size(); start += sliceSize) {
        const auto end = std::min(records.size(), start + sliceSize);
        const std::vector<CloudRecord> slice(records.begin() + static_cast<std::ptrdiff_t>(start),
                                             records.begin() + static_cast<std::ptrdiff_t>(end));
        auto answer = m_client.upload(slice, stop);
        if (!answer)
            return base::Failure{answer.error()};
    }
    return {};
}

CloudResult<std::vector<SyncChange>> SyncEngine::pull(std::int64_t wait, std::stop_token stop) {
    std::vector<SyncChange> changes;
    bool first = true;
    while (true) {
        const auto since = cursor();
        auto answer = m_client.download(since, first ? wait : 0, stop);
        if (!answer) {
            if (first)
                return base::Failure{answer.error()};
            // The pages before were handed over and the cursor stands past them; this page
            // is asked for again by the next pull.
            return changes;
        }
        first = false;
        for (const auto& record : answer->records)
            if (auto change = open(record))
                changes.push_back(std::move(*change));
        {
            std::lock_guard lock(m_mutex);
            m_cursor = std::max(m_cursor, answer->rev);
        }
        if (!answer->more)
            return changes;
    }
}

std::optional<SyncChange> SyncEngine::open(const CloudRecord& record) {
    SyncChange change{record.kind, record.id, std::nullopt, record.device};
    if (!record.sealed)
        return change;
    const std::string& body = *record.sealed;

    if (record.kind == "keyring") {
        if (!m_device || record.id != *m_device || !m_pairwise)
            return std::nullopt;
        auto keyring = PairCrypto::openKeyring(body, *m_pairwise, *m_device);
        if (!keyring)
            return std::nullopt;
        change.item = SyncItem(std::move(*keyring));
        return change;
    }

    if (record.kind == "hello") {
        // A hello counts only where its writer put it: under the writer's own device id.
        if (!record.device || record.id != *record.device)
            return std::nullopt;
        auto item = SyncItem::open("hello", record.id, body, m_key);
        if (!item || !*item)
            return std::nullopt;
        change.item = std::move(**item);
        return change;
    }

    // A beam larger than its format allows is not opened, let alone decoded.
    if (record.kind == "beam" && body.size() > BeamItem::sealedLimit)
        return std::nullopt;
    const auto epoch = SyncKey::epochOf(body);
    const SyncKey* chosen = m_key.epoch() == epoch ? &m_key : nullptr;
    for (auto it = m_older.begin(); !chosen && it != m_older.end(); ++it)
        if (it->epoch() == epoch)
            chosen = &*it;
    if (!chosen) {
        if (m_key.epoch() && body.starts_with("k1.")) {
            std::lock_guard lock(m_mutex);
            const Stale entry{record.kind, record.id};
            if (std::find(m_stale.begin(), m_stale.end(), entry) == m_stale.end())
                m_stale.push_back(entry);
        }
        return std::nullopt;
    }
    auto item = SyncItem::open(record.kind, record.id, body, *chosen);
    if (!item || !*item)
        return std::nullopt;
    // A one-per-account report under another id than "mac", or an entry whose payload names
    // another record, is not what it claims to be.
    if ((*item)->id() != record.id)
        return std::nullopt;
    change.item = std::move(**item);
    return change;
}

} // namespace pelmora
