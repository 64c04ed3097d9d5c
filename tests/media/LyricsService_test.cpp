// SPDX-License-Identifier: MIT
#include "media/LyricsService.h"

#include "host/ManualRunLoop.h"

#include <httplib.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

using namespace pelmora;
using ::testing::ElementsAre;
using ::testing::Pair;
using State = Lyrics::State;

namespace {

// A stand-in of the lyrics service on loopback: answers each path and track name as told, and
// records what it was asked.
class LyricsStandIn {
public:
    struct Reply {
        int status = 200;
        std::string body;
        std::chrono::milliseconds delay{0};
    };
    struct Seen {
        std::string path;
        std::string target;
        std::vector<std::pair<std::string, std::string>> query;
        std::string userAgent;
    };

    // On the given port of loopback; 0: any free one.
    explicit LyricsStandIn(int port = 0) {
        const auto handle = [this](const httplib::Request& request, httplib::Response& response) {
            Seen seen{request.path, request.target, {}, request.get_header_value("User-Agent")};
            for (const auto& [name, value] : request.params)
                seen.query.emplace_back(name, value);
            Reply reply{404, "{\"code\":404}"};
            {
                std::lock_guard lock(m_mutex);
                m_seen.push_back(seen);
                auto found = m_replies.find({request.path, request.get_param_value("track_name")});
                if (found != m_replies.end())
                    reply = found->second;
            }
            for (auto waited = std::chrono::milliseconds(0); waited < reply.delay && !m_stopping;
                 waited += std::chrono::milliseconds(5))
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            response.status = reply.status;
            response.set_content(reply.body, "application/json");
        };
        m_server.Get("/api/get", handle);
        m_server.Get("/api/search", handle);
        if (port == 0)
            m_port = m_server.bind_to_any_port("127.0.0.1");
        else if (m_server.bind_to_port("127.0.0.1", port))
            m_port = port;
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~LyricsStandIn() {
        m_stopping = true;
        m_server.stop();
        m_thread.join();
    }

    std::string address() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    int port() const { return m_port; }
    void answer(const std::string& path, const std::string& track, Reply reply) {
        std::lock_guard lock(m_mutex);
        m_replies[{path, track}] = std::move(reply);
    }
    std::vector<Seen> seen() const {
        std::lock_guard lock(m_mutex);
        return m_seen;
    }
    std::vector<std::string> paths() const {
        std::vector<std::string> out;
        for (const Seen& s : seen())
            out.push_back(s.path);
        return out;
    }

private:
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
    std::atomic<bool> m_stopping{false};
    mutable std::mutex m_mutex;
    std::map<std::pair<std::string, std::string>, Reply> m_replies;
    std::vector<Seen> m_seen;
};

std::string lyricsAnswer(const std::optional<std::string>& synced, const std::optional<std::string>& plain,
                         double duration = 200) {
    ostrel::JSONObject object;
    object.set("trackName", ostrel::JSONValue("x"));
    object.set("duration", ostrel::JSONValue(duration));
    object.set("syncedLyrics", synced ? ostrel::JSONValue(*synced) : ostrel::JSONValue());
    object.set("plainLyrics", plain ? ostrel::JSONValue(*plain) : ostrel::JSONValue());
    return ostrel::JSONValue(std::move(object)).serialized();
}

NowPlayingItem track(std::string title, std::string artist = "Artist", double duration = 200, std::string album = "") {
    NowPlayingItem item;
    item.title = std::move(title);
    item.artist = std::move(artist);
    item.album = std::move(album);
    item.duration = duration;
    return item;
}

class LyricsServiceTest : public ::testing::Test {
protected:
    LyricsServiceTest() {
        char pattern[] = "/tmp/pelmora-lyrics-XXXXXX";
        m_root = mkdtemp(pattern);
        folder = m_root / "PELMORA" / "lyrics";
    }
    ~LyricsServiceTest() override {
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }

