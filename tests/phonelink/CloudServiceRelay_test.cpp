// SPDX-License-Identifier: MIT
// The phone-link service against the relay script this program runs, with the phone played by
// the separately written stand-in over the same relay: start-up, pairing, key renewal and the
// records a phone sends.
#include "CloudServiceKit.h"
#include "PhoneStandIn.h"

#include "phonelink/CloudBase64.h"
#include "phonelink/CloudPhrases.h"

#include <gtest/gtest.h>

using namespace pelmora;
using namespace pelmora::test;
using ostrel::JSONObject;
using ostrel::JSONValue;

namespace {

LocalCloudServer::Options loopbackOnly() {
    LocalCloudServer::Options options;
    options.host = "127.0.0.1";
    return options;
}

CloudRecord record(std::string kind, std::string id, std::optional<std::string> sealed) {
    CloudRecord made;
    made.kind = std::move(kind);
    made.id = std::move(id);
    made.sealed = std::move(sealed);
    return made;
}

class ServiceOnRelay : public ::testing::Test {
protected:
    void SetUp() override {
        relay.start();
        ASSERT_EQ(relay.state(), LocalCloudServer::State::running()) << relay.state().text;
        auto session = CloudClient(relay.address()).registerAccount("ann@example.org", "correct horse", relay.invite(),
                                                                    {"Studio", "mac"});
        ASSERT_TRUE(session) << session.error().message;
        mac = *session;
        CloudCredentials credentials;
        credentials.servers = {relay.address()};
        credentials.token = mac.token;
        credentials.email = mac.account.email;
        credentials.device = mac.device.id;
        ASSERT_TRUE(h.vault().save(credentials));
    }
    void TearDown() override {
        h.service.reset();
        relay.stop();
    }

    // Starts the service with the stored session and the phone part on, up to its first pull.
    CloudService& started() {
        h.defaults.set(std::string(CloudService::keyMobile), true);
        auto& service = h.make();
        countPolls(service);
        service.start(nullptr);
        EXPECT_TRUE(h.until([&] { return service.syncing() && !service.devices().empty(); }));
        return service;
    }

    CloudClient as(const std::string& token) const { return CloudClient(relay.address(), token); }

    std::vector<CloudRecord> everything(const std::string& token) const {
        auto changes = as(token).download(0, 0);
        EXPECT_TRUE(changes) << (changes ? "" : changes.error().message);
        return changes ? changes->records : std::vector<CloudRecord>{};
    }

    static const CloudRecord* find(const std::vector<CloudRecord>& records, const std::string& kind,
                                   const std::string& id) {
        for (const auto& record : records)
            if (record.kind == kind && record.id == id)
                return &record;
        return nullptr;
    }

    // A phone claims a pairing of the link and says hello; gives its session and the
    // stand-in's view of the pairing.
    std::pair<CloudSession, JSONValue> phoneSaysHello(PhoneStandIn& phone, const PairLink& link,
                                                      const std::string& name) {
        auto session = CloudClient(relay.address()).claim(link.code, {name, "iphone"});
        EXPECT_TRUE(session) << (session ? "" : session.error().message);
        if (!session)
            return {};
        const auto scan = phone.ask(JSONObject{{"op", "scan"}, {"link", link.url()},
                                               {"device", session->device.id}, {"name", name}});
        EXPECT_TRUE(as(session->token).upload({record("hello", session->device.id, scan["hello"].stringOr(""))}));
        return {*session, scan};
    }

    PairLink newLink(CloudService& service) {
        std::optional<CloudService::LinkAnswer> answer;
        service.pairingLink([&](CloudService::LinkAnswer got) { answer = std::move(got); });
        EXPECT_TRUE(h.until([&] { return answer.has_value(); }));
        EXPECT_TRUE(answer && *answer) << (answer && !*answer ? answer->error().message : "");
        return answer && *answer ? (*answer)->first : PairLink{};
    }

    // A sealed record the phone writes with the account's sync key.
    std::string sealed(PhoneStandIn& phone, const MacKeys& keys, const std::string& kind, const std::string& id,
                       const JSONValue& value) {
        return phone.ask(JSONObject{{"op", "sealRecord"}, {"key", keys.key}, {"epoch", keys.epoch},
                                    {"kind", kind}, {"id", id}, {"value", value}})["text"]
            .stringOr("");
    }

