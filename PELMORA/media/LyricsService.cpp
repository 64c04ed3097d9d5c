// SPDX-License-Identifier: MIT
#include "media/LyricsService.h"

#include <Base/Files.h>

#include <algorithm>
#include <cmath>
#include <system_error>
#include <utility>

namespace pelmora {

using ostrel::JSONValue;

namespace {

// What one request brought: the JSON it answered with, and whether the service itself answered
// (200 with JSON, or 404) rather than the way to it failing.
struct LyricsAnswer {
    std::optional<JSONValue> json;
    bool heard = false;
};

LyricsAnswer lyricsRequest(const base::HttpClient& http, const std::string& url, std::chrono::milliseconds limit,
                           std::stop_token stop) {
    base::HttpRequest request(url);
    request.totalTimeout = limit;
    request.connectTimeout = request.totalTimeout;
    request.maxBodyBytes = LyricsService::kBodyLimit;
    auto response = http.fetch(request, std::move(stop));
    if (!response)
        return {};
    const int status = response->head.status;
    if (status == 404)
        return {std::nullopt, true};
    if (status != 200)
        return {};
    auto parsed = JSONValue::parse(response->body);
    if (!parsed)
        return {};
    return {std::move(*parsed), true};
}

std::string lyricsQuery(const std::vector<std::pair<std::string, std::string>>& items) {
    std::string query;
    for (const auto& [name, value] : items) {
        query += query.empty() ? '?' : '&';
        query += LyricsService::percentEncoded(name);
        query += '=';
        query += LyricsService::percentEncoded(value);
    }
    return query;
}

void lyricsStore(const std::filesystem::path& file, const LyricsPayload& payload) {
    std::error_code ignored;
    std::filesystem::create_directories(file.parent_path(), ignored);
    (void)base::writeFileAtomically(file, payload.encoded());
}

} // namespace

LyricsService::LyricsService(Hosts hosts) : m_hosts(std::move(hosts)) {
    if (!m_hosts.http)
        m_hosts.http = std::make_shared<base::HttpClient>(std::string(kUserAgent));
    while (!m_hosts.address.empty() && m_hosts.address.back() == '/')
        m_hosts.address.pop_back();
}

LyricsService::~LyricsService() {
    for (auto& lookup : m_lookups)
        lookup->stop.request_stop();
    for (auto& lookup : m_lookups)
        if (lookup->thread.joinable())
            lookup->thread.join();
}

Lyrics::Lines LyricsService::lines(double position) const {
    LyricsSung sung = LyricsText::sung(m_lines, position);
    return {std::move(sung.current), std::move(sung.next), sung.progress};
}

std::string LyricsService::trackKey(const NowPlayingItem& item) { return item.artist + "\x1F" + item.title; }

std::filesystem::path LyricsService::cacheFile(const std::string& title, const std::string& artist) const {
    return m_hosts.cacheFolder / LyricsText::cacheName(title, artist);
}

void LyricsService::cancel() {
    if (!m_current)
        return;
    for (auto& lookup : m_lookups)
        if (lookup->id == m_current)
            lookup->stop.request_stop();
    m_current = 0;
}

void LyricsService::clear() {
    cancel();
    m_retry.cancel();
    m_unreached = false;
    m_retryWait = kRetryFirst;
    m_key.reset();
    m_lines.clear();
    m_plain.reset();
    m_state = State::idle;
}

void LyricsService::reset() {
    clear();
    changed();
}

void LyricsService::preview(std::vector<LyricsLine> lines) {
    clear();
    m_lines = std::move(lines);
    m_state = State::synced;
    changed();
}

void LyricsService::load(const std::optional<NowPlayingItem>& item) {
    if (!item || item->title.empty()) {
        reset();
        return;
    }
    const std::string key = trackKey(*item);
    if (m_key && *m_key == key)
        return;
    clear();
    m_key = key;
    const double duration = item->duration;
    if (item->artist.empty() || !(duration == 0 || (duration >= 20 && duration <= 1200))) {
        m_state = State::missing;
        changed();
        return;
    }
    m_state = State::loading;
    m_query = Query{item->title, item->artist, item->album, duration};
    lookUp();
    changed();
}

void LyricsService::lookUp() {
    auto lookup = std::make_unique<Lookup>();
    lookup->id = m_nextId++;
    m_current = lookup->id;
    lookup->thread = std::thread([query = m_query, folder = m_hosts.cacheFolder, address = m_hosts.address,
                                  http = m_hosts.http, limit = m_hosts.requestLimit, stop = lookup->stop.get_token(),
                                  loop = &m_hosts.loop, alive = std::weak_ptr<int>(m_alive), id = lookup->id,
                                  key = *m_key, this] {
        auto result = fetch(query, folder, address, *http, limit, stop);
        loop->post([alive, id, key, result = std::move(result), this] {
            if (!alive.expired())
                finish(id, key, result);
        });
    });
    m_lookups.push_back(std::move(lookup));
}

void LyricsService::finish(std::uint64_t id, const std::string& key, Found result) {
    const auto found = std::find_if(m_lookups.begin(), m_lookups.end(), [id](const auto& lookup) { return lookup->id == id; });
    if (found != m_lookups.end()) {
        if ((*found)->thread.joinable())
            (*found)->thread.join();
        m_lookups.erase(found);
    }
    if (id != m_current || !m_key || *m_key != key)
        return;
    m_current = 0;
    if (!result.payload && !result.answered) {
        // Nothing was said about the track: it is looked up again later, showing meanwhile that
        // it could not be looked up rather than that it has no lyrics.
        const bool news = !m_unreached || m_state != State::missing;
        m_unreached = true;
        m_state = State::missing;
        const std::chrono::seconds wait = m_retryWait;
        m_retryWait = std::min(m_retryWait * 2, std::chrono::seconds(kRetryMost));
        m_retry = Timer(m_hosts.loop, m_hosts.loop.after(wait, [this, alive = std::weak_ptr<int>(m_alive), key] {
            if (!alive.expired() && m_key && *m_key == key && m_unreached && !m_current)
                lookUp();
        }));
        if (news)
            changed();
        return;
    }
    m_unreached = false;
    m_retryWait = kRetryFirst;
    apply(result.payload);
}

void LyricsService::apply(const std::optional<LyricsPayload>& payload) {
    if (!payload) {
        m_state = State::missing;
        changed();
        return;
    }
    if (payload->synced && !payload->synced->empty())
        m_lines = LyricsText::parse(*payload->synced);
    m_plain = payload->plain;
    if (!m_lines.empty())
        m_state = State::synced;
    else if (m_plain && !m_plain->empty())
        m_state = State::plain;
    else
        m_state = State::missing;
    changed();
}

std::string LyricsService::percentEncoded(std::string_view text) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '.' || c == '_' || c == '~';
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 0x0F];
        }
    }
    return out;
}