    std::unique_ptr<LyricsService> make(std::string address = "",
                                        std::chrono::milliseconds limit = LyricsService::kRequestLimit) {
        auto service = std::make_unique<LyricsService>(
            LyricsService::Hosts{loop, folder, address.empty() ? server.address() : address, nullptr, limit});
        service->observe([this] { ++changes; });
        return service;
    }
    // Work that the lookup threads post arrives when it arrives; false after ten seconds.
    bool settle(LyricsService& service) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (true) {
            loop.runPending();
            if (service.lookupThreads() == 0)
                return true;
            if (std::chrono::steady_clock::now() > limit)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    std::optional<LyricsPayload> cached(const NowPlayingItem& item) {
        const auto file = folder / LyricsText::cacheName(item.title, item.artist);
        std::ifstream in(file, std::ios::binary);
        if (!in)
            return std::nullopt;
        std::string text((std::istreambuf_iterator<char>(in)), {});
        return LyricsPayload::decoded(text);
    }
    void writeCache(const NowPlayingItem& item, const std::string& text) {
        std::filesystem::create_directories(folder);
        std::ofstream(folder / LyricsText::cacheName(item.title, item.artist), std::ios::binary) << text;
    }

    ManualRunLoop loop;
    LyricsStandIn server;
    std::filesystem::path folder;
    int changes = 0;

private:
    std::filesystem::path m_root;
};

constexpr const char* kSynced = "[00:01.00]First\n[00:05.00]Second";

TEST_F(LyricsServiceTest, ExactAnswerWithSyncedLyricsIsShownCachedAndNeverAskedAgain) {
    const NowPlayingItem item = track("One & #2 + \"3\"/4 🎵 - Remastered 2009", "AC/DC", 200.5, "Best Of");
    server.answer("/api/get", "One & #2 + \"3\"/4 🎵", {200, lyricsAnswer(kSynced, "First\nSecond")});
    auto service = make();
    service->load(item);
    EXPECT_EQ(service->state(), State::loading);
    ASSERT_TRUE(settle(*service));
    EXPECT_EQ(service->state(), State::synced);
    ASSERT_EQ(service->syncedLines().size(), 2u);
    EXPECT_EQ(service->lines(1.5).current, "First");
    EXPECT_EQ(service->plain(), "First\nSecond");

    const auto seen = server.seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].path, "/api/get");
    EXPECT_THAT(seen[0].query, ElementsAre(Pair("album_name", "Best Of"), Pair("artist_name", "AC/DC"),
                                           Pair("duration", "201"), Pair("track_name", "One & #2 + \"3\"/4 🎵")));
    // Every reserved character is encoded, and the query keeps its order.
    EXPECT_EQ(seen[0].target, "/api/get?track_name=One%20%26%20%232%20%2B%20%223%22%2F4%20%F0%9F%8E%B5"
                              "&artist_name=AC%2FDC&album_name=Best%20Of&duration=201");
    EXPECT_EQ(seen[0].userAgent, "PELMORA/2.0 (Linux desktop utility)");
    // The file is named by the title as the player gave it, not the cleaned one.
    EXPECT_EQ(cached(item), (LyricsPayload{kSynced, "First\nSecond"}));

