// SPDX-License-Identifier: MIT
// The search side of the memory store: recall, matching and forgetting by subject.
#include <OstrelMemory/MemoryStore.h>

#include "UnicodeText.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_set>

namespace ostrel {

namespace {

constexpr std::size_t kMaxWords = 16;

constexpr std::array<std::string_view, 31> kStopWords{
    "the", "a", "an", "and", "or", "to", "of", "in", "on", "for", "is", "my", "me", "it", "и", "в",
    "на", "с", "по", "не", "что", "как", "мой", "мои", "моя", "это", "я", "а", "к", "у", "о",
};

constexpr std::size_t kRecallCandidates = 60;
// The 60 best matches are ranked inside the index before anything is joined, which spares the
// join of every other match; expired and orphaned rows are dropped here.
constexpr std::string_view kRankedMatches =
    "SELECT f.rowid AS matched, m.*, f.rank AS rank FROM (SELECT rowid, bm25(memories_fts) AS rank FROM memories_fts\n"
    "WHERE memories_fts MATCH ? ORDER BY rank LIMIT 60) AS f LEFT JOIN memories m ON m.id = f.rowid ORDER BY f.rank";
// The same candidates when some of those 60 could not be used and more matches may follow.
constexpr std::string_view kTextCandidates =
    "SELECT m.*, bm25(memories_fts) AS rank FROM memories_fts JOIN memories m ON m.id = memories_fts.rowid\n"
    "WHERE memories_fts MATCH ? AND (m.expires IS NULL OR m.expires > ?) ORDER BY rank LIMIT 60";
constexpr std::string_view kRecentCandidates =
    "SELECT * FROM memories WHERE (expires IS NULL OR expires > ?) AND (pinned = 1 OR tags != '') "
    "ORDER BY used DESC LIMIT 60";
constexpr std::string_view kMatching =
    "SELECT m.* FROM memories_fts JOIN memories m ON m.id = memories_fts.rowid\n"
    "WHERE memories_fts MATCH ? ORDER BY bm25(memories_fts) LIMIT ?";

struct Candidate {
    Memory memory;
    double relevance = 0;
};

double relevance(const SQLiteDatabase::Row& row)
{
    const auto rank = row.find("rank");
    if (rank == row.end())
        return 0;
    if (const auto* i = rank->second.integer())
        return -static_cast<double>(*i);
    if (const auto* r = rank->second.real())
        return -*r;
    return 0;
}

bool expired(const SQLiteDatabase::Row& row, double now)
{
    const auto expires = row.find("expires");
    if (expires == row.end())
        return false;
    if (const auto* i = expires->second.integer())
        return static_cast<double>(*i) <= now;
    if (const auto* r = expires->second.real())
        return *r <= now;
    return false;
}

double score(const Candidate& candidate, double overlap, double now)
{
    const Memory& memory = candidate.memory;
    const double age = now - secondsSince1970(memory.used);
    const double recency = age >= 0 ? 0.6 / (age / 86400 / 14 + 1) : 0.6;
    const double usage = std::min(std::log(1 + static_cast<double>(memory.uses)) / 3, 1.0);
    const double capped = std::min(candidate.relevance, 20.0);
    const double pin = memory.pinned ? 0.8 : 0;
    return pin + (1.2 * overlap + (recency + 0.25 * capped + 0.4 * usage));
}

} // namespace

std::vector<std::string> MemoryStore::words(std::string_view query)
{
    std::vector<std::string> kept;
    for (auto& piece : unicodetext::wordPieces(query)) {
        if (std::find(kStopWords.begin(), kStopWords.end(), piece) != kStopWords.end())
            continue;
        if (unicodetext::length(piece) < 2)
            continue;
        kept.push_back(std::move(piece));
    }
    // UTF-8 in byte order is code-point order.
    std::sort(kept.begin(), kept.end());
    kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
    if (kept.size() > kMaxWords)
        kept.resize(kMaxWords);
    return kept;
}

std::string MemoryStore::ftsExpression(const std::vector<std::string>& words, std::string_view joiner)
{
    std::string expression;
    for (const auto& word : words) {
        if (!expression.empty())
            expression += joiner;
        expression += '"';
        for (const char c : word)
            if (c != '"')
                expression += c;
        expression += "\"*";
    }
    return expression;
}

Result<std::vector<MemoryHit>> MemoryStore::recall(std::string_view query, std::vector<std::string> tags,
                                                   std::optional<std::set<Memory::Kind>> kinds, int limit)
{
    return serially([&] { return recallNow(query, tags, kinds, limit); });
}

Result<std::vector<MemoryHit>> MemoryStore::recallNow(std::string_view query, const std::vector<std::string>& tags,
                                                      const std::optional<std::set<Memory::Kind>>& kinds, int limit)
{
    const double now = this->now();
    const auto searchWords = words(query);
    std::vector<Candidate> candidates;
    if (!searchWords.empty()) {
        const std::string expression = ftsExpression(searchWords, " OR ");
        auto rows = m_database->query(kRankedMatches, {expression});
        if (!rows)
            return rows.error();
        for (const auto& row : *rows)
            if (!expired(row, now))
                if (auto found = memory(row))
                    candidates.push_back({std::move(*found), relevance(row)});
        if (rows->size() == kRecallCandidates && candidates.size() < kRecallCandidates) {
            rows = m_database->query(kTextCandidates, {expression, now});
            if (!rows)
                return rows.error();
            candidates.clear();
            for (const auto& row : *rows)
                if (auto found = memory(row))
                    candidates.push_back({std::move(*found), relevance(row)});
        }
    }
    std::unordered_set<std::string> wanted;
    if (candidates.empty() || !tags.empty()) {
        auto rows = m_database->query(kRecentCandidates, {now});
        if (!rows)
            return rows.error();
        std::unordered_set<std::int64_t> seen;
        for (const auto& candidate : candidates)
            seen.insert(candidate.memory.id);
        for (const auto& row : *rows) {
            auto found = memory(row);
            if (found && seen.insert(found->id).second)
                candidates.push_back({std::move(*found), 0});
        }
        for (const auto& tag : tags)
            wanted.insert(normalize(tag));
    }

    std::vector<MemoryHit> hits;
    for (auto& candidate : candidates) {
        if (kinds && !kinds->contains(candidate.memory.kind))
            continue;
        double overlap = 0;
        if (!wanted.empty()) {
            std::unordered_set<std::string> own;
            for (const auto& tag : candidate.memory.tags)
                own.insert(normalize(tag));
            std::size_t shared = 0;
            for (const auto& tag : wanted)
                shared += own.contains(tag) ? 1 : 0;
            overlap = static_cast<double>(shared) / static_cast<double>(wanted.size());
        }
        if (candidate.relevance <= 0 && !candidate.memory.pinned && overlap <= 0)
            continue;
        const double value = score(candidate, overlap, now);
        hits.push_back({std::move(candidate.memory), value});
    }
    std::stable_sort(hits.begin(), hits.end(), [](const MemoryHit& a, const MemoryHit& b) { return a.score > b.score; });
    hits.resize(std::min(hits.size(), static_cast<std::size_t>(std::max(limit, 0))));
    if (hits.empty())
        return hits;

    std::vector<SQLiteDatabase::Value> ids;
    ids.reserve(hits.size());
    for (const auto& hit : hits)
        ids.emplace_back(hit.memory.id);
    auto counted = m_database->runInChunks("UPDATE memories SET uses = uses + 1, used = ? WHERE id IN (", {now}, ids);
    if (!counted)
        return counted.error();
    return hits;
}

Result<std::vector<Memory>> MemoryStore::matching(std::string_view text, std::int64_t limit)
{
    return serially([&] { return matchingNow(text, limit); });
}

Result<std::vector<Memory>> MemoryStore::matchingNow(std::string_view text, std::int64_t limit)
{
    const auto searchWords = words(text);
    if (searchWords.empty())
        return std::vector<Memory>{};
    auto rows = m_database->query(kMatching, {ftsExpression(searchWords, " AND "), limit});
    if (!rows)
        return rows.error();
    return memories(*rows);
}

Result<std::int64_t> MemoryStore::forgetMatching(std::string_view text)
{
    return serially([&]() -> Result<std::int64_t> {
        auto found = matchingNow(text, forgetLimit);
        if (!found)
            return found.error();
        for (const auto& memory : *found) {
            auto deleted = m_database->run("DELETE FROM memories WHERE id = ?", {memory.id});
            if (!deleted)
                return deleted.error();
            if (*deleted > 0)
                announce(JSONObject{{"id", memory.id}, {"change", "forgotten"}});
        }
        return static_cast<std::int64_t>(found->size());
    });
}

} // namespace ostrel