LyricsService::Found LyricsService::fetch(const Query& query, const std::filesystem::path& cacheFolder,
                                          const std::string& address, const base::HttpClient& http,
                                          std::chrono::milliseconds limit, std::stop_token stop) {
    const std::filesystem::path file = cacheFolder / LyricsText::cacheName(query.title, query.artist);
    if (auto cached = base::readRegularFile(file))
        if (auto payload = LyricsPayload::decoded(*cached)) {
            if (payload->empty())
                return {std::nullopt, true};
            return {std::move(payload), true};
        }

    const std::string title = LyricsText::cleanTitle(query.title);
    std::vector<std::pair<std::string, std::string>> exactItems{{"track_name", title}, {"artist_name", query.artist}};
    if (!query.album.empty())
        exactItems.emplace_back("album_name", query.album);
    if (query.duration > 0)
        exactItems.emplace_back("duration", std::to_string(std::llround(query.duration)));
    const LyricsAnswer exact = lyricsRequest(http, address + "/api/get" + lyricsQuery(exactItems), limit, stop);
    std::optional<LyricsPayload> fallback;
    if (exact.json)
        fallback = LyricsPayload::fromAnswer(*exact.json);
    if (fallback && fallback->synced) {
        if (!stop.stop_requested())
            lyricsStore(file, *fallback);
        return {std::move(fallback), true};
    }

    const LyricsAnswer search =
        lyricsRequest(http, address + "/api/search" + lyricsQuery({{"track_name", title}, {"artist_name", query.artist}}), limit, stop);
    std::optional<LyricsPayload> result = fallback;
    const ostrel::JSONArray* found = search.json ? search.json->asArray() : nullptr;
    const bool objects = found && std::all_of(found->begin(), found->end(), [](const JSONValue& v) { return v.isObject(); });
    if (objects && !found->empty()) {
        std::vector<const JSONValue*> candidates;
        for (const JSONValue& value : *found)
            candidates.push_back(&value);
        const auto synced = [](const JSONValue* v) {
            const std::string* text = (*v)["syncedLyrics"].asString();
            return text && !text->empty();
        };
        const auto distance = [&](const JSONValue* v) { return std::abs((*v)["duration"].numberOr(0) - query.duration); };
        std::stable_sort(candidates.begin(), candidates.end(), [&](const JSONValue* a, const JSONValue* b) {
            const bool syncedA = synced(a), syncedB = synced(b);
            if (syncedA != syncedB)
                return syncedA;
            return distance(a) < distance(b);
        });
        const JSONValue& best = *candidates.front();
        const auto bestDuration = best["duration"].asNumber();
        const bool tooFar = query.duration != 0 && bestDuration && std::abs(*bestDuration - query.duration) >= 8;
        if (!tooFar)
            if (auto payload = LyricsPayload::fromAnswer(best))
                result = std::move(payload);
    }

    // A failed request says nothing about the track: only what the service answered is kept.
    const bool definite = (result && result->synced) || (exact.heard && search.heard);
    if (definite && !stop.stop_requested())
        lyricsStore(file, result.value_or(LyricsPayload{}));
    return {std::move(result), definite || exact.heard || search.heard};
}

} // namespace pelmora