    // Waits until the service has applied one more long poll than when `before` was taken.
    int polls() const { return syncs; }
    bool polledAfter(int before) { return h.until([&] { return syncs > before; }); }
    void countPolls(CloudService& service) {
        service.observe([this, &service](CloudService::Field field) {
            if (field == CloudService::Field::activity && service.activity().kind == CloudService::Activity::Kind::synced)
                ++syncs;
        });
    }

    int syncs = 0;
    ServiceHarness h;
    TempFolder folder;
    LocalCloudServer relay{folder.path() / "Cloud", freePort(), std::filesystem::path(RELAY_SCRIPT), loopbackOnly()};
    CloudSession mac;
};

TEST_F(ServiceOnRelay, StartUpPreparesKeysRefreshesDevicesAndSyncs) {
    auto& service = started();
    ASSERT_TRUE(service.credentials());
    EXPECT_EQ(service.name(), "Studio");
    ASSERT_TRUE(service.keys());
    EXPECT_EQ(service.keys()->email, "ann@example.org");
    EXPECT_EQ(service.keys()->epoch, 1);
    EXPECT_TRUE(service.keys()->since.has_value());
    // The key set was stored, and is the one in use.
    EXPECT_EQ(h.vault().loadKeys(), service.keys());
    ASSERT_EQ(service.devices().size(), 1u);
    EXPECT_EQ(service.devices()[0].id, mac.device.id);
    EXPECT_FALSE(service.hasPhone());
    EXPECT_EQ(service.activity(), CloudService::Activity::working());
    // Syncing with agents on: the phone takes part in the agents' hooks (no answers mode yet).
    ASSERT_FALSE(h.agentHooks.empty());
    EXPECT_EQ(h.agentHooks.back(), std::make_pair(std::optional<std::string>{}, true));

    // A write to the relay wakes the long poll, which then shows the sync as done.
    ASSERT_TRUE(as(mac.token).upload({record("status", "mac", "c2VhbGVk")}));
    ASSERT_TRUE(h.until([&] { return service.activity().kind == CloudService::Activity::Kind::synced; }));
    EXPECT_EQ(service.activity().at, h.loop.now());

    // A second start does nothing.
    service.start(nullptr);
    h.loop.runPending();
    EXPECT_TRUE(service.syncing());

    service.shutdown();
    EXPECT_FALSE(service.syncing());
}

TEST_F(ServiceOnRelay, WithoutThePhonePartKeysAreReadyButNothingSyncs) {
    auto& service = h.make();
    service.start(nullptr);
    ASSERT_TRUE(h.until([&] { return !service.devices().empty(); }));
    EXPECT_TRUE(service.keys());
    EXPECT_FALSE(service.syncing());
    EXPECT_EQ(service.activity(), CloudService::Activity::idle());

    // Turned on later, the next refresh starts the sync; turned off, the next one stops it.
    h.defaults.set(std::string(CloudService::keyMobile), true);
    ASSERT_TRUE(h.finish([&](auto done) { service.refreshDevices(done); }));
    EXPECT_TRUE(service.syncing());
    h.defaults.set(std::string(CloudService::keyMobile), false);
    ASSERT_TRUE(h.finish([&](auto done) { service.refreshDevices(done); }));
    EXPECT_FALSE(service.syncing());
    EXPECT_EQ(service.activity(), CloudService::Activity::idle());
}

TEST_F(ServiceOnRelay, KeysOfAnotherAccountAreReplacedAndUndecodableOnesRemade) {
    {
        base::ManualClock clock;
        auto other = *MacKeys::fresh("bob@example.org", clock);
        other.epoch = 7;
        ASSERT_TRUE(h.vault().saveKeys(other));
        auto& service = started();
        ASSERT_TRUE(service.keys());
        EXPECT_EQ(service.keys()->email, "ann@example.org");
        EXPECT_EQ(service.keys()->epoch, 1);
        EXPECT_TRUE(service.keys()->peers.empty());
        EXPECT_EQ(h.vault().loadKeys(), service.keys());
    }
    // Bytes that are no key set read as none; the fresh set is stored, the damaged bytes kept aside.
    h.service.reset();
    ASSERT_TRUE(h.vault().write("{not keys", CloudVault::keysAccount));
    auto& service = started();
    ASSERT_TRUE(service.keys());
    EXPECT_EQ(h.vault().loadKeys(), service.keys());
    EXPECT_EQ(h.vault().read(std::string(CloudVault::keysAccount) + std::string(CloudVault::damagedSuffix)),
              "{not keys");
}

TEST_F(ServiceOnRelay, PairingAllowRemoveAndRenewal) {
    auto& service = started();
    PhoneStandIn phone;
    ASSERT_TRUE(phone.running());

    const PairLink link = newLink(service);
    EXPECT_EQ(link.servers, std::vector<std::string>{relay.address()});
    EXPECT_EQ(link.mac, "Studio");
    EXPECT_EQ(link.macKey, MacKeys(*service.keys()).publicKey().value());

    auto [ann, scan] = phoneSaysHello(phone, link, "Ann’s iPhone");
    ASSERT_FALSE(ann.token.empty());
    ASSERT_TRUE(h.until([&] { return service.request().has_value(); }));
    const auto request = *service.request();
    EXPECT_EQ(request.device, ann.device.id);
    EXPECT_EQ(request.name, "Ann’s iPhone");
    EXPECT_EQ(request.code, scan["confirm"].stringOr("-"));
    EXPECT_EQ(CloudBase64::encode(request.pairwise), scan["pairwise"].stringOr("-"));
    EXPECT_EQ(h.pairingShown, 1);

    ASSERT_TRUE(h.finish([&](auto done) { service.allow(request, done); }));
    EXPECT_FALSE(service.request());
    ASSERT_EQ(service.keys()->peers.size(), 1u);
    EXPECT_EQ(service.keys()->peers[0].device, ann.device.id);
    EXPECT_EQ(h.vault().loadKeys(), service.keys());
    EXPECT_TRUE(service.hasPhone());

    // The phone finds its keyring and opens it; its hello is gone.
    auto records = everything(ann.token);
    const auto* keyring = find(records, "keyring", ann.device.id);
    ASSERT_TRUE(keyring && keyring->sealed);
    const auto opened = phone.ask(JSONObject{{"op", "keyring"}, {"text", *keyring->sealed}, {"device", ann.device.id}});
    EXPECT_EQ(opened, JSONValue(JSONObject{{"key", service.keys()->key}, {"epoch", 1}, {"mac", "Studio"}}));
    const auto* hello = find(records, "hello", ann.device.id);
    ASSERT_TRUE(hello);
    EXPECT_FALSE(hello->sealed);
    EXPECT_LT(keyring->rev.value_or(0), hello->rev.value_or(0));

    // The same phone's hello is not heard twice, and the secret of an allowed pairing is gone:
    // another phone with the same link is not heard either.
    PhoneStandIn second;
    auto again = CloudClient(relay.address()).claim(newLink(service).code, {"Spare", "iphone"});
    ASSERT_TRUE(again);
    const auto staleHello = second.ask(JSONObject{{"op", "scan"}, {"link", link.url()},
                                                  {"device", again->device.id}, {"name", "Spare"}});
    const int before = polls();
    ASSERT_TRUE(as(again->token).upload({record("hello", again->device.id, staleHello["hello"].stringOr(""))}));
    ASSERT_TRUE(polledAfter(before));
    EXPECT_FALSE(service.request());
    EXPECT_EQ(h.pairingShown, 1);

    // Thirty days on, the key is renewed for age alone: a new epoch, keyrings again, no notice.
    // (The sync stops meanwhile, so the push loop does not tick through the month.)
    service.shutdown();
    h.loop.advance(std::chrono::hours(24 * 31));
    ASSERT_TRUE(h.finish([&](auto done) { service.refreshDevices(done); }));
    EXPECT_EQ(service.keys()->epoch, 2);
    EXPECT_TRUE(service.keys()->previous.has_value());
    EXPECT_TRUE(h.notices.empty());
    records = everything(ann.token);
    keyring = find(records, "keyring", ann.device.id);
    ASSERT_TRUE(keyring && keyring->sealed);
    EXPECT_EQ(phone.ask(JSONObject{{"op", "keyring"}, {"text", *keyring->sealed}, {"device", ann.device.id}})["epoch"],
              JSONValue(2));

    // The phone leaves the account: renewal without it, its keyring removed, a notice.
    const auto spare = std::find_if(service.devices().begin(), service.devices().end(),
                                    [&](const CloudDevice& d) { return d.id == ann.device.id; });
    ASSERT_NE(spare, service.devices().end());
    ASSERT_TRUE(h.finish([&, device = *spare](auto done) { service.remove(device, done); }));
    EXPECT_EQ(service.keys()->epoch, 3);
    EXPECT_TRUE(service.keys()->peers.empty());
    EXPECT_EQ(h.vault().loadKeys(), service.keys());
    ASSERT_EQ(h.notices.size(), 1u);
    EXPECT_EQ(h.notices[0].symbol, "key.fill");
    EXPECT_EQ(h.notices[0].title, CloudPhrases::keysRenewed.text());
    records = everything(mac.token);
    keyring = find(records, "keyring", ann.device.id);
    ASSERT_TRUE(keyring);
    EXPECT_FALSE(keyring->sealed);
    EXPECT_TRUE(service.syncing());
}

TEST_F(ServiceOnRelay, DenyRemovesTheHelloAndThePhone) {
    auto& service = started();
    PhoneStandIn phone;
    auto [bob, scan] = phoneSaysHello(phone, newLink(service), "Bob’s iPhone");
    ASSERT_TRUE(h.until([&] { return service.request().has_value(); }));
    ASSERT_TRUE(h.finish([&, request = *service.request()](auto done) { service.deny(request, done); }));
    EXPECT_FALSE(service.request());
    EXPECT_TRUE(service.keys()->peers.empty());
    for (const auto& device : service.devices())
        EXPECT_NE(device.id, bob.device.id);
    const auto* hello = find(everything(mac.token), "hello", bob.device.id);
    ASSERT_TRUE(hello);
    EXPECT_FALSE(hello->sealed);
}

TEST_F(ServiceOnRelay, BadHellosMakeNoRequest) {
    auto& service = started();
    PhoneStandIn phone;
    const PairLink link = newLink(service);
    auto session = CloudClient(relay.address()).claim(link.code, {"Eve", "iphone"});
    ASSERT_TRUE(session);
    const std::string device = session->device.id;
    const auto identity = phone.ask(JSONObject{{"op", "identity"}});
    const std::string phoneKey = identity["public"].stringOr("");
    const std::string otherSecret = CloudBase64::encode(std::string(32, 'x'));
    struct Case {
        const char* what;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"a proof of another secret",
         phone.ask(JSONObject{{"op", "hello"}, {"phoneKey", phoneKey}, {"name", "Eve"}, {"secret", otherSecret},
                              {"device", device}})["text"].stringOr("")},
        {"a proof for another device",
         phone.ask(JSONObject{{"op", "hello"}, {"phoneKey", phoneKey}, {"name", "Eve"},
                              {"secret", CloudBase64::encode(*link.secret)}, {"device", "someone-else"}})["text"]
             .stringOr("")},
        {"a key that is no key", "h2." + CloudBase64::encode(std::string(R"({"key":"%%%","name":"Eve","proof":"x"})"))},
        {"no hello at all", "h2.bm90IGpzb24"},
    };
    for (const auto& c : cases) {
        const int before = polls();
        ASSERT_TRUE(as(session->token).upload({record("hello", device, c.text)})) << c.what;
        ASSERT_TRUE(polledAfter(before)) << c.what;
        EXPECT_FALSE(service.request()) << c.what;
    }
    // After them the same phone's good hello is still heard.
    const auto good = phone.ask(JSONObject{{"op", "hello"}, {"phoneKey", phoneKey}, {"name", "Eve"},
                                           {"secret", CloudBase64::encode(*link.secret)}, {"device", device}});
    ASSERT_TRUE(as(session->token).upload({record("hello", device, good["text"].stringOr(""))}));
    ASSERT_TRUE(h.until([&] { return service.request().has_value(); }));

