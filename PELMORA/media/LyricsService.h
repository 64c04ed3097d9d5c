// SPDX-License-Identifier: MIT
#pragma once

#include "media/LyricsText.h"

#include "island/HomeFeeds.h"

#include "host/RunLoop.h"

#include <Base/HttpClient.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace pelmora {

// The lyrics of the track that plays: looked up once per track on the lyrics service (exact
// lookup, then a search), kept as one JSON file per track in the cache folder, and read back
// as timed lines or plain text. Lookups run on a thread of their own and come back through
// the loop; a new track, reset() or preview() cancels the one in flight, whose answer is then
// neither applied nor cached. A lookup the service never answered (no network) leaves the
// track missing but `unreached`, and is tried again while the track stays, first after
// `kRetryFirst`, then at twice the wait each time up to `kRetryMost`. Main thread only.
class LyricsService final : public Lyrics {
public:
    static constexpr std::string_view kDefaultAddress = "https://lrclib.net";
    // The service asks its clients to name themselves.
    static constexpr std::string_view kUserAgent = "PELMORA/2.0 (Linux desktop utility)";
    static constexpr std::chrono::seconds kRequestLimit{8};
    // Far above any real answer; a longer body is no answer.
    static constexpr std::uint64_t kBodyLimit = 4u << 20;
    static constexpr std::chrono::seconds kRetryFirst{15};
    static constexpr std::chrono::seconds kRetryMost{300};

    struct Hosts {
        RunLoop& loop;
        // The folder of the per-track files ($XDG_CACHE_HOME/PELMORA/lyrics).
        std::filesystem::path cacheFolder;
        // The service's base address; "/api/get" and "/api/search" go after it.
        std::string address = std::string(kDefaultAddress);
        // Shared by the lookups; none: one of the service's own.
        std::shared_ptr<const base::HttpClient> http = nullptr;
        // Each request's whole time.
        std::chrono::milliseconds requestLimit = kRequestLimit;
    };

    explicit LyricsService(Hosts hosts);
    ~LyricsService() override;

    // --- the Lyrics feed
    State state() const override { return m_state; }
    Lines lines(double position) const override;

    const std::vector<LyricsLine>& syncedLines() const { return m_lines; }
    const std::optional<std::string>& plain() const { return m_plain; }
    // Missing because the service could not be reached, not because it has no lyrics.
    bool unreached() const { return m_unreached; }
    bool looking() const { return m_current != 0; }
    // Lookups whose thread has not reported yet, cancelled ones included.
    std::size_t lookupThreads() const { return m_lookups.size(); }

    // Starts the lookup for the track, or clears the lyrics without one. The same track again
    // changes nothing; a track without artist, or with a length neither 0 nor 20…1200 s, ends
    // in missing without a request.
    void load(const std::optional<NowPlayingItem>& item);
    // Shows the given lines as synced lyrics of no track (the rendered panels' sample).
    void preview(std::vector<LyricsLine> lines);
    void reset();

    // Artist and title joined by U+001F: one track.
    static std::string trackKey(const NowPlayingItem& item);
    std::filesystem::path cacheFile(const std::string& title, const std::string& artist) const;

    // The whole lookup of one track, on the calling thread; stopping it writes nothing to the cache.
    struct Query {
        std::string title;
        std::string artist;
        std::string album;
        double duration = 0;
    };
    struct Found {
        std::optional<LyricsPayload> payload;
        bool answered = false; // the cache or the service decided; false: no answer came
    };
    static Found fetch(const Query& query, const std::filesystem::path& cacheFolder, const std::string& address,
                       const base::HttpClient& http, std::chrono::milliseconds limit, std::stop_token stop);
    // Every byte but letters, digits and "-._~" as %XX.
    static std::string percentEncoded(std::string_view text);

private:
    struct Lookup {
        std::uint64_t id = 0;
        std::stop_source stop;
        std::thread thread;
    };

    void clear();
    void cancel();
    void lookUp();
    void finish(std::uint64_t id, const std::string& key, Found result);
    void apply(const std::optional<LyricsPayload>& payload);

    Hosts m_hosts;
    std::vector<LyricsLine> m_lines;
    std::optional<std::string> m_plain;
    State m_state = State::idle;
    std::optional<std::string> m_key;
    Query m_query;                 // of the track m_key names
    bool m_unreached = false;
    std::chrono::seconds m_retryWait = kRetryFirst;
    Timer m_retry;
    std::uint64_t m_current = 0; // the lookup in flight; 0: none
    std::uint64_t m_nextId = 1;
    std::vector<std::unique_ptr<Lookup>> m_lookups; // running or cancelled, until they report
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace pelmora
