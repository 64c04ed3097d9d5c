// SPDX-License-Identifier: MIT
#include "phonelink/SyncEngine.h"

#include "phonelink/CloudBase64.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <cmath>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace pelmora {
namespace {

using namespace std::chrono_literals;
using ostrel::JSONArray;
using ostrel::JSONObject;
using ostrel::JSONValue;

const base::WallTime t0 = base::WallTime{1'700'000'000s};
constexpr const char* macDevice = "dev-mac";

SyncKey keyOf(std::uint8_t fill, std::optional<std::int64_t> epoch) {
    SyncKey::Data data;
    data.fill(fill);
    return SyncKey(data, epoch);
}

// The round trips between two devices run against the real relay script in
// SyncEngineRelay_test.cpp. This stand-in stays for what that relay cannot be made to show on
// demand: a write or read that fails at the n-th request, a page size of two, answers
// scripted to go back in revision, a record without a writer, and a poll held until a push.
// A relay on a loopback port that keeps records as the real one does: every write takes the
// next revision, a removal is kept as a record without body, and a read gives the records
// after `since` in revision order, `pageSize` at a time with "more" while others wait. Writes
// through the API are this machine's; the test writes the phone's records directly.
class StoreRelay {
public:
    struct Get {
        std::int64_t since;
        std::int64_t wait;
    };

    StoreRelay() {
        m_server.Put("/v1/records", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(m_mutex);
            ++m_puts;
            if (m_puts == m_failPut) {
                res.status = 500;
                res.set_content(R"({"error":"broken","message":"The store failed."})", "application/json");
                return;
            }
            const auto body = JSONValue::parse(req.body);
            const auto* list = body ? (*body)["records"].asArray() : nullptr;
            if (!list) {
                res.status = 400;
                return;
            }
            std::vector<std::string> ids;
            for (const auto& record : *list) {
                ids.push_back(record["id"].stringOr(""));
                const auto* sealed = record["sealed"].asString();
                store(record["kind"].stringOr(""), record["id"].stringOr(""),
                      sealed ? std::optional<std::string>(*sealed) : std::nullopt, macDevice);
            }
            m_uploads.push_back(std::move(ids));
            res.set_content(JSONValue(JSONObject{{"rev", m_rev}}).serialized(), "application/json");
        });
        m_server.Get("/v1/records", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(m_mutex);
            const Get get{std::stoll(req.get_param_value("since")), std::stoll(req.get_param_value("wait"))};
            m_gets.push_back(get);
            if (static_cast<int>(m_gets.size()) == m_failGet) {
                res.status = 503;
                return;
            }
            if (!m_scripted.empty()) {
                res.set_content(m_scripted.front(), "application/json");
                m_scripted.pop_front();
                return;
            }
            JSONArray records;
            bool more = false;
            std::int64_t rev = get.since;
            for (const auto& [at, record] : m_log) {
                if (at <= get.since)
                    continue;
                if (records.size() == m_pageSize) {
                    more = true;
                    break;
                }
                records.push_back(record.toJSON());
                rev = at;
            }
            if (!more)
                rev = std::max(rev, m_rev);
            res.set_content(JSONValue(JSONObject{{"rev", rev}, {"more", more}, {"records", records}, {"now", 1.7e9}})
                                .serialized(),
                            "application/json");
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        // stop() before the server runs would be lost, and the join would wait for ever.
        while (!m_server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~StoreRelay() {
        m_server.stop();
        m_thread.join();
    }

    CloudClient client() const { return CloudClient("http://127.0.0.1:" + std::to_string(m_port), "token"); }

    // A record as another device writes it.
    void write(const std::string& kind, const std::string& id, std::optional<std::string> sealed,
               std::optional<std::string> device) {
        std::lock_guard lock(m_mutex);
        store(kind, id, std::move(sealed), std::move(device));
    }
    void setPageSize(std::size_t size) { m_pageSize = size; }
    void failPut(int n) { m_failPut = n; }
    void failGet(int n) { m_failGet = n; }
    void script(std::string answer) { m_scripted.push_back(std::move(answer)); }

    std::vector<std::vector<std::string>> uploads() const {
        std::lock_guard lock(m_mutex);
        return m_uploads;
    }
    std::vector<Get> gets() const {
        std::lock_guard lock(m_mutex);
        return m_gets;
    }
    int puts() const {
        std::lock_guard lock(m_mutex);
        return m_puts;
    }
    std::optional<CloudRecord> find(const std::string& kind, const std::string& id) const {
        std::lock_guard lock(m_mutex);
        for (const auto& [at, record] : m_log)
            if (record.kind == kind && record.id == id)
                return record;
        return std::nullopt;
    }
    std::size_t size() const {
        std::lock_guard lock(m_mutex);
        return m_log.size();
    }

private:
    void store(const std::string& kind, const std::string& id, std::optional<std::string> sealed,
               std::optional<std::string> device) {
        for (auto it = m_log.begin(); it != m_log.end(); ++it)
            if (it->second.kind == kind && it->second.id == id) {
                m_log.erase(it);
                break;
            }
        ++m_rev;
        m_log.emplace(m_rev, CloudRecord{kind, id, std::move(sealed), m_rev, std::move(device), 1'700'000'000});
    }

    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::map<std::int64_t, CloudRecord> m_log; // by revision
    std::int64_t m_rev = 0;
    std::size_t m_pageSize = 1000;
    int m_puts = 0;
    int m_failPut = 0;
    int m_failGet = 0;
    std::deque<std::string> m_scripted;
    std::vector<std::vector<std::string>> m_uploads;
    std::vector<Get> m_gets;
};

ClipEntry clip(int n) {
    return ClipEntry{"C-" + std::to_string(n), "text", "entry " + std::to_string(n), t0, std::nullopt, false};
}

std::vector<SyncItem> clips(int count) {
    std::vector<SyncItem> items;
    for (int n = 0; n < count; ++n)
        items.emplace_back(clip(n));
    return items;
}

SyncEngine macEngine(const StoreRelay& relay, SyncKey key = keyOf(1, 2), std::vector<SyncKey> older = {}) {
    return SyncEngine(relay.client(), key, std::move(older), std::nullopt, std::nullopt);
}

TEST(SyncEngine, PushSlicesUploadsByAHundredInItemOrderAndPullReadsThemBack) {
    StoreRelay relay;
    auto engine = macEngine(relay);
    ASSERT_TRUE(engine.push(clips(250)));
    const auto uploads = relay.uploads();
    ASSERT_EQ(uploads.size(), 3u);
    EXPECT_EQ(uploads[0].size(), 100u);
    EXPECT_EQ(uploads[1].size(), 100u);
    EXPECT_EQ(uploads[2].size(), 50u);
    EXPECT_EQ(uploads[0].front(), "C-0");
    EXPECT_EQ(uploads[1].front(), "C-100");
    EXPECT_EQ(uploads[2].back(), "C-249");
    EXPECT_EQ(engine.cursor(), 0); // uploads never move the cursor

    const auto changes = engine.pull();
    ASSERT_TRUE(changes);
    ASSERT_EQ(changes->size(), 250u);
    EXPECT_EQ(changes->at(7), (SyncChange{"clip", "C-7", SyncItem(clip(7)), std::string(macDevice)}));
    EXPECT_EQ(engine.cursor(), 250);
}

TEST(SyncEngine, AFailingSliceKeepsTheSlicesBeforeAndSendsNoneAfter) {
    StoreRelay relay;
    relay.failPut(2);
    auto engine = macEngine(relay);
    const auto pushed = engine.push(clips(250));
    ASSERT_FALSE(pushed);
    const auto* error = std::get_if<CloudError>(&pushed.error());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->status, 500);
    EXPECT_EQ(relay.puts(), 2);
    EXPECT_EQ(relay.size(), 100u);
    EXPECT_TRUE(relay.find("clip", "C-99"));
    EXPECT_FALSE(relay.find("clip", "C-100"));

    StoreRelay removals;
    removals.failPut(1);
    auto other = macEngine(removals);
    EXPECT_FALSE(other.remove("clip", {"a", "b"}));
    EXPECT_EQ(removals.puts(), 1);
}

TEST(SyncEngine, NothingToSendMakesNoRequestAndABadItemStopsThePushBeforeAny) {
    StoreRelay relay;
    auto engine = macEngine(relay);
    EXPECT_TRUE(engine.push({}));
    EXPECT_TRUE(engine.remove("clip", {}));
    EXPECT_TRUE(engine.put({}));
    EXPECT_EQ(relay.puts(), 0);

    auto items = clips(150);
    items.emplace_back(PairKeyring{"k", 2, "Mac"});
    auto pushed = engine.push(items);
    ASSERT_FALSE(pushed);
    const auto* seal = std::get_if<LinkError>(&pushed.error());
    ASSERT_TRUE(seal);
    EXPECT_EQ(*seal, SealError::unknownFormat);

    items = clips(3);
    items.emplace_back(MacStatus{.name = "M", .temperature = std::nan("")});
    pushed = engine.push(items);
    ASSERT_FALSE(pushed);
    ASSERT_TRUE(std::get_if<LinkError>(&pushed.error()));
    EXPECT_TRUE(std::get<LinkError>(pushed.error()).coding());
    EXPECT_EQ(relay.puts(), 0);
}

TEST(SyncEngine, RemovalsAndPutRecordsTravelAsTheyAre) {
    StoreRelay relay;
    auto engine = macEngine(relay);
    ASSERT_TRUE(engine.push(clips(2)));
    ASSERT_TRUE(engine.remove("clip", {"C-0", "C-9"}));
    ASSERT_TRUE(engine.put({CloudRecord{"keyring", "dev-phone", "p2.ready", std::nullopt, std::nullopt, std::nullopt}}));
    EXPECT_FALSE(relay.find("clip", "C-0")->sealed);
    EXPECT_EQ(relay.find("keyring", "dev-phone")->sealed, "p2.ready");

    const auto changes = engine.pull();
    ASSERT_TRUE(changes);
    // C-1 still there; the two removals; the keyring skipped on this machine's engine.
    ASSERT_EQ(changes->size(), 3u);
    EXPECT_EQ(changes->at(0).id, "C-1");
    EXPECT_EQ(changes->at(1), (SyncChange{"clip", "C-0", std::nullopt, std::string(macDevice)}));
    EXPECT_EQ(changes->at(2), (SyncChange{"clip", "C-9", std::nullopt, std::string(macDevice)}));
}

TEST(SyncEngine, PullFollowsMoreWithoutWaitingAndKeepsTheCursorMonotone) {
    StoreRelay relay;
    relay.setPageSize(2);
    const auto key = keyOf(1, 2);
    for (int n = 0; n < 5; ++n)
        relay.write("clip", clip(n).id, *SyncItem(clip(n)).sealed(key), "dev-phone");
    auto engine = macEngine(relay, key);
    const auto changes = engine.pull(25);
    ASSERT_TRUE(changes);
    ASSERT_EQ(changes->size(), 5u);
    for (int n = 0; n < 5; ++n)
        EXPECT_EQ(changes->at(static_cast<std::size_t>(n)).id, clip(n).id);
    const auto gets = relay.gets();
    ASSERT_EQ(gets.size(), 3u);
    EXPECT_EQ(gets[0].since, 0);
    EXPECT_EQ(gets[0].wait, 25);
    EXPECT_EQ(gets[1].since, 2);
    EXPECT_EQ(gets[1].wait, 0);
    EXPECT_EQ(gets[2].since, 4);
    EXPECT_EQ(gets[2].wait, 0);
    EXPECT_EQ(engine.cursor(), 5);

    // A relay answering with an older revision never moves the cursor back.
    relay.script(R"({"rev":3,"more":false,"records":[]})");
    ASSERT_TRUE(engine.pull(25));
    EXPECT_EQ(engine.cursor(), 5);
    EXPECT_EQ(relay.gets().back().since, 5);
}

TEST(SyncEngine, ALaterPageThatFailsHandsOverTheEarlierPages) {
    StoreRelay relay;
    relay.setPageSize(2);
    const auto key = keyOf(1, 2);
    for (int n = 0; n < 5; ++n)
        relay.write("clip", clip(n).id, *SyncItem(clip(n)).sealed(key), "dev-phone");
    relay.failGet(2);
    auto engine = macEngine(relay, key);
    auto changes = engine.pull(25);
    ASSERT_TRUE(changes);
    ASSERT_EQ(changes->size(), 2u);
    EXPECT_EQ(engine.cursor(), 2);
    changes = engine.pull(25);
    ASSERT_TRUE(changes);
    ASSERT_EQ(changes->size(), 3u);
    EXPECT_EQ(changes->front().id, "C-2");
    EXPECT_EQ(engine.cursor(), 5);
}

TEST(SyncEngine, AFailedFirstPageFailsThePull) {
    StoreRelay relay;
    relay.failGet(1);
    auto engine = macEngine(relay);
    const auto changes = engine.pull(25);
    ASSERT_FALSE(changes);
    EXPECT_EQ(changes.error().status, 503);
    EXPECT_EQ(engine.cursor(), 0);
}

TEST(SyncEngine, OpensEachRecordWithTheKeyOfItsEpochOnly) {
    StoreRelay relay;
    const auto current = keyOf(1, 5);
    const auto previous = keyOf(2, 4);
    const auto shadow = keyOf(3, 4); // a later key of epoch 4: never tried
    const auto first = keyOf(9, std::nullopt);
    const auto item = [](int n) { return SyncItem(clip(n)); };
    relay.write("clip", "C-0", *item(0).sealed(current), "p");
    relay.write("clip", "C-1", *item(1).sealed(previous), "p");
    relay.write("clip", "C-2", *item(2).sealed(shadow), "p");
    relay.write("clip", "C-3", *item(3).sealed(keyOf(1, 7)), "p"); // an epoch no key has
    relay.write("clip", "C-4", *item(4).sealed(first), "p");       // the first form
    relay.write("clip", "C-5", std::string("k2.5.garbage.text"), "p");
    relay.write("weather", "w", *item(0).sealed(current), "p");    // a kind nobody reads
    relay.write("weather", "gone", std::nullopt, "p");             // its removal still counts

    auto engine = macEngine(relay, current, {previous, shadow});
    auto changes = engine.pull();
    ASSERT_TRUE(changes);
    ASSERT_EQ(changes->size(), 3u);
    EXPECT_EQ(changes->at(0).item, item(0));
    EXPECT_EQ(changes->at(1).item, item(1));
    EXPECT_EQ(changes->at(2), (SyncChange{"weather", "gone", std::nullopt, "p"}));
    EXPECT_EQ(engine.stale(), (std::vector<SyncEngine::Stale>{{"clip", "C-4"}}));
    EXPECT_EQ(engine.takeStale(), (std::vector<SyncEngine::Stale>{{"clip", "C-4"}}));
    EXPECT_TRUE(engine.takeStale().empty());
    EXPECT_EQ(engine.cursor(), 8);

    // With a key of the first form among the older ones, the same record opens.
    auto withFirst = macEngine(relay, current, {first});
    changes = withFirst.pull();
    ASSERT_TRUE(changes);
    bool opened = false;
    for (const auto& change : *changes)
        opened |= change.id == "C-4" && change.item == item(4);
    EXPECT_TRUE(opened);
    EXPECT_TRUE(withFirst.takeStale().empty());

    // An engine whose own key has no epoch lists nothing as stale.
    auto old = macEngine(relay, keyOf(7, std::nullopt));
    ASSERT_TRUE(old.pull());
    EXPECT_TRUE(old.takeStale().empty());
}

// Every write on the real relay has a writer; a hello without one only comes from here.
TEST(SyncEngine, AHelloWithoutAWriterDoesNotCount) {
    StoreRelay relay;
    const PairHello hello{CloudBase64::encode(std::string(32, '\x05')), "Phone", "cHJvb2Y"};
    relay.write("hello", "dev-a", hello.text(), std::nullopt);
    relay.write("hello", "dev-d", hello.text(), "dev-d");
    auto mac = macEngine(relay);
    const auto changes = mac.pull();
    ASSERT_TRUE(changes);
    ASSERT_EQ(changes->size(), 1u);
    EXPECT_EQ(changes->front(), (SyncChange{"hello", "dev-d", SyncItem(hello), "dev-d"}));
}

// Pushes go on while a pull waits in its long poll: only a relay of the test's own can hold the
// poll until the push has arrived, which proves the two overlapped.
TEST(SyncEngine, PushesRunWhileAPullWaits) {
    httplib::Server server;
    std::mutex mutex;
    std::condition_variable changed;
    bool pushed = false;
    server.Get("/v1/records", [&](const httplib::Request&, httplib::Response& res) {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, 10s, [&] { return pushed; });
        res.set_content(R"({"rev":1,"more":false,"records":[]})", "application/json");
    });
    server.Put("/v1/records", [&](const httplib::Request&, httplib::Response& res) {
        std::lock_guard lock(mutex);
        pushed = true;
        changed.notify_all();
        res.set_content(R"({"rev":1})", "application/json");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread thread([&] { server.listen_after_bind(); });
    // stop() before the server runs would be lost, and the join would wait for ever.
    while (!server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    {
        SyncEngine engine(CloudClient("http://127.0.0.1:" + std::to_string(port), "t"), keyOf(1, 2), {},
                          std::nullopt, std::nullopt);
        std::thread puller([&] { EXPECT_TRUE(engine.pull(25)); });
        EXPECT_TRUE(engine.push(clips(1)));
        puller.join();
        EXPECT_EQ(engine.cursor(), 1);
    }
    server.stop();
    thread.join();
}

} // namespace
} // namespace pelmora