    // A hello after its link's expiry is not heard.
    ASSERT_TRUE(h.finish([&, request = *service.request()](auto done) { service.deny(request, done); }));
    h.loop.advance(std::chrono::seconds(static_cast<int>(CloudService::secretLifetime) + 1));
    PhoneStandIn late;
    auto lateSession = CloudClient(relay.address()).claim(newLink(service).code, {"Late", "iphone"});
    ASSERT_TRUE(lateSession);
    const auto lateHello = late.ask(JSONObject{{"op", "scan"}, {"link", link.url()},
                                               {"device", lateSession->device.id}, {"name", "Late"}});
    const int before = polls();
    ASSERT_TRUE(as(lateSession->token).upload({record("hello", lateSession->device.id, lateHello["hello"].stringOr(""))}));
    ASSERT_TRUE(polledAfter(before));
    EXPECT_FALSE(service.request());
}

TEST_F(ServiceOnRelay, InboxFromAPairedPhoneReachesTheClipboardOnce) {
    auto& service = started();
    PhoneStandIn phone;
    auto [ann, scan] = phoneSaysHello(phone, newLink(service), "Ann’s iPhone");
    ASSERT_TRUE(h.until([&] { return service.request().has_value(); }));
    ASSERT_TRUE(h.finish([&, request = *service.request()](auto done) { service.allow(request, done); }));
    const MacKeys keys = *service.keys();

    // A stranger on the account: its inbox text is removed unread.
    auto strangerLink = newLink(service);
    auto stranger = CloudClient(relay.address()).claim(strangerLink.code, {"Stranger", "iphone"});
    ASSERT_TRUE(stranger);
    const InboxMessage foreign{"in-0", "not for you", h.loop.now(), "Stranger"};
    ASSERT_TRUE(as(stranger->token).upload({record("inbox", "in-0", sealed(phone, keys, "inbox", "in-0", foreign.toJSON()))}));

    const std::string text = "  \n" + std::string(100, 'a') + "\n ";
    const InboxMessage message{"in-1", text, h.loop.now(), "Ann"};
    ASSERT_TRUE(as(ann.token).upload({record("inbox", "in-1", sealed(phone, keys, "inbox", "in-1", message.toJSON()))}));
    ASSERT_TRUE(h.until([&] { return !h.pasted.empty(); }));
    EXPECT_EQ(h.pasted, std::vector<std::string>{text});
    ASSERT_EQ(h.notices.size(), 1u);
    EXPECT_EQ(h.notices[0].symbol, "iphone");
    EXPECT_EQ(h.notices[0].title, CloudPhrases::fromPhone.text());
    EXPECT_EQ(h.notices[0].detail, std::string(80, 'a'));
    EXPECT_EQ(h.notices[0].style, IslandNotice::Style::success);
    ASSERT_TRUE(h.until([&] {
        const auto records = everything(mac.token);
        const auto* mine = find(records, "inbox", "in-1");
        const auto* theirs = find(records, "inbox", "in-0");
        return mine && !mine->sealed && theirs && !theirs->sealed;
    }));
    EXPECT_EQ(h.defaults.texts(std::string(CloudService::keyHandled)), std::vector<std::string>{"in-1"});

    // A blank text still reaches the clipboard whole; the notice says where it came from.
    const InboxMessage blank{"in-2", " \n\t", h.loop.now(), "Ann"};
    ASSERT_TRUE(as(ann.token).upload({record("inbox", "in-2", sealed(phone, keys, "inbox", "in-2", blank.toJSON()))}));
    ASSERT_TRUE(h.until([&] { return h.pasted.size() == 2; }));
    EXPECT_EQ(h.pasted[1], " \n\t");
    EXPECT_EQ(h.notices.back().detail, CloudPhrases::fromPhoneDetail.text());

    // A restart reads the relay from the start again: handled texts are not pasted twice.
    h.make();
    h.service->start(nullptr);
    ASSERT_TRUE(h.until([&] { return h.service->syncing(); }));
    ASSERT_TRUE(as(ann.token).upload({record("inbox", "in-1", sealed(phone, keys, "inbox", "in-1", message.toJSON()))}));
    ASSERT_TRUE(h.until([&] {
        const auto* again = find(everything(mac.token), "inbox", "in-1");
        return again && !again->sealed;
    }));
    EXPECT_EQ(h.pasted.size(), 2u);
}