    auto again = make();
    again->load(item);
    ASSERT_TRUE(settle(*again));
    EXPECT_EQ(again->state(), State::synced);
    EXPECT_EQ(server.seen().size(), 1u);
}

TEST_F(LyricsServiceTest, PlainExactAnswerLeadsToSearchWhoseBestCandidateWinsWithinEightSeconds) {
    struct Case {
        const char* name;
        std::string search;
        State state;
        LyricsPayload stored;
    };
    const std::string near = "[00:02.00]Near";
    const Case cases[] = {
        {"synced within 8 s", "[" + lyricsAnswer(std::nullopt, "closest", 200) + "," + lyricsAnswer(near, "n", 207.9) + "]",
         State::synced, {near, "n"}},
        {"first candidate 8 s away", "[" + lyricsAnswer(near, std::nullopt, 208) + "]", State::plain,
         {std::nullopt, "exact plain"}},
        {"closest of the synced ones", "[" + lyricsAnswer("[00:09.00]Far", std::nullopt, 150) + "," +
                                            lyricsAnswer(near, std::nullopt, 199) + "," +
                                            lyricsAnswer("[00:03.00]Also", std::nullopt, 199) + "]",
         State::synced, {near, std::nullopt}},
        {"no synced: the closest plain", "[" + lyricsAnswer(std::nullopt, "far", 150) + "," +
                                              lyricsAnswer(std::nullopt, "close", 201) + "]",
         State::plain, {std::nullopt, "close"}},
        {"empty array", "[]", State::plain, {std::nullopt, "exact plain"}},
        {"not objects", "[1, 2]", State::plain, {std::nullopt, "exact plain"}},
        {"an object", lyricsAnswer(near, std::nullopt), State::plain, {std::nullopt, "exact plain"}},
        // Sorted as 0 s long, but only a duration that is a number can be too far.
        {"no duration", "[{\"plainLyrics\":\"p\",\"duration\":200},{\"syncedLyrics\":\"[00:04.00]Z\"}]",
         State::synced, {"[00:04.00]Z", std::nullopt}},
        {"duration of the wrong kind", "[{\"syncedLyrics\":\"[00:04.00]Z\",\"duration\":\"250\"}]",
         State::synced, {"[00:04.00]Z", std::nullopt}},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string title = "Song " + std::to_string(n++);
        server.answer("/api/get", title, {200, lyricsAnswer(std::nullopt, "exact plain")});
        server.answer("/api/search", title, {200, c.search});
        auto service = make();
        service->load(track(title));
        ASSERT_TRUE(settle(*service)) << c.name;
        EXPECT_EQ(service->state(), c.state) << c.name;
        EXPECT_EQ(cached(track(title)), c.stored) << c.name;
        const auto seen = server.seen();
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.back().path, "/api/search") << c.name;
        EXPECT_THAT(seen.back().query, ElementsAre(Pair("artist_name", "Artist"), Pair("track_name", title))) << c.name;
    }
}