// One tick of the push loop: waits until it pauses, then lets the pause pass.
void tick(ServiceHarness& h) {
    ASSERT_TRUE(h.until([&] { return h.loop.timerCount() > 0; }));
    h.loop.advance(std::chrono::seconds(2));
}

TEST_F(ServiceOnRelay, ThePushLoopSendsTheStatusAtOnceThenOnlyWhenItChangesOrAges) {
    CloudReports::Machine machine;
    machine.cpu = 12;
    machine.memoryFraction = 0.4;
    machine.version = "2.4.1";
    machine.language = "en";
    h.machine = [&] { return std::optional<CloudReports::Machine>(machine); };
    h.presence->lockedValue = false;
    h.presence->idleValue = 3;
    auto& service = started();
    PhoneStandIn phone;
    const MacKeys keys = *service.keys();
    const auto statusRecord = [&] {
        const auto records = everything(mac.token);
        const auto* status = find(records, "status", "mac");
        return status ? std::optional<CloudRecord>(*status) : std::nullopt;
    };

    // Tick 0 sends the status before any pause.
    ASSERT_TRUE(h.until([&] { return service.pushedStatus().has_value(); }));
    auto first = statusRecord();
    ASSERT_TRUE(first && first->sealed);
    const auto opened = phone.ask(JSONObject{{"op", "openRecord"}, {"key", keys.key}, {"epoch", keys.epoch},
                                             {"kind", "status"}, {"id", "mac"}, {"text", *first->sealed}});
    EXPECT_EQ(opened["value"]["name"], JSONValue("Studio"));
    EXPECT_EQ(opened["value"]["cpu"].numberOr(-1), 12);
    EXPECT_EQ(opened["value"]["locked"], JSONValue(false));
    EXPECT_EQ(opened["value"]["version"], JSONValue("2.4.1"));
    EXPECT_TRUE(opened["value"]["uptime"].isNumber());

    // A quiet Mac: thirty ticks and the status stays as it was.
    for (int i = 0; i < 30; ++i)
        tick(h);
    EXPECT_EQ(statusRecord()->rev, first->rev);
    EXPECT_EQ(service.cpuHistory().size(), 30u);

    // A change the phone shows goes out on the next fifteenth tick.
    machine.cpu = 80;
    for (int i = 0; i < 15; ++i)
        tick(h);
    ASSERT_TRUE(h.until([&] { return service.pushedStatus() && service.pushedStatus()->first.cpu == 80; }));
    const auto second = statusRecord();
    EXPECT_GT(second->rev, first->rev);

    // Unchanged, it is sent again once it is 300 s old.
    const base::WallTime sentAt = service.pushedStatus()->second;
    while (h.loop.now() - sentAt < std::chrono::seconds(300))
        tick(h);
    for (int i = 0; i < 15; ++i)
        tick(h);
    ASSERT_TRUE(h.until([&] { return service.pushedStatus()->second > sentAt; }));

    // A timer on the island reaches the live report.
    IslandTimer timer;
    timer.label = "Tea";
    timer.total = 300;
    timer.endsAt = h.loop.now() + std::chrono::seconds(300);
    h.timers = {timer};
    tick(h);
    ASSERT_TRUE(h.until([&] { return service.pushedLive().has_value(); }));
    EXPECT_EQ(service.pushedLive()->timers.size(), 1u);

    // A relay that refuses everything changes no pushed memory, and the ticks go on.
    const auto pushed = service.pushedStatus();
    relay.stop();
    machine.cpu = 5;
    h.timers.clear();
    for (int i = 0; i < 16; ++i)
        tick(h);
    EXPECT_EQ(service.pushedStatus(), pushed);
    EXPECT_EQ(service.pushedLive()->timers.size(), 1u);
}

TEST_F(ServiceOnRelay, SignOutAlwaysClearsTheLocalSession) {
    auto& service = started();
    const auto keys = service.keys();
    relay.stop(); // the relay cannot be reached any more
    ASSERT_TRUE(h.finish([&](auto done) { service.signOut(done); }));
    EXPECT_FALSE(service.credentials());
    EXPECT_TRUE(service.devices().empty());
    EXPECT_FALSE(service.syncing());
    EXPECT_EQ(service.activity(), CloudService::Activity::idle());
    EXPECT_FALSE(h.vault().load());
    EXPECT_EQ(service.keys(), keys);
    EXPECT_EQ(h.vault().loadKeys(), keys);
    EXPECT_FALSE(service.client());
}

} // namespace