TEST_F(LyricsServiceTest, NotFoundIsRememberedButFailuresAreNot) {
    struct Case {
        const char* name;
        LyricsStandIn::Reply reply;
        bool remembered;
    };
    const Case cases[] = {
        {"404", {404, "{\"message\":\"not found\"}"}, true},
        {"200 without lyrics", {200, lyricsAnswer(std::nullopt, std::nullopt)}, true},
        {"500", {500, "oops"}, false},
        {"503", {503, ""}, false},
        {"429", {429, "{}"}, false},
        {"not JSON", {200, "<html>"}, false},
        {"megabytes", {200, "[" + std::string(5u << 20, ' ') + "]"}, false},
        {"too slow", {200, lyricsAnswer(kSynced, std::nullopt), std::chrono::milliseconds(3000)}, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string title = "Gone " + std::to_string(n++);
        server.answer("/api/get", title, c.reply);
        // The search has nothing either ([] for the remembered cases, the same failure otherwise).
        server.answer("/api/search", title, c.remembered ? LyricsStandIn::Reply{200, "[]"} : c.reply);
        auto service = make("", std::chrono::milliseconds(400));
        service->load(track(title));
        ASSERT_TRUE(settle(*service)) << c.name;
        EXPECT_EQ(service->state(), State::missing) << c.name;
        EXPECT_EQ(cached(track(title)), c.remembered ? std::optional<LyricsPayload>(LyricsPayload{}) : std::nullopt)
            << c.name;
    }
}

TEST_F(LyricsServiceTest, NoConnectionIsNotCachedAsNoLyrics) {
    const NowPlayingItem item = track("Offline");
    std::string closed;
    {
        LyricsStandIn gone;
        closed = gone.address();
    }
    auto service = make(closed);
    service->load(item);
    ASSERT_TRUE(settle(*service));
    EXPECT_EQ(service->state(), State::missing);
    EXPECT_TRUE(service->unreached()) << "told apart from a song without lyrics";
    EXPECT_FALSE(std::filesystem::exists(folder / LyricsText::cacheName(item.title, item.artist)));
}

TEST_F(LyricsServiceTest, AnUnreachedLookupIsTriedAgainAtLongerWaitsUntilTheServiceAnswers) {
    const NowPlayingItem item = track("Offline");
    int port = 0;
    {
        LyricsStandIn gone;
        port = gone.port();
    }
    auto service = make("http://127.0.0.1:" + std::to_string(port));
    service->load(item);
    ASSERT_TRUE(settle(*service));
    ASSERT_TRUE(service->unreached());
    const int told = changes;
    // Each wait twice the one before, up to the longest.
    using std::chrono::seconds;
    for (seconds wait : {seconds(15), seconds(30), seconds(60), seconds(120), seconds(240), seconds(300), seconds(300)}) {
        SCOPED_TRACE(wait.count());
        loop.advance(wait - std::chrono::milliseconds(1));
        EXPECT_EQ(service->lookupThreads(), 0u);
        loop.advance(std::chrono::milliseconds(1));
        EXPECT_EQ(service->lookupThreads(), 1u);
        ASSERT_TRUE(settle(*service));
        EXPECT_TRUE(service->unreached());
        EXPECT_EQ(service->state(), State::missing);
    }
    EXPECT_EQ(changes, told) << "another failure is no news";
    // The network is back: the next try finds the lyrics.
    LyricsStandIn back(port);
    ASSERT_EQ(back.port(), port);
    back.answer("/api/get", "Offline", {200, lyricsAnswer(kSynced, std::nullopt)});
    loop.advance(LyricsService::kRetryMost);
    ASSERT_TRUE(settle(*service));
    EXPECT_EQ(service->state(), State::synced);
    EXPECT_FALSE(service->unreached());
    EXPECT_EQ(back.paths(), std::vector<std::string>{"/api/get"});
    EXPECT_TRUE(cached(item));
    // Nothing more is asked.
    loop.advance(LyricsService::kRetryMost * 2);
    EXPECT_EQ(service->lookupThreads(), 0u);
}

TEST_F(LyricsServiceTest, TracksOutOfRangeAreNotLookedUp) {
    const std::pair<NowPlayingItem, bool> cases[] = {
        {track("No artist", ""), false}, {track("Short", "A", 15), false},  {track("Long", "A", 1500), false},
        {track("Unknown", "A", 0), true}, {track("Twenty", "A", 20), true}, {track("Max", "A", 1200), true},
    };
    for (const auto& [item, asked] : cases) {
        auto service = make();
        const std::size_t before = server.seen().size();
        service->load(item);
        if (!asked) {
            EXPECT_EQ(service->state(), State::missing) << item.title;
        }
        ASSERT_TRUE(settle(*service));
        EXPECT_EQ(server.seen().size() > before, asked) << item.title;
        EXPECT_EQ(std::filesystem::exists(folder / LyricsText::cacheName(item.title, item.artist)), asked) << item.title;
        if (asked && item.duration == 0) {
            const auto seen = server.seen();
            for (const auto& [name, value] : seen[before].query) {
                EXPECT_NE(name, "duration");
            }
        }
    }
    auto service = make();
    service->load(track(""));
    EXPECT_EQ(service->state(), State::idle);
    service->load(std::nullopt);
    EXPECT_EQ(service->state(), State::idle);
}

TEST_F(LyricsServiceTest, CacheFilesDecideWithoutNetwork) {
    struct Case {
        const char* name;
        std::string file;
        State state;
        bool asked;
    };
    const Case cases[] = {
        {"negative answer", "{}", State::missing, false},
        {"plain only", "{\"plain\":\"la la\"}", State::plain, false},
        {"synced", "{\"synced\":\"[00:01.00]x\"}", State::synced, false},
        {"truncated", "{\"synced\":\"[00:01", State::missing, true},
        {"foreign", "[\"something else\"]", State::missing, true},
        {"wrong kinds", "{\"plain\":42}", State::missing, true},
        {"binary", std::string("\xff\xfe\x00\x01", 4), State::missing, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        const NowPlayingItem item = track("Cached " + std::to_string(n++));
        writeCache(item, c.file);
        const std::size_t before = server.seen().size();
        auto service = make();
        service->load(item);
        ASSERT_TRUE(settle(*service)) << c.name;
        EXPECT_EQ(service->state(), c.state) << c.name;
        EXPECT_EQ(server.seen().size() > before, c.asked) << c.name;
        // The service's "nothing" replaces a file that could not be read, whole.
        if (c.asked) {
            EXPECT_EQ(cached(item), LyricsPayload{}) << c.name;
        }
    }
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        EXPECT_EQ(entry.path().extension(), ".json") << entry.path() << " is left over";
    // A cache entry that is a folder cannot be read: it counts as none.
    const NowPlayingItem folderItem = track("Folder");
    std::filesystem::create_directories(folder / LyricsText::cacheName(folderItem.title, folderItem.artist));
    auto service = make();
    service->load(folderItem);
    ASSERT_TRUE(settle(*service));
    EXPECT_EQ(service->state(), State::missing);
}

TEST_F(LyricsServiceTest, SameTrackDoesNotReloadAndChangesCancelTheLookup) {
    const NowPlayingItem slow = track("Slow");
    const NowPlayingItem quick = track("Quick");
    server.answer("/api/get", "Slow", {200, lyricsAnswer(kSynced, std::nullopt), std::chrono::milliseconds(3000)});
    server.answer("/api/get", "Quick", {200, lyricsAnswer("[00:02.00]Quick", std::nullopt)});

    enum class Cancel { newTrack, reset, preview };
    for (Cancel how : {Cancel::newTrack, Cancel::reset, Cancel::preview}) {
        auto service = make();
        const std::size_t before = server.seen().size();
        service->load(slow);
        service->load(slow); // reported again: nothing restarts
        // Wait until the stand-in holds the request, so the cancelling meets a running lookup.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (server.seen().size() == before && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ASSERT_EQ(service->lookupThreads(), 1u);
        switch (how) {
        case Cancel::newTrack: service->load(quick); break;
        case Cancel::reset: service->reset(); break;
        case Cancel::preview: service->preview({{0, "Sample", {}}}); break;
        }
        ASSERT_TRUE(settle(*service));
        const std::vector<std::pair<Cancel, std::pair<State, std::optional<std::string>>>> expected{
            {Cancel::newTrack, {State::synced, "Quick"}},
            {Cancel::reset, {State::idle, std::nullopt}},
            {Cancel::preview, {State::synced, "Sample"}},
        };
        for (const auto& [which, outcome] : expected)
            if (which == how) {
                EXPECT_EQ(service->state(), outcome.first);
                EXPECT_EQ(service->lines(2.5).current, outcome.second);
            }
        EXPECT_EQ(cached(slow), std::nullopt);
        std::size_t slowAsked = 0;
        for (const auto& seen : server.seen())
            slowAsked += seen.path == "/api/get" && seen.query.back().second == "Slow";
        EXPECT_EQ(slowAsked, static_cast<std::size_t>(how) + 1);
    }
}

TEST_F(LyricsServiceTest, PreviewShowsLinesWithoutATrackAndObserversHear) {
    auto service = make();
    service->preview({{0, "a", {}}, {10, "b", {}}});
    EXPECT_EQ(service->state(), State::synced);
    EXPECT_EQ(service->lines(9.75).current, "b");
    EXPECT_EQ(changes, 1);
    // The preview belongs to no track: the next track is loaded afresh.
    service->load(track("After", "", 200));
    EXPECT_EQ(service->state(), State::missing);
    EXPECT_TRUE(service->syncedLines().empty());
    EXPECT_GE(changes, 2);
}

TEST_F(LyricsServiceTest, GoingAwayDuringALookupStopsIt) {
    server.answer("/api/get", "Hang", {200, "{}", std::chrono::milliseconds(3000)});
    auto service = make();
    service->load(track("Hang"));
    const auto started = std::chrono::steady_clock::now();
    service.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    loop.runPending();
    EXPECT_EQ(cached(track("Hang")), std::nullopt);
}

} // namespace
